#include "app/file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace lumo::app {

std::optional<std::string> DroppedFirmwareFile(const QMimeData& data) {
  if (!data.hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data.urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (QFileInfo(path).suffix().compare("hex", Qt::CaseInsensitive) != 0) return std::nullopt;
  return path.toStdString();
}

FileDrop::FileDrop(QWidget* window, Hooks hooks) : QObject(window), hooks_(std::move(hooks)) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Anything may be dropped on the idle window, so that what is not a
      // firmware file gets its line; nothing during a run.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (hooks_.idle()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!hooks_.idle()) {
        drop->ignore();
        return true;
      }
      const std::optional<std::string> file = DroppedFirmwareFile(*drop->mimeData());
      if (!file) {
        drop->ignore();
        hooks_.on_refused(kDropRefusedLine);
        return true;
      }
      drop->acceptProposedAction();
      // The run lasts minutes: the drop is answered first, so the program
      // the file came from is not kept waiting.
      QTimer::singleShot(0, this, [this, path = *file] {
        if (hooks_.idle()) hooks_.on_file(path);
      });
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace lumo::app
