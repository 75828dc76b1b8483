// lumoloader: the window.
#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The title also names the settings file.
  QApplication::setApplicationName("Lumoloader");
  lumo::app::TSmain window(lumo::app::TSmain::DefaultParts());
  window.show();
  return QApplication::exec();
}
