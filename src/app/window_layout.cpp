/*
 * Fits the window's parts to its size, computing each geometry from the stored base and never from
 * the current one, so repeated resizes cannot accumulate drift.
 */
#include "app/window_layout.h"

#include "app/window_look.h"

namespace lumo::app {

void WindowLayout::Add(QWidget* part, const QRect& base, Follow follow) {
  parts_.push_back({part, base, follow});
  part->setGeometry(base);
}

void WindowLayout::Apply(const QSize& size) const {
  for (const Part& part : parts_) {
    // The QPointer turns null once its widget is destroyed, and that part is then skipped.
    if (part.widget) part.widget->setGeometry(Place(part.base, part.follow, size));
  }
}

QRect WindowLayout::Place(const QRect& base, Follow follow, const QSize& size) {
  // Growth is clamped at zero, so a smaller window leaves the bases unchanged. At 604x342, dx is
  // 100 and dy 30: a 298x132 base under kGrow becomes 398x162.
  const int dx = std::max(0, size.width() - look::kWindowSize.width());
  const int dy = std::max(0, size.height() - look::kWindowSize.height());
  switch (follow) {
    case Follow::kStay:
      return base;
    case Follow::kRight:
      return base.translated(dx, 0);
    case Follow::kGrow:
      return base.adjusted(0, 0, dx, dy);
    case Follow::kTaller:
      return base.adjusted(0, 0, 0, dy);
    case Follow::kDown:
      return base.translated(0, dy);
    case Follow::kDownWider:
      return base.translated(0, dy).adjusted(0, 0, dx, 0);
    case Follow::kDownRight:
      return base.translated(dx, dy);
  }
  return base;
}

}  // namespace lumo::app
