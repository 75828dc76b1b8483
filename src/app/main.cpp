// lumoloader: the window.
#include <QApplication>
#include <QStringList>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/window_look.h"

int main(int argc, char** argv) {
  // Answered before Qt looks for a display, so they work without one.
  if (auto status = lumo::app::AnswerHelpOrVersion({argv, argv + argc}, std::cout)) return *status;
  QApplication application(argc, argv);
  std::vector<std::string> left;
  for (const QString& argument : QApplication::arguments()) left.push_back(argument.toStdString());
  if (auto status = lumo::app::RefuseOtherArguments(left, std::cerr)) return *status;
  // The title also names the settings file.
  QApplication::setApplicationName("Lumoloader");
  // Message boxes and dialogs in the window's own font and colours.
  QApplication::setFont(lumo::app::look::TextFont());
  QApplication::setPalette(lumo::app::look::Palette());
  lumo::app::MainWindow window(lumo::app::MainWindow::DefaultParts());
  window.show();
  return QApplication::exec();
}
