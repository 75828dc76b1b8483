/*
 * Shows the operator's questions and messages as modal Qt dialogs over the window active at that
 * moment. Each call blocks until the operator answers, then turns the answer into a plain value.
 * File questions first go through a builder that sets up the dialog by its mode and fits it to the
 * screen.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include "app/dialog_fit.h"

namespace lumo::app {

namespace {

// Null when none of the program's windows is active; the dialog then opens without a parent.
QWidget* Owner() { return QApplication::activeWindow(); }

}  // namespace

// The caller owns the dialog and must destroy it before `owner`, which as its Qt parent would
// delete it too.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSettings& settings, QWidget* owner) {
  auto dialog = std::make_unique<QFileDialog>(owner, settings.title, settings.initial_folder,
                                              settings.filter);
  dialog->setViewMode(QFileDialog::Detail);
  dialog->setDefaultSuffix(settings.default_suffix);
  if (settings.mode == FileDialogSettings::Mode::kOpenExisting) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The log simply replaces an existing file of the same name.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
  }
  // Comes last because the fit measures the dialog as set up above.
  FitFileDialog(*dialog, owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen());
  return dialog;
}

std::optional<std::string> QtDialogs::AskFile(const FileDialogSettings& settings) {
  const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(settings, Owner());
  // The empty check protects constFirst(), which needs at least one entry.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog->selectedFiles().constFirst().toStdString();
}

bool QtDialogs::AskYesNo(const std::string& question) {
  return QMessageBox::question(Owner(), QApplication::applicationName(),
                               QString::fromStdString(question),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::ShowMessage(const std::string& text) {
  QMessageBox::information(Owner(), QApplication::applicationName(), QString::fromStdString(text));
}

void QtDialogs::ShowError(const std::string& text) {
  QMessageBox::critical(Owner(), QApplication::applicationName(), QString::fromStdString(text));
}

}  // namespace lumo::app
