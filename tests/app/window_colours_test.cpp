// The log's colours through real runs against lumoloader-sim: each line takes
// the colour of the severity the run gave it, whatever its words. Errors
// stand out, a notice (the version check that could not tell, the operator's
// own Abort) is told apart without looking like an error, the rest is plain.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <map>

#include "app/window_look.h"
#include "support/expected_log.h"
#include "support/sim_process.h"
#include "update/show_error.h"
#include "window_fixture.h"

namespace lumo::testing {
namespace {

using app::MainWindow;

class WindowColoursTest : public WindowTest {
 protected:
  // Each line of the log view with the colour it is painted in.
  std::map<std::string, QColor> ColourOfEachLine() {
    std::map<std::string, QColor> colours;
    for (QTextBlock block = Child<QPlainTextEdit>("LogView")->document()->firstBlock();
         block.isValid(); block = block.next()) {
      colours[block.text().toStdString()] =
          block.begin().fragment().charFormat().foreground().color();
    }
    return colours;
  }
};

TEST_F(WindowColoursTest, EachLineTakesItsSeverityColour) {
  const QColor plain = app::look::kText, notice = app::look::kNoticeText,
               error = app::look::kErrorText;
  ASSERT_NE(notice, error);
  ASSERT_NE(notice, plain);
  const std::string not_hex = home_ / "notes.hex";
  std::ofstream(not_hex) << "these are notes, not firmware\n";

  struct Case {
    const char* run;
    std::vector<std::string> sim_args;  // empty: no instrument on the port
    std::string file;
    const char* abort_after;  // the line after which Abort is clicked, or nothing
    std::vector<std::pair<std::string, QColor>> lines;
  };
  const std::vector<Case> cases = {
      {"a file that is no HEX file",
       {},
       not_hex,
       nullptr,
       {{"Validating Velmira firmware HEX file: ", plain}, {"Invalid HEX file...", error}}},
      {"no instrument on any port",
       {},
       kSample,
       nullptr,
       {{"Device discovery...", plain},
        {"Device not found. Please verify the connection cable.", error}}},
      {"the operator's Abort",
       {"--baud", "115200"},
       kSample,
       "Programming...",
       {{"Programming...", plain}, {"Operation aborted...", notice}}},
      {"a block read back wrong",
       {"--mismatch-address", "200"},
       kSample,
       nullptr,
       {{"Error: -12 verifying memory address: 000080", error},
        {"Verify error received...", error}}},
      {"an instrument that stops answering",
       {"--silent-from-command", "3"},
       kSample,
       nullptr,
       {{"Erasing...", plain},
        {"Error: Serial port time out error.", error},
        {kErrorCableHint, error},
        {kErrorRecoverHint, error}}},
      {"a whole update",
       {"--fw-version", "3.2-16"},
       kSample,
       nullptr,
       {{"Resources version OK. ", plain}, {"Now you can close Lumoloader.", plain}}},
  };
  // The time-out case waits out one reply time.
  timing_.frame_byte_timeout_ms = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    std::unique_ptr<SimProcess> sim;
    if (!c.sim_args.empty()) {
      sim = std::make_unique<SimProcess>(c.sim_args);
      ASSERT_TRUE(sim->Ok()) << sim->Error();
      SetPorts({sim->Path()});
    } else {
      SetPorts({home_ / "no-such-port"});
    }
    MainWindow& window = MakeWindow();
    // The start-up check could not reach its server: a notice, not an error.
    EXPECT_EQ(ColourOfEachLine()["Could not check for a newer Lumoloader version."], notice);
    if (c.abort_after != nullptr) {
      QObject::connect(&window, &MainWindow::lineLogged, &window, [&](const QString& line) {
        if (line.toStdString() == c.abort_after) QTimer::singleShot(0, [&] { window.Abort(); });
      });
    }
    dialogs_->files = {c.file};

    QTest::mouseClick(Button("StartButton"), Qt::LeftButton);
    AwaitRunEnd();

    const std::map<std::string, QColor> colours = ColourOfEachLine();
    for (const auto& [line, colour] : c.lines) {
      SCOPED_TRACE(line);
      ASSERT_EQ(colours.count(line), 1u);
      EXPECT_EQ(colours.at(line), colour);
    }
    window_.reset();
  }
}

}  // namespace
}  // namespace lumo::testing
