/*
 * Paints a clickable button by hand in one of two looks, a filled panel or a link-like label, and
 * adds Enter to the keys that click it. Only the look is stored; enabled, hover, down and focus
 * states are read afresh at each paint.
 */
#include "app/panel_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/window_look.h"

namespace lumo::app {

PanelButton::PanelButton(const QString& name, const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(look) {
  setObjectName(name);
  setText(text);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint when the pointer enters or leaves, which the hover fill and underline depend
  // on.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

QSize PanelButton::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
  // The padding is the total for both sides: a 40x13 text gives a 64x25 panel or a 46x17 label.
  return look_ == Look::kPanel ? text + QSize(24, 12) : text + QSize(6, 4);
}

void PanelButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle's width and height,
  // so the box is shrunk to keep its right and bottom edges visible.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  const bool hover = underMouse() && isEnabled();
  const bool down = isDown();

  QColor text_colour = look::kText;
  if (look_ == Look::kPanel) {
    QColor fill = look::kPanelFill;
    if (!isEnabled()) {
      fill = look::kPanelDisabledFill;
    } else if (down) {
      fill = look::kPanelDownFill;
    } else if (hover) {
      fill = look::kPanelHoverFill;
    }
    painter.fillRect(box, fill);
    // A raised bevel that sinks while pressed.
    const QColor light = down ? look::kBevelDark : look::kBevelLight;
    const QColor dark = down ? look::kBevelLight : look::kBevelDark;
    painter.setPen(light);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(dark);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    painter.setPen(look::kPanelBorder);
    painter.drawRect(box);
    if (!isEnabled()) text_colour = look::kDisabledText;
  } else {
    text_colour = isEnabled() ? (down ? look::kLinkDown : look::kLink) : look::kDisabledText;
  }

  QFont text_font = font();
  if (look_ == Look::kLabel && hover) text_font.setUnderline(true);
  painter.setFont(text_font);
  painter.setPen(text_colour);
  const QRect text_box = down ? rect().translated(1, 1) : rect();
  painter.drawText(text_box, Qt::AlignCenter, text());

  if (hasFocus()) {
    painter.setPen(QPen(look::kLink, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
  }
}

void PanelButton::keyPressEvent(QKeyEvent* event) {
  // A held Enter clicks once; its repeats go to the base class, as does Space.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace lumo::app
