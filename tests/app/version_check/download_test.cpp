// The whole start-up check against a real HTTP server on 127.0.0.1 (a small
// python3 script with canned answers per path) and a temporary documents
// folder, so the real home is never touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/version_check.h"
#include "support/recording_display.h"

namespace lumo::app {
namespace {

QCoreApplication& Application() {
  // Lives until the program ends; the HTTP client needs one.
  static int argc = 1;
  // QCoreApplication keeps references to argc and argv, so all three have to outlive it. The name
  // is a writable array because argv holds non-const char pointers.
  static char name[] = "version_check_tests";
  static char* argv[] = {name, nullptr};
  // The function-local static gives both suites the same object, as Qt allows one application per
  // process.
  static auto* application = new QCoreApplication(argc, argv);
  return *application;
}

// Starts the canned server on a free port; returns "http://127.0.0.1:<port>",
// or "" when it did not come up.
std::string StartServer(QProcess& server) {
  // Python errors reach the test output, while stdout stays readable here for the port line.
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start("python3", {LUMO_SOURCE_DIR "/tests/app/version_check/canned_http_server.py"});
  // Data can arrive in pieces, so wait until a whole line is buffered. The 30 seconds apply to
  // each wait, not to the loop as a whole.
  while (!server.canReadLine()) {
    if (!server.waitForReadyRead(30000)) return "";
  }
  const QByteArray line = server.readLine().trimmed();
  // For example, "PORT 54321" passes, and mid(5) leaves "54321".
  if (!line.startsWith("PORT ")) return "";
  return "http://127.0.0.1:" + line.mid(5).toStdString();
}

// A copy of version 1.4 kept from an earlier start.
const QByteArray kOldCopy = "[Velmira]\r\nLumoloader=1.4\r\n";
// Differs from kOldCopy, so a test can tell a fresh save from a file left alone.
const QByteArray kServedFile = "[Velmira]\r\nLumoloader=9.9.9\r\n";

// One server process is shared by the suite, while each test gets its own folder, display and
// checker.
class VersionCheckDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Application();
    server_ = new QProcess;
    base_url_ = StartServer(*server_);
    ASSERT_FALSE(base_url_.empty()) << "the test server did not start";
  }
  static void TearDownTestSuite() {
    server_->kill();
    server_->waitForFinished();
    delete server_;
    server_ = nullptr;
  }

  // The folder has to be set before a test calls Run(), or the check would not use the temporary
  // one.
  void SetUp() override {
    ASSERT_TRUE(documents_.isValid());
    check_.SetDocumentsFolder(documents_.path().toStdString());
    check_.SetRequestTimeoutMs(500);  // for the server that never answers
  }

  QString VersionsFile() const { return documents_.filePath("Velmira/velmira.inf"); }

  // A failed ASSERT leaves only this helper; the calling test carries on.
  void PutOldCopy() {
    ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira"));
    QFile file(VersionsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kOldCopy);
  }

