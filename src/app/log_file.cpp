#include "app/log_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "files/log_file.h"

namespace lumo::app {

bool SaveLogLines(const std::vector<std::string>& lines, const std::string& path,
                  SaveLogFailure* failure) {
  QSaveFile file(QString::fromStdString(path));
  // Where a temporary file cannot be created next to the target (a folder
  // that allows writing this file but not creating others), write in place.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    *failure = {"FileCreateError", file.errorString().toStdString()};
    return false;
  }
  const std::string rows = LogFileText(lines);
  const QByteArray text(rows.data(), static_cast<qsizetype>(rows.size()));
  if (file.write(text) != text.size()) {
    *failure = {"FileWriteError", file.errorString().toStdString()};
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *failure = {"FileWriteError", file.errorString().toStdString()};
    return false;
  }
  return true;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  if (path.empty()) return path;
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  if (name.contains('.')) return path;
  return path + extension;
}

std::string SaveLogFailureText(const SaveLogFailure& failure, const std::string& path) {
  return "The log could not be saved to \"" + path + "\".\n" + failure.message;
}

}  // namespace lumo::app
