#include "app/window_look.h"

namespace lumo::app::look {

QFont TextFont() {
  QFont font;
  // Liberation Sans has Arial's metrics, so the layout holds without Arial.
  font.setFamilies({"Arial", "Liberation Sans", "Arimo", "Helvetica"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QFont NarrowFont() {
  QFont font;
  font.setFamilies({"Arial Narrow", "Liberation Sans Narrow", "Arial", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace lumo::app::look
