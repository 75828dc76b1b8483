// The whole start-up check against a real HTTP server on 127.0.0.1 (a small
// python3 script with canned answers per path) and a temporary documents
// folder, so the real home is never touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/recording_display.h"
#include "versioncheck/version_check.h"

namespace lumo::versioncheck {
namespace {

QCoreApplication& Application() {
  // Lives until the program ends; the HTTP client needs one.
  static int argc = 1;
  static char name[] = "version_check_tests";
  static char* argv[] = {name, nullptr};
  static auto* application = new QCoreApplication(argc, argv);
  return *application;
}

// Starts the canned server on a free port; returns "http://127.0.0.1:<port>",
// or "" when it did not come up.
std::string StartServer(QProcess& server) {
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start("python3", {LUMO_SOURCE_DIR "/tests/versioncheck/canned_http_server.py"});
  while (!server.canReadLine()) {
    if (!server.waitForReadyRead(30000)) return "";
  }
  const QByteArray line = server.readLine().trimmed();
  if (!line.startsWith("PORT ")) return "";
  return "http://127.0.0.1:" + line.mid(5).toStdString();
}

// A copy of version 1.4 kept from an earlier start.
const QByteArray kOldCopy = "[Velmira]\r\nLumoloader=1.4\r\n";
const QByteArray kServedFile = "[Velmira]\r\nLumoloader=9.9.9\r\n";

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

  void SetUp() override {
    ASSERT_TRUE(documents_.isValid());
    check_.SetDocumentsFolder(documents_.path().toStdString());
    check_.SetRequestTimeoutMs(500);  // for the server that never answers
  }

  QString VersionsFile() const { return documents_.filePath("Velmira/velmira.inf"); }

  void PutOldCopy() {
    ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira"));
    QFile file(VersionsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kOldCopy);
  }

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
  QTemporaryDir documents_;
  testing::RecordingDisplay display_;
  int pumps_ = 0;
  std::function<void()> check_cancel_now_;
  VersionCheck check_{display_, [this] { ++pumps_; }};
};

// Each case against a server that closes every connection and one that keeps
// it open for the next request, as ordinary web servers do.
TEST_F(VersionCheckDownload, SavesFileAndTellsWhetherNewerIsPublished) {
  struct Case {
    std::string path;
    std::string value;
    const char* verdict;
    CheckOutcome outcome;
  };
  const Case cases[] = {
      {"/v/", "1.3.1", kNewVersionAvailable, CheckOutcome::kNewerPublished},
      {"/v/", "1.4", kNewVersionAvailable, CheckOutcome::kNewerPublished},
      {"/v/", "2", kNewVersionAvailable, CheckOutcome::kNewerPublished},
      {"/v/", "1.10.0", kNewVersionAvailable, CheckOutcome::kNewerPublished},
      {"/v/", "1.3.0", kToolUpToDate, CheckOutcome::kUpToDate},
      {"/v/", "1.3", kToolUpToDate, CheckOutcome::kUpToDate},
      {"/v/", "1.2.9", kToolUpToDate, CheckOutcome::kUpToDate},
      {"/v/", "", kVersionUnknown, CheckOutcome::kUnknown},
      {"/chunked/", "1.4", kNewVersionAvailable, CheckOutcome::kNewerPublished},
      {"/nolength/", "1.3.0", kToolUpToDate, CheckOutcome::kUpToDate},
  };
  for (const std::string connection : {"", "/keep"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(connection + c.path + c.value);
      display_.log.clear();
      check_.SetUrl(base_url_ + connection + c.path + c.value);
      EXPECT_EQ(check_.Run(), c.outcome);
      EXPECT_EQ(display_.log, (std::vector<std::string>{kVersionsFileUpdated, c.verdict}));
      EXPECT_EQ(Saved(), "[Velmira]\r\nLumoloader=" + QByteArray::fromStdString(c.value) + "\r\n");
    }
  }
  EXPECT_EQ(check_.DataFolder(), documents_.path().toStdString() + "/Velmira/");
  EXPECT_EQ(check_.VersionsFilePath(), VersionsFile().toStdString());
}

TEST_F(VersionCheckDownload, ShowsProgressOnlyWhenLengthIsAnnounced) {
  RunAt("/v/1.3.0");
  EXPECT_EQ(check_.DownloadSize(), 29);  // the length of the file served
  ASSERT_GE(display_.progress_history.size(), 2u);
  EXPECT_EQ(display_.progress_history.end()[-2], "Download in progress 100%");
  EXPECT_EQ(display_.progress, "");  // cleared once saved
  EXPECT_GT(pumps_, 0);              // window events ran during the download

  display_.progress_history.clear();
  RunAt("/nolength/1.3.0");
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
  const std::string refused = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/v/1";
  probe.close();

  const std::string cases[] = {
      refused,
      base_url_ + "/status/404",
      base_url_ + "/keep/status/404",
      base_url_ + "/keep/silentget",
      base_url_ + "/status/500",
      base_url_ + "/status/301",  // redirects are not followed
      base_url_ + "/silent",      // no answer to HEAD: times out
      base_url_ + "/silentget",   // no answer to GET: times out
      base_url_ + "/truncated",
      base_url_ + "/huge",
      base_url_ + "/endless/chunked",
      base_url_ + "/endless/length",
      "file://" + VersionsFile().toStdString(),
      "ftp://127.0.0.1/velmira.inf",
      "not a url",
  };
  PutOldCopy();
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    display_.log.clear();
    check_.SetUrl(url);
    EXPECT_EQ(check_.Run(), CheckOutcome::kNewerPublished);
    EXPECT_EQ(display_.log, (std::vector<std::string>{kDownloadFailedLine, kNewVersionAvailable}));
    EXPECT_EQ(Saved(), kOldCopy);
  }
}

