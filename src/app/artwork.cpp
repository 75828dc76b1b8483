/*
 * Paints the window's picture strip and logo as vector shapes in fixed design coordinates. The
 * widget's paint event passes its rectangle to the drawing function it was given; that function
 * saves the painter, maps the design onto the rectangle, paints from back to front and restores
 * the painter. The cloud and glider helpers leave their pen and brush behind, so later steps set
 * what they need.
 */
#include "app/artwork.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/window_look.h"

namespace lumo::app {

namespace {

constexpr QSizeF kStripDesign{191, 310};
constexpr QSizeF kLogoDesign{150, 44};

// Maps the design's coordinates onto `area`.
void MapDesign(QPainter& painter, const QRectF& area, const QSizeF& design) {
  // The shift comes before the scale so that the offset stays in the caller's units. Width and
  // height scale separately: an area of 382 x 310 doubles the strip's width only.
  painter.translate(area.topLeft());
  painter.scale(area.width() / design.width(), area.height() / design.height());
}

// Runs the outline down to `bottom` at both ends so the ridge fills as a solid. At least one point
// is needed, since the first and last are read without a check.
QPainterPath Ridge(std::initializer_list<QPointF> points, qreal bottom) {
  QPainterPath path;
  auto it = points.begin();
  path.moveTo(it->x(), bottom);
  for (; it != points.end(); ++it) path.lineTo(*it);
  path.lineTo((points.end() - 1)->x(), bottom);
  path.closeSubpath();
  return path;
}

// The ellipse calls take radii, so the widest puff spans the full `width`. `alpha` (0 to 1) holds
// for one puff; where two overlap, 0.55 becomes about 0.80.
void DrawCloud(QPainter& painter, QPointF centre, qreal width, qreal alpha) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, static_cast<int>(alpha * 255)));
  painter.drawEllipse(centre, width * 0.5, width * 0.14);
  painter.drawEllipse(centre + QPointF(-width * 0.12, -width * 0.08), width * 0.2, width * 0.12);
  painter.drawEllipse(centre + QPointF(width * 0.12, -width * 0.06), width * 0.24, width * 0.13);
}

void DrawGlider(QPainter& painter, QPointF centre, qreal span) {
  const qreal half = span / 2;
  // Canopy: a flat arc with a lighter leading edge band.
  QPainterPath wing;
  wing.moveTo(centre + QPointF(-half, 6));
  // A quadratic curve peaks halfway between its control point and the middle of its ends: here at
  // (6 - 16) / 2 = -5, and the lower edge at (6 - 6) / 2 = 0. The canopy is thus 5 thick in the
  // middle and pointed at the tips.
  wing.quadTo(centre + QPointF(0, -16), centre + QPointF(half, 6));
  wing.quadTo(centre + QPointF(0, -6), centre + QPointF(-half, 6));
  QLinearGradient cloth(centre + QPointF(0, -10), centre + QPointF(0, 4));
  cloth.setColorAt(0, QColor(0xFF, 0xB0, 0x4C));
  cloth.setColorAt(1, QColor(0xE0, 0x5A, 0x1E));
  painter.setPen(QPen(QColor(0x7A, 0x2E, 0x10), 0.6));
  painter.setBrush(cloth);
  painter.drawPath(wing);
  // Cells.
  painter.setPen(QPen(QColor(0x9A, 0x3C, 0x14, 140), 0.5));
  for (int i = 1; i < 8; ++i) {
    const qreal x = -half + span * i / 8.0;
    const qreal top = -5 - 6 * (1 - (x / half) * (x / half));
    painter.drawLine(centre + QPointF(x, top + 1.5), centre + QPointF(x * 0.98, top + 5));
  }
  // Lines down to the pilot.
  const QPointF pilot = centre + QPointF(0, 26);
  painter.setPen(QPen(QColor(0x20, 0x2A, 0x36, 150), 0.45));
  // The start height equals the canopy's lower curve, 6 - 6 * (1 - (x / half)^2), for example 1.5
  // at x = half * 0.5. Change the two together or the lines leave the cloth.
  for (qreal x : {-half + 2, -half * 0.5, half * 0.5, half - 2}) {
    painter.drawLine(centre + QPointF(x, 4 - 6 * (1 - (x / half) * (x / half)) + 2), pilot);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1C, 0x26, 0x33));
  painter.drawEllipse(pilot + QPointF(0, 2.2), 2.6, 3.2);
}

}  // namespace

