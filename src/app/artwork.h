// The window's own artwork, drawn at run time so it stays sharp at every
// screen scaling: the picture strip on the left (a paraglider over a ridge at
// dusk) and the logo.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QWidget>

namespace lumo::app {

// Both draw into `area` whatever its size; the designs are 191 x 310 and
// 150 x 44 device-independent pixels.
void DrawPictureStrip(QPainter& painter, const QRectF& area);
void DrawLogo(QPainter& painter, const QRectF& area);

// A widget showing one of the drawings. It lets mouse presses through to the
// window, so dragging a picture moves the window.
class Artwork : public QWidget {
  Q_OBJECT

 public:
  using Drawing = void (*)(QPainter&, const QRectF&);
  Artwork(const QString& name, Drawing drawing, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Drawing drawing_;
};

}  // namespace lumo::app
