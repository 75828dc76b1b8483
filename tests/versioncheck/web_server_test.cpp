// The start-up check against a real web server from the distribution (nginx,
// started here on 127.0.0.1 with its own configuration in a temporary
// folder): connections kept open between requests, a static file with its
// length, a chunked answer, a missing file, a slow answer, one that stalls,
// and the server gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/recording_display.h"
#include "versioncheck/version_check.h"

namespace lumo::versioncheck {
namespace {

const QByteArray kStaticFile = "[Velmira]\r\nLumoloader=1.4\r\n";

// Runs nginx from a temporary folder that holds its configuration, log and served file. Start has
// to succeed before Url gives a usable address, since it picks the port. Stop may be called early
// and again by the destructor.
class WebServer {
 public:
  // Returns "" when it runs, else what went wrong.
  std::string Start() {
    static int argc = 1;
    static char name[] = "version_check_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused. It keeps
    // references to argc and argv, which is why they are static.
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);

    // With explicit folders the search leaves PATH out; the sbin folders are often missing from an
    // ordinary user's PATH.
    const QString nginx =
        QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
    if (nginx.isEmpty()) return "nginx is not installed (scripts/setup installs nginx-light)";
    if (!folder_.isValid()) return "no temporary folder";
    QDir(folder_.path()).mkpath("www");
    QDir(folder_.path()).mkpath("tmp");
    QFile file(folder_.filePath("www/velmira.inf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(kStaticFile) != kStaticFile.size()) {
      return "cannot write the served file";
    }
    // Closing flushes the buffered bytes to disk before nginx can serve them.
    file.close();

    QTcpServer probe;  // a free port for the server
    // No port number is given, so the system chooses one; the probe is closed again so that nginx
    // can bind it.
    if (!probe.listen(QHostAddress::LocalHost)) return "no free port";
    port_ = probe.serverPort();
    probe.close();

    const QString dir = folder_.path();
    // Without a daemon or master process, the process started here is the server itself, so
    // terminating it ends the server. The temporary paths keep nginx out of system folders that
    // need more rights. The raw string passes \r\n on as backslash sequences, which nginx turns
    // into line ends inside quotes. The echo answers carry no length. The first arg call fills
    // every %1 with the folder, the second fills %2 with the port.
    const QString config = QString(R"(
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 32; }
http {
  access_log off;
  client_body_temp_path %1/tmp;
  proxy_temp_path %1/tmp;
  fastcgi_temp_path %1/tmp;
  uwsgi_temp_path %1/tmp;
  scgi_temp_path %1/tmp;
  default_type application/octet-stream;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:%2;
    root %1/www;
    location = /chunked.inf { echo -n "[Velmira]\r\nLumoloader=1.3.0\r\n"; }
    location = /slow.inf { echo_sleep 0.4; echo -n "[Velmira]\r\nLumoloader=2\r\n"; }
    location = /stalled.inf { echo_sleep 30; echo -n "[Velmira]\r\nLumoloader=2\r\n"; }
  }
}
)")
                               .arg(dir)
                               .arg(port_);
    QFile config_file(folder_.filePath("nginx.conf"));
    if (!config_file.open(QIODevice::WriteOnly) || config_file.write(config.toUtf8()) < 0) {
      return "cannot write the configuration";
    }
    config_file.close();

    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The -e option names the error log for the time before the configuration is read; otherwise
    // nginx would first try its built-in log path.
    process_.start(nginx, {"-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"});
    if (!process_.waitForStarted(30000)) return "nginx did not start";
    // A started process may not be listening yet, so connections are tried until one is accepted.
    // A refused one returns early, hence the pause; 300 rounds of 100 to 200 ms give roughly 30 to
    // 60 seconds.
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (process_.state() != QProcess::Running) return "nginx ended: " + ErrorLog();
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port_);
      if (socket.waitForConnected(100)) return "";
      QThread::msleep(100);
    }
    return "nginx does not accept connections: " + ErrorLog();
  }

  // Asks nginx to end and kills it if it is still running after ten seconds. Returns at once when
  // nothing runs, so a second call does no harm.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  ~WebServer() { Stop(); }

  // The path must begin with a slash, as it is appended directly to the port.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // An unreadable log gives an empty string, so the caller's message still stands without the
  // detail.
  std::string ErrorLog() {
    QFile log(folder_.filePath("error.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : "";
  }

  // Declared before the process, so it is destroyed after it and the folder is removed last.
  QTemporaryDir folder_;
  QProcess process_;
  quint16 port_ = 0;
};

// The tests share one server, but each gets its own documents folder and check, so no saved copy
// carries over from one test to the next.
class VersionCheckWebServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new WebServer;
    const std::string error = server_->Start();
    ASSERT_EQ(error, "");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(documents_.isValid());
    check_.SetDocumentsFolder(documents_.path().toStdString());
  }

  QByteArray Saved() const {
    QFile file(documents_.filePath("Velmira/velmira.inf"));
    // The marker tells an absent file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  static inline WebServer* server_ = nullptr;
  QTemporaryDir documents_;
  // Must come before check_, which is constructed with it and writes to it.
  testing::RecordingDisplay display_;
  VersionCheck check_{display_};
};