  // The marker keeps an absent file distinct from an empty one, which reads as "".
  QByteArray Saved() const {
    QFile file(VersionsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  void RunAt(const std::string& path) {
    check_.SetUrl(base_url_ + path);
    check_.Run();
  }

  static inline QProcess* server_ = nullptr;
  static inline std::string base_url_;
  // Declaration order matters: check_ is built from display_ and its callback touches pumps_, so
  // both must come before it and are destroyed after it.
  QTemporaryDir documents_;
  testing::RecordingDisplay display_;
  int pumps_ = 0;
  VersionCheck check_{display_, [this] { ++pumps_; }};
};

TEST_F(VersionCheckDownload, SavesFileAndTellsWhetherNewerIsPublished) {
  struct Case {
    std::string value;
    const char* verdict;
  };
  // The boundary lies between 1.3.0 and 1.3.1. Parts compare as numbers: 1.10.0 is newer than
  // 1.3.0 although it sorts earlier as text. A missing part counts as zero, so "1.3" equals 1.3.0,
  // and an empty value never counts as newer.
  const Case cases[] = {
      {"1.3.1", kNewVersionAvailable},  {"1.4", kNewVersionAvailable}, {"2", kNewVersionAvailable},
      {"1.10.0", kNewVersionAvailable}, {"1.3.0", kToolUpToDate},      {"1.3", kToolUpToDate},
      {"1.2.9", kToolUpToDate},         {"", kToolUpToDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The cases share one display, and the log is compared as a whole.
    display_.log.clear();
    RunAt("/v/" + c.value);
    EXPECT_EQ(display_.log, (std::vector<std::string>{kVersionsFileUpdated, c.verdict}));
    EXPECT_EQ(Saved(), "[Velmira]\r\nLumoloader=" + QByteArray::fromStdString(c.value) + "\r\n");
  }
  EXPECT_EQ(check_.DataFolder(), documents_.path().toStdString() + "/Velmira/");
  EXPECT_EQ(check_.VersionsFilePath(), VersionsFile().toStdString());
}

TEST_F(VersionCheckDownload, ShowsProgressOnlyWhenLengthIsAnnounced) {
  RunAt("/v/1.3.0");
  // "[Velmira]" and its line end take 11 bytes, "Lumoloader=1.3.0" and its line end 18.
  EXPECT_EQ(check_.DownloadSize(), 29);  // the length of the file served
  ASSERT_GE(display_.progress_history.size(), 2u);
  // The last entry is the clearing text, so 100% is the one before it. The ASSERT above keeps this
  // index in range.
  EXPECT_EQ(display_.progress_history.end()[-2], "Download in progress 100%");
  EXPECT_EQ(display_.progress, "");  // cleared once saved
  EXPECT_GT(pumps_, 0);              // window events ran during the download

  display_.progress_history.clear();
  RunAt("/nolength/1.3.0");
  // The same checker held 29 after the first run, so this also shows that an old size is not
  // carried over.
  EXPECT_EQ(check_.DownloadSize(), 0);
  EXPECT_EQ(display_.progress_history, std::vector<std::string>{""});
  EXPECT_EQ(Saved(), "[Velmira]\r\nLumoloader=1.3.0\r\n");
}

TEST_F(VersionCheckDownload, ReadsContentLengthOfHeadAnswer) {
  struct Case {
    std::string path;
    std::int32_t size;
  };
  const Case cases[] = {
      {"/header/Content-Length/1234", 1234}, {"/header/content-length/1234", 1234},
      {"/header/CONTENT-LENGTH/1234", 1234}, {"/header/cOnTeNt-LeNgTh/1234", 1234},
      {"/header/Content-Length/abc", 0},     {"/twolengths", 20},
  };
  // This test calls DownloadVersionsFile() directly instead of Run(), so it makes the target
  // folder itself.
  ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(check_.DownloadVersionsFile(base_url_ + c.path, VersionsFile().toStdString()));
    EXPECT_EQ(check_.DownloadSize(), c.size);
  }
}

// Whatever goes wrong, the copy from an earlier start stays and is read.
TEST_F(VersionCheckDownload, FailedDownloadKeepsEarlierCopy) {
  // A port nobody listens on.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // The port must be read before close(), after which serverPort() returns 0.
  const std::string refused = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/v/1";
  probe.close();

  const std::string cases[] = {
      refused,
      base_url_ + "/status/404",
      base_url_ + "/status/500",
      base_url_ + "/status/301",  // redirects are not followed
      base_url_ + "/silent",      // no answer to HEAD: times out
      base_url_ + "/silentget",   // no answer to GET: times out
      base_url_ + "/truncated",
      base_url_ + "/huge",
      "file://" + VersionsFile().toStdString(),
      "ftp://127.0.0.1/velmira.inf",
      "not a url",
  };
  PutOldCopy();
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    display_.log.clear();
    check_.SetUrl(url);
    check_.Run();
    // The verdict comes from the kept copy, whose 1.4 is newer than 1.3.0.
    EXPECT_EQ(display_.log, (std::vector<std::string>{kDownloadFailedLine, kNewVersionAvailable}));
    EXPECT_EQ(Saved(), kOldCopy);
  }
}

TEST_F(VersionCheckDownload, FailedDownloadWithoutEarlierCopy) {
  RunAt("/status/404");
  // With no copy to read, the first line is 92 spaces and the verdict is the same as for an empty
  // version.
  EXPECT_EQ(display_.log, (std::vector<std::string>{std::string(92, ' '), kToolUpToDate}));
  EXPECT_FALSE(QFile::exists(VersionsFile()));
}

TEST_F(VersionCheckDownload, AnyInformationalOrSuccessStatusIsSaved) {
  for (const std::string path : {"/status/200", "/status/203"}) {
    SCOPED_TRACE(path);
    // Put back on each pass, so the second status cannot succeed on the file saved by the first.
    PutOldCopy();
    display_.log.clear();
    RunAt(path);
    EXPECT_EQ(display_.log, (std::vector<std::string>{kVersionsFileUpdated, kNewVersionAvailable}));
    EXPECT_EQ(Saved(), kServedFile);
  }
}

TEST_F(VersionCheckDownload, UnsavableFileEndsCheckWithError) {
  // A folder where the file should go.
  ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira/velmira.inf"));
  // The error leaves Run() before any line is logged, so no verdict is shown either.
  EXPECT_THROW(RunAt("/v/1.4"), std::runtime_error);
  EXPECT_TRUE(display_.log.empty());
}

TEST(VersionCheckCommandLine, PrintsLogLinesAndSavesInDocuments) {
  Application();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess server;
  const std::string base_url = StartServer(server);
  ASSERT_FALSE(base_url.empty());

  // Starts from the real environment so that things like PATH still work, then overrides only what
  // decides the folders and the URL.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  // On Linux, Qt looks here for a user-defined Documents location. With none in this empty home,
  // it falls back to HOME/Documents, the path read below.
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("LUMOLOADER_VERSIONS_URL", QString::fromStdString(base_url + "/v/1.3.1"));
  QProcess cli;
  cli.setProcessEnvironment(environment);
  cli.start(LUMO_CLI_PATH, {"--check-version"});
  ASSERT_TRUE(cli.waitForFinished(60000));
  // The server has to stay up until the program has finished its download.
  server.kill();
  server.waitForFinished();

  EXPECT_EQ(cli.exitCode(), 0);
  EXPECT_EQ(cli.readAllStandardOutput().toStdString(),
            std::string(kVersionsFileUpdated) + "\n" + kNewVersionAvailable + "\n");
  QFile saved(home.filePath("Documents/Velmira/velmira.inf"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "[Velmira]\r\nLumoloader=1.3.1\r\n");
}

}  // namespace
}  // namespace lumo::app
