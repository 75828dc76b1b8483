// Dropping files on the window (Qt's own drag events, sent as the toolkit
// sends them): a firmware file starts the run as if chosen after Start,
// anything else is refused with one line, nothing is taken during a run.
// The drop through the X server is in window_e2e_test.py.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/file_drop.h"
#include "settings/settings_file.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;
using Lines = std::vector<std::string>;

class WindowDropTest : public WindowTest {
 protected:
  // Drags `data` over the log and drops it; whether the window took it.
  bool Drop(const QMimeData& data) {
    QWidget* log = Child<QPlainTextEdit>("LogView")->viewport();
    const QPoint at(30, 30);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(log, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(log, &drop);
    return drop.isAccepted();
  }
  static std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& path : paths)
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
  }
};

TEST_F(WindowDropTest, AFirmwareFileStartsTheRunAsIfChosen) {
  for (const char* name : {"fw.hex", "FW2.HEX"}) {
    SCOPED_TRACE(name);
    MainWindow& window = MakeWindow();
    const std::string path = home_ / name;
    TempFolder::WriteFile(path, ":00000001FF\n");

    EXPECT_TRUE(Drop(*Files({path})));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return !window.LogLines().empty() &&
                 window.LogLines().front().rfind("Validating", 0) == 0 && !window.RunInProgress();
        },
        30000));
    EXPECT_EQ(window.LogLines()[1], name);
    EXPECT_TRUE(dialogs_->file_titles.empty());  // no dialog: the drop was the choice
    EXPECT_EQ(IniSettingsFile(SettingsPath()).Read("Application", "LastFolder"), home_.Path());
  }
}

TEST_F(WindowDropTest, AnythingElseIsRefusedWithOneLine) {
  MainWindow& window = MakeWindow();
  const std::string hex = home_ / "fw.hex";
  TempFolder::WriteFile(hex, ":00000001FF\n");
  auto text = std::make_unique<QMimeData>();
  text->setText(QString::fromStdString(hex));
  auto web = std::make_unique<QMimeData>();
  web->setUrls({QUrl("http://www.velmira.example/fw.hex")});
  struct Case {
    const char* name;
    std::unique_ptr<QMimeData> data;
  };
  Case cases[] = {
      {"another file", Files({home_ / "notes.txt"})},
      {"two firmware files", Files({hex, home_ / "other.hex"})},
      {"text", std::move(text)},
      {"a web address", std::move(web)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.ClearLog();
    EXPECT_FALSE(Drop(*c.data));
    QApplication::processEvents();
    EXPECT_EQ(window.LogLines(), Lines{app::kDropRefusedLine});
    EXPECT_TRUE(dialogs_->file_titles.empty());
  }
}

TEST_F(WindowDropTest, NothingIsTakenDuringARun) {
  MainWindow& window = MakeWindow();
  const std::string hex = home_ / "fw.hex";
  TempFolder::WriteFile(hex, ":00000001FF\n");
  bool taken = true;
  dialogs_->on_ask = [&] { taken = Drop(*Files({hex})); };

  QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
  AwaitRunEnd();
  QApplication::processEvents();

  EXPECT_FALSE(taken);
  EXPECT_EQ(window.LogLines().back(), "Update cancelled.");
  EXPECT_EQ(dialogs_->file_titles.size(), 1u);
}

}  // namespace
}  // namespace lumo::testing
