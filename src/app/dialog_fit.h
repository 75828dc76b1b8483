// Sizes the toolkit's own file dialog (used where the system offers none) to
// its content and to the screen it opens on: the size, type and date columns
// as wide as their texts, the name column taking the rest, and the whole
// dialog within the screen's available area at any scaling. The system's
// own dialog sizes itself and is left alone.
#pragma once

class QFileDialog;
class QScreen;

namespace lumo::app {

// Call before the dialog is shown; `screen` is where it opens.
void FitFileDialog(QFileDialog& dialog, const QScreen* screen);

}  // namespace lumo::app