// Nothing to compare with is never "up to date".
TEST_F(VersionCheckDownload, FailedDownloadWithoutEarlierCopy) {
  check_.SetUrl(base_url_ + "/status/404");
  EXPECT_EQ(check_.Run(), CheckOutcome::kUnknown);
  EXPECT_EQ(display_.log, (std::vector<std::string>{std::string(92, ' '), kVersionUnknown}));
  EXPECT_FALSE(QFile::exists(VersionsFile()));
}

// Close during the start-up check: the request under way is aborted, no
// further one is sent and nothing is logged.
TEST_F(VersionCheckDownload, CancelEndsTheCheckAtOnce) {
  VersionCheck check(display_, [&] { check_cancel_now_(); });
  check.SetDocumentsFolder(documents_.path().toStdString());
  check.SetRequestTimeoutMs(60000);
  check.SetUrl(base_url_ + "/silent");
  check_cancel_now_ = [&check] { check.Cancel(); };
  EXPECT_EQ(check.Run(), CheckOutcome::kCancelled);
  EXPECT_TRUE(display_.log.empty());
  EXPECT_FALSE(QFile::exists(VersionsFile()));
}

// The limit covers the requests together: a server that answers HEAD and
// then never GET, or never answers at all, ends the check long before a
// request's own time-out.
TEST_F(VersionCheckDownload, TheTimeLimitEndsTheCheckAsAFailedDownload) {
  for (const char* path : {"/silent", "/keep/silentget", "/silentget"}) {
    SCOPED_TRACE(path);
    display_.log.clear();
    VersionCheck check(display_);
    check.SetDocumentsFolder(documents_.path().toStdString());
    check.SetRequestTimeoutMs(60000);
    check.SetTimeLimitMs(300);
    check.SetUrl(base_url_ + path);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(check.Run(), CheckOutcome::kUnknown);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(display_.log, (std::vector<std::string>{kDownloadFailedLine, kVersionUnknown}));
  }
}

TEST_F(VersionCheckDownload, AnyInformationalOrSuccessStatusIsSaved) {
  for (const std::string path : {"/status/200", "/status/203"}) {
    SCOPED_TRACE(path);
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
  EXPECT_THROW(RunAt("/v/1.4"), std::runtime_error);
  EXPECT_TRUE(display_.log.empty());
}

TEST_F(VersionCheckDownload, LinkInPlaceOfTheFileIsReplacedNotItsTarget) {
  const QString target = documents_.path() + "/elsewhere.txt";
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("a file of the user's\n");
  file.close();
  ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira"));
  ASSERT_TRUE(QFile::link(target, VersionsFile()));

  RunAt("/v/1.4");

  EXPECT_FALSE(QFileInfo(VersionsFile()).isSymLink());
  EXPECT_EQ(Saved(), "[Velmira]\r\nLumoloader=1.4\r\n");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "a file of the user's\n");
}