TEST_F(VersionCheckWebServer, ReadsTheVersionWhateverTheServerSends) {
  struct Case {
    std::string path;
    std::int32_t announced;  // DownloadSize after HEAD
    QByteArray saved;
    std::vector<std::string> log;
  };
  // The static file announces its 27 bytes. The echo answers announce nothing, so the size must
  // fall back to 0 although the same check object has just held 27.
  const Case cases[] = {
      {"/velmira.inf",
       static_cast<std::int32_t>(kStaticFile.size()),
       kStaticFile,
       {kVersionsFileUpdated, kNewVersionAvailable}},
      {"/chunked.inf",
       0,
       "[Velmira]\r\nLumoloader=1.3.0\r\n",
       {kVersionsFileUpdated, kToolUpToDate}},
      {"/slow.inf",
       0,
       "[Velmira]\r\nLumoloader=2\r\n",
       {kVersionsFileUpdated, kNewVersionAvailable}},
  };
  // Generous: a time-out is a failure here, so only a check that never waits
  // for what the server will not send passes.
  check_.SetRequestTimeoutMs(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    display_.log.clear();
    check_.SetUrl(server_->Url(c.path));
    check_.Run();
    EXPECT_EQ(display_.log, c.log);
    EXPECT_EQ(check_.DownloadSize(), c.announced);
    EXPECT_EQ(Saved(), c.saved);
  }
}

TEST_F(VersionCheckWebServer, MissingStalledOrGoneIsACheckNotMade) {
  // Far below the 30 seconds that the stalled answer sleeps, so that case ends by time-out, while
  // the missing file ends by its 404 status.
  check_.SetRequestTimeoutMs(500);
  for (const std::string path : {"/missing.inf", "/stalled.inf"}) {
    SCOPED_TRACE(path);
    display_.log.clear();
    check_.SetUrl(server_->Url(path));
    EXPECT_EQ(check_.Run(), CheckOutcome::kUnknown);
    EXPECT_EQ(display_.log, (std::vector<std::string>{kDownloadFailedLine, kVersionUnknown}));
    // Neither an error page nor part of an answer may be left as the versions file; it would be
    // read as an earlier copy on the next run.
    EXPECT_EQ(Saved(), "<missing>");
  }
}

TEST_F(VersionCheckWebServer, CommandLineToolAgainstTheServer) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const std::string config = home.filePath("config").toStdString();
  lumo::testing::ChildOptions options;
  // Both runs share this home, so the second one finds what the first saved, and the user's real
  // documents folder stays out of it.
  options.env = {"HOME=" + home.path().toStdString(),
                 "LUMOLOADER_VERSIONS_URL=" + server_->Url("/velmira.inf")};
  lumo::testing::CliProcess first({"--check-version"}, config, options);
  EXPECT_EQ(first.Wait(), 0) << first.err;
  EXPECT_EQ(first.out, std::string(kVersionsFileUpdated) + "\n" + kNewVersionAvailable + "\n");

  // The server gone: the copy just saved is what the check reads.
  server_->Stop();
  lumo::testing::CliProcess second({"--check-version"}, config, options);
  // A failed download alone is no failure exit: the saved 1.4 still gives a verdict against 1.3.0,
  // so the tool returns 0.
  EXPECT_EQ(second.Wait(), 0) << second.err;
  EXPECT_EQ(second.out, std::string(kDownloadFailedLine) + "\n" + kNewVersionAvailable + "\n");
}

}  // namespace
}  // namespace lumo::versioncheck