void DrawPictureStrip(QPainter& painter, const QRectF& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The clip is in the caller's coordinates, so it must be set before MapDesign changes them.
  painter.setClipRect(area);
  MapDesign(painter, area, kStripDesign);
  const qreal w = kStripDesign.width();
  const qreal h = kStripDesign.height();

  // Sky from deep evening blue to a warm horizon.
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0.0, QColor(0x14, 0x3A, 0x6E));
  sky.setColorAt(0.45, QColor(0x4F, 0x8F, 0xC9));
  sky.setColorAt(0.70, QColor(0xB9, 0xD7, 0xEE));
  sky.setColorAt(0.82, QColor(0xF6, 0xD8, 0xA8));
  painter.fillRect(QRectF(0, 0, w, h), sky);

  // Low sun behind the ridge.
  QRadialGradient sun(QPointF(132, 222), 46);
  sun.setColorAt(0.0, QColor(255, 246, 214, 255));
  sun.setColorAt(0.25, QColor(255, 226, 160, 220));
  sun.setColorAt(1.0, QColor(255, 210, 140, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(sun);
  // The far ridge, painted later, passes x = 132 at about y = 219 and so hides the sun's centre
  // and lower half.
  painter.drawEllipse(QPointF(132, 222), 46, 46);

  DrawCloud(painter, QPointF(48, 62), 70, 0.55);
  DrawCloud(painter, QPointF(150, 118), 54, 0.45);
  DrawCloud(painter, QPointF(70, 176), 44, 0.35);

  // The climb: a dotted spiral under the glider.
  painter.setPen(QPen(QColor(255, 255, 255, 150), 1.0, Qt::DotLine));
  // Without this the white brush left by the clouds would fill the curve.
  painter.setBrush(Qt::NoBrush);
  QPainterPath spiral;
  spiral.moveTo(62, 214);
  spiral.cubicTo(20, 200, 110, 184, 70, 170);
  spiral.cubicTo(34, 158, 116, 146, 84, 130);
  spiral.cubicTo(60, 118, 104, 106, 96, 98);
  painter.drawPath(spiral);

  // Three ridges, far to near.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x6C, 0x8D, 0xB4));
  painter.drawPath(
      Ridge({{0, 236}, {26, 222}, {52, 230}, {88, 204}, {118, 224}, {150, 212}, {191, 232}}, h));
  painter.setBrush(QColor(0x3B, 0x58, 0x7A));
  painter.drawPath(
      Ridge({{0, 258}, {34, 244}, {66, 252}, {104, 236}, {140, 254}, {170, 246}, {191, 252}}, h));
  QLinearGradient near(0, 262, 0, h);
  near.setColorAt(0, QColor(0x22, 0x37, 0x4E));
  near.setColorAt(1, QColor(0x12, 0x1E, 0x2C));
  painter.setBrush(near);
  painter.drawPath(Ridge({{0, 276}, {40, 266}, {78, 280}, {120, 268}, {160, 282}, {191, 274}}, h));

  // The pilot hangs 26 below this centre, at (98, 98), just beside the spiral's end at (96, 98);
  // move one and the other has to follow.
  DrawGlider(painter, QPointF(98, 72), 46);

  painter.restore();
}

void DrawLogo(QPainter& painter, const QRectF& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  MapDesign(painter, area, kLogoDesign);

  // Emblem: a ring with a climbing chevron.
  const QPointF centre(20, 22);
  QLinearGradient ring(0, 2, 0, 42);
  ring.setColorAt(0, QColor(0x2F, 0x7B, 0xC8));
  ring.setColorAt(1, QColor(0x14, 0x3A, 0x6E));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  painter.drawEllipse(centre, 18, 18);
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, 13.5, 13.5);
  QPainterPath chevron;
  chevron.moveTo(centre + QPointF(-8, 6));
  chevron.lineTo(centre + QPointF(0, -7));
  chevron.lineTo(centre + QPointF(8, 6));
  chevron.lineTo(centre + QPointF(4, 6));
  chevron.lineTo(centre + QPointF(0, -0.5));
  chevron.lineTo(centre + QPointF(-4, 6));
  chevron.closeSubpath();
  painter.setBrush(QColor(0xE8, 0x6E, 0x22));
  painter.drawPath(chevron);

  QFont name = look::TextFont();
  // Pixel sizes count in design units here, so the text grows and shrinks with the emblem.
  name.setPixelSize(18);
  name.setBold(true);
  painter.setFont(name);
  painter.setPen(QColor(0x14, 0x3A, 0x6E));
  painter.drawText(QRectF(43, 3, 107, 24), Qt::AlignLeft | Qt::AlignVCenter, "Lumoloader");
  QFont tagline = look::NarrowFont();
  tagline.setPixelSize(10);
  painter.setFont(tagline);
  painter.setPen(look::kCreditsText);
  painter.drawText(QRectF(44, 26, 106, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   "Velmira Lumo updater");
  painter.restore();
}

Artwork::Artwork(const QString& name, Drawing drawing, QWidget* parent)
    : QWidget(parent), drawing_(drawing) {
  setObjectName(name);
}

void Artwork::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Uses the widget's size at the moment of painting, so a resize needs no stored state.
  drawing_(painter, QRectF(rect()));
}

}  // namespace lumo::app
