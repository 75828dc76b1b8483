/*
 * Keeps the whole text apart from the cut one QLabel holds, so a later widening can bring back
 * what was cut.
 */
#include "app/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace lumo::app {

ElidedLabel::ElidedLabel(const QString& name, QWidget* parent) : QLabel(parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetWholeText(const QString& text) {
  whole_ = text;
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const QString shown = fontMetrics().elidedText(whole_, Qt::ElideMiddle, contentsRect().width());
  setText(shown);
  // A text that fits clears the tooltip left by an earlier, longer one.
  setToolTip(shown == whole_ ? QString() : whole_);
}

}  // namespace lumo::app
