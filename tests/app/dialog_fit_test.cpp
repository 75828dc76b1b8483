// The file dialogs on a 1280x800 screen at 100 % and 200 % scaling: the
// whole dialog on the screen, and the size, type and date columns wide
// enough for what they show. The scaling is fixed when a program starts, so
// the test runs this program again for each scale, on an offscreen screen of
// that size.
#include <stdlib.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <fstream>

#include "app/dialogs.h"
#include "support/child_process.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

constexpr char kChildVariable[] = "LUMO_DIALOG_FIT_SCALE";
const QSize kScreen(1280, 800);

// In the child: both of the window's file dialogs, over a folder of the
// files they are for.
void CheckTheDialogsFit(int scale) {
  TestApplication();
  TempFolder folder;
  std::ofstream(folder / "lumo-firmware-3.2-16-release-candidate.hex") << ":00000001FF\n";
  std::ofstream(folder / "lumoloader-log.txt") << std::string(300000, 'x');
  std::filesystem::create_directory(folder / "older firmware");

  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->geometry().size(), kScreen / scale);
  app::FileDialogSettings open("FirmwareDialog", app::FileDialogSettings::Mode::kOpenExisting);
  open.title = "Open velmira firmware file";
  open.filter = "Velmira firmware file (*.hex)";
  app::FileDialogSettings save("SaveLogDialog", app::FileDialogSettings::Mode::kSave);
  save.title = "Save Lumoloader log";
  save.filter = "Text files (*.txt);;All files (*)";
  for (app::FileDialogSettings* settings : {&open, &save}) {
    SCOPED_TRACE(settings->objectName().toStdString());
    settings->initial_folder = QString::fromStdString(folder.Path());
    std::unique_ptr<QFileDialog> dialog = app::MakeFileDialog(*settings, nullptr);
    dialog->show();
    // What its rows need, measured as the view measures them.
    QAbstractItemView* view = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    // The folder is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }));
    QTest::qWait(100);

    EXPECT_TRUE(screen->availableGeometry().contains(dialog->frameGeometry()))
        << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " "
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
    QHeaderView* header = static_cast<QTreeView*>(view)->header();
    for (int column = 1; column < 4; ++column) {
      SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
      EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
    }
    // At 100 % the name column holds a long name too.
    if (scale == 1) {
      EXPECT_GE(header->sectionSize(0), view->sizeHintForColumn(0));
    }
    dialog->hide();
  }
}

TEST(DialogFitTest, FileDialogsFitA1280x800ScreenAtScale1And2) {
  if (const char* scale = ::getenv(kChildVariable)) {
    CheckTheDialogsFit(std::atoi(scale));
    return;
  }
  TempFolder folder;
  const std::string config = folder / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": )"
                        << kScreen.width() << R"(, "height": )" << kScreen.height()
                        << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  TestApplication();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    ChildOptions options;
    options.env = {std::string(kChildVariable) + "=" + scale,
                   std::string("QT_SCALE_FACTOR=") + scale,
                   "QT_QPA_PLATFORM=offscreen:configfile=" + config, "HOME=" + folder.Path(),
                   "XDG_CONFIG_HOME=" + folder / "config"};
    ChildProcess child({self, "--gtest_filter=DialogFitTest.*"}, options);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0) << child.out << child.err;
  }
}

}  // namespace
}  // namespace lumo::testing
