// Dropping a firmware file on the window: an event filter on the window that
// takes one local file ending in ".hex" (any letter case) while no run is
// active, and hands it on as the file the operator chose. Anything else
// dropped (another file, several files, text) is refused with one line.
// While a run or the start-up check is active nothing is taken and the drag
// shows that it cannot be dropped.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QMimeData;

namespace lumo::app {

// The line that refuses a drop.
inline constexpr char kDropRefusedLine[] =
    "Only a firmware file (.hex) can be dropped here: nothing was started.";

// The firmware file the data names, or nothing: one local file ending in
// ".hex".
std::optional<std::string> DroppedFirmwareFile(const QMimeData& data);

class FileDrop : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<bool()> idle;                          // true while a drop may start a run
    std::function<void(const std::string&)> on_file;     // runs after the drop has been answered
    std::function<void(const std::string&)> on_refused;  // the refusal's line
  };
  FileDrop(QWidget* window, Hooks hooks);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Hooks hooks_;
};

}  // namespace lumo::app
