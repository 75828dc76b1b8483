// lumoloader-screenshot FIRMWARE OUT.png [PERCENT|end|waiting [WIDTHxHEIGHT]]: starts
// the real window, runs an update of FIRMWARE on the port LUMOLOADER_PORTS
// names (the virtual instrument, as scripts/screenshot sets it up), saves the
// window as it looks once programming has reached PERCENT (default 40), then
// aborts the run and exits; with "end", saves it as the run leaves it, its
// last log lines included (a failed run's error, hints and closing line);
// with "waiting", once the window has waited 3 s for an instrument that runs
// its firmware to be set into programming mode.
// With WIDTHxHEIGHT the window is resized first, as the operator would; a
// window that keeps another size is reported and shot as it is. It also
// prints how long the window took to paint itself first.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSize>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/main_window.h"
#include "app/window_look.h"

namespace {

// Picks the firmware file; nothing else is asked during the run.
class FixedFile : public lumo::app::Dialogs {
 public:
  explicit FixedFile(std::string file) : file_(std::move(file)) {}
  std::optional<std::string> AskFile(const lumo::app::FileDialogSettings&) override {
    return file_;
  }
  bool AskYesNo(const std::string&) override { return false; }
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
  }
  void ShowError(const std::string& text) override { ShowMessage(text); }

 private:
  std::string file_;
};

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      std::printf("window painted %lld ms after program start\n",
                  static_cast<long long>(clock_.elapsed()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const QElapsedTimer& clock_;
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FIRMWARE OUT.png [PERCENT|end [WIDTHxHEIGHT]]\n", argv[0]);
    return 2;
  }
  const std::string firmware = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);
  const bool at_end = argc > 3 && std::string(argv[3]) == "end";
  const bool waiting = argc > 3 && std::string(argv[3]) == "waiting";
  const int at_percent = argc > 3 && !at_end && !waiting ? std::atoi(argv[3]) : 40;
  QSize size;
  if (argc > 4) {
    const QStringList parts = QString::fromLocal8Bit(argv[4]).split('x');
    if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    if (size.isEmpty()) {
      std::fprintf(stderr, "%s: a size is WIDTHxHEIGHT, not %s\n", argv[0], argv[4]);
      return 2;
    }
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName("Lumoloader");
  QApplication::setFont(lumo::app::look::TextFont());
  QApplication::setPalette(lumo::app::look::Palette());
  lumo::app::MainWindow::Parts parts = lumo::app::MainWindow::DefaultParts();
  parts.dialogs = std::make_unique<FixedFile>(firmware);
  lumo::app::MainWindow window(std::move(parts));
  FirstPaint first_paint(clock);
  window.installEventFilter(&first_paint);

  bool saved = false;
  auto* percentage = window.findChild<QLabel*>("PercentLabel");
  QTimer watch;
  watch.setInterval(5);
  auto* progress = window.findChild<lumo::app::ElidedLabel*>("ProgressLabel");
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (saved) return;
    const QString text = waiting ? progress->WholeText() : percentage->text().trimmed();
    if (waiting) {
      if (text != "Waiting for the instrument in programming mode: 3 s") return;
    } else if (!text.endsWith('%') || text.chopped(1).trimmed().toInt() < at_percent) {
      return;
    }
    saved = window.grab().save(out);
    std::printf("%s %s at %s\n", saved ? "saved" : "could not save", qPrintable(out),
                qPrintable(text));
    window.Abort();
  });
  QObject::connect(&window, &lumo::app::MainWindow::lineLogged, [&](const QString& line) {
    if (line == (waiting ? "Please verify connection cable and set the instrument into firmware "
                           "programming mode."
                         : "Programming...") &&
        !at_end) {
      watch.start();
    }
  });
  QObject::connect(&window, &lumo::app::MainWindow::startupFinished, [&] {
    if (!size.isEmpty()) {
      window.resize(size);
      if (window.size() != size) {
        std::fprintf(stderr, "the window kept its size %dx%d instead of %dx%d\n", window.width(),
                     window.height(), size.width(), size.height());
      }
    }
    QTimer::singleShot(0, [&] { window.StartUpdate(); });
  });
  QObject::connect(&window, &lumo::app::MainWindow::runEnded, [&] {
    if (at_end) {
      saved = window.grab().save(out);
      std::printf("%s %s at the end of the run\n", saved ? "saved" : "could not save",
                  qPrintable(out));
    }
    if (!saved)
      std::fprintf(stderr, "the run ended before the moment to shoot (%s)\n",
                   waiting ? "a wait of 3 s" : std::to_string(at_percent).c_str());
    application.exit(saved ? 0 : 1);
  });
  window.show();
  return QApplication::exec();
}