TEST(VersionCheckCommandLine, PrintsLogLinesSavesInDocumentsAndFailsWithoutAVersion) {
  Application();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess server;
  const std::string base_url = StartServer(server);
  ASSERT_FALSE(base_url.empty());

  auto run = [&](const std::string& path) {
    lumo::testing::ChildOptions options;
    options.env = {"HOME=" + home.path().toStdString(),
                   "LUMOLOADER_VERSIONS_URL=" + base_url + path};
    return std::make_unique<lumo::testing::CliProcess>(std::vector<std::string>{"--check-version"},
                                                       home.filePath("config").toStdString(),
                                                       options);
  };

  // No versions file yet, none to be had: the check could not be made.
  std::unique_ptr<lumo::testing::CliProcess> cli = run("/keep/status/404");
  EXPECT_EQ(cli->Wait(), 1);
  EXPECT_EQ(cli->out, std::string(92, ' ') + "\n" + kVersionUnknown + "\n");

  cli = run("/keep/v/1.3.1");
  EXPECT_EQ(cli->Wait(), 0);
  EXPECT_EQ(cli->out, std::string(kVersionsFileUpdated) + "\n" + kNewVersionAvailable + "\n");
  QFile saved(home.filePath("Documents/Velmira/velmira.inf"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "[Velmira]\r\nLumoloader=1.3.1\r\n");

  server.kill();
  server.waitForFinished();
}

// A server whose body never ends, sent as fast as the loopback carries it:
// the client's buffer stays bounded and the request ends once the 1 MiB cap
// is passed, not at the time-out, with everything it read thrown away. The
// command-line tool runs the check in a child process, whose peak memory
// the system reports.
TEST(VersionCheckEndlessBody, StaysSmallAndEndsTheDownload) {
  Application();
  QProcess server;
  const std::string base_url = StartServer(server);
  ASSERT_FALSE(base_url.empty());
  for (const std::string path : {"/endless/chunked", "/endless/length"}) {
    SCOPED_TRACE(path);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    lumo::testing::ChildOptions options;
    options.env = {"HOME=" + home.path().toStdString(),
                   "LUMOLOADER_VERSIONS_URL=" + base_url + path};
    lumo::testing::CliProcess cli({"--check-version"}, home.filePath("config").toStdString(),
                                  options);
    EXPECT_EQ(cli.Wait(), 1) << cli.err;
    EXPECT_EQ(cli.out, std::string(92, ' ') + "\n" + kVersionUnknown + "\n");
    // Kibibytes; unbounded, the buffer grows by hundreds of MiB a second.
    EXPECT_LT(cli.Usage().ru_maxrss, 64 * 1024);
    EXPECT_FALSE(QFile::exists(home.filePath("Documents/Velmira/velmira.inf")));
  }
  server.kill();
  server.waitForFinished();
}

// The same in this process: the download fails once the cap is passed, so
// just over 1 MiB of the announced 2 GB was read, whatever the time-out.
TEST_F(VersionCheckDownload, EndlessBodyIsCutJustAfterTheCap) {
  check_.SetRequestTimeoutMs(60000);  // not what ends it
  ASSERT_TRUE(QDir(documents_.path()).mkpath("Velmira"));
  EXPECT_FALSE(
      check_.DownloadVersionsFile(base_url_ + "/endless/length", VersionsFile().toStdString()));
  EXPECT_EQ(check_.DownloadSize(), 2000000000);
  EXPECT_LE(check_.DownloadReceived(), kMaxVersionsFileBytes);
  EXPECT_GT(check_.DownloadReceived(), kMaxVersionsFileBytes - 256 * 1024);
  EXPECT_FALSE(QFile::exists(VersionsFile()));
}

}  // namespace
}  // namespace lumo::versioncheck
