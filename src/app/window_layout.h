// How the window's parts follow its size. Every part is placed for the
// window's default size (window_look.h) and says which way it goes when the
// window grows: the log takes the new room, the rows below it move down, the
// labels at the right edge move right.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace lumo::app {

class WindowLayout {
 public:
  enum class Follow {
    kStay,       // top left: keeps its place and size
    kRight,      // moves right with the right edge
    kGrow,       // grows with both edges (the log)
    kTaller,     // grows with the bottom edge (the picture strip)
    kDown,       // moves down with the bottom edge
    kDownWider,  // moves down and grows with the right edge
    kDownRight,  // moves with the bottom right corner
  };

  // `base` is the part's geometry in its parent at the default size.
  void Add(QWidget* part, const QRect& base, Follow follow);
  // Places every part for the window at `size`.
  void Apply(const QSize& size) const;

  // The geometry `base` takes at `size`.
  static QRect Place(const QRect& base, Follow follow, const QSize& size);

 private:
  struct Part {
    QPointer<QWidget> widget;
    QRect base;
    Follow follow;
  };
  std::vector<Part> parts_;
};

}  // namespace lumo::app
