// The window's dialogs and message boxes behind one small interface, so the
// commands can be driven without a person at the screen: QtDialogs shows the
// real ones, tests script the answers.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace lumo::app {

// What a file dialog is opened with. The window keeps one for opening the
// firmware file and one for saving the log; the
// start-up check points both at the data folder.
class FileDialogSettings : public QObject {
  Q_OBJECT

 public:
  enum class Mode { kOpenExisting, kSave };

  FileDialogSettings(const QString& name, Mode mode, QObject* parent = nullptr)
      : QObject(parent), mode(mode) {
    setObjectName(name);
  }

  Mode mode;
  QString title;
  QString default_suffix;  // without the dot; added when the chosen name has none
  QString filter;          // Qt form: "Text files (*.txt);;All files (*)"
  QString initial_folder;  // empty: the toolkit's default
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or nothing when the operator cancels.
  virtual std::optional<std::string> AskFile(const FileDialogSettings& settings) = 0;
  // A question with Yes and No; true only for Yes.
  virtual bool AskYesNo(const std::string& question) = 0;
  // A plain message with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The same with the system's error icon.
  virtual void ShowError(const std::string& text) = 0;
};

// The file dialog QtDialogs::AskFile opens over `owner` (may be null), sized
// to its content and to the screen it opens on.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSettings& settings, QWidget* owner);

class QtDialogs : public Dialogs {
 public:
  std::optional<std::string> AskFile(const FileDialogSettings& settings) override;
  bool AskYesNo(const std::string& question) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
};

}  // namespace lumo::app
