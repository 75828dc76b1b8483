#include "versioncheck/version_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "settings/ini_read.h"

namespace lumo::versioncheck {

namespace {

constexpr char kDataFolderName[] = "Velmira";
constexpr char kVersionsFileName[] = "velmira.inf";

// A decimal integer with optional leading blanks and sign, nothing after it,
// within 32 bits; anything else is no integer.
std::optional<std::int32_t> ParseInt32(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsDottedNumber(const std::string& text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (text[i + 1] == '.') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Compares two runs of digits by value, however long they are.
int CompareNumbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int CompareDotted(const std::string& a, const std::string& b) {
  const std::vector<std::string> pa = SplitDots(a);
  const std::vector<std::string> pb = SplitDots(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const int order = CompareNumbers(i < pa.size() ? pa[i] : "0", i < pb.size() ? pb[i] : "0");
    if (order != 0) return order;
  }
  return 0;
}

// One request and what came back. Body bytes are handed to `on_read` as
// they arrive.
struct Response {
  bool answered = false;  // a status line and headers arrived in time
  bool complete = false;  // and the whole body, without a transfer error
  int status = 0;
  std::vector<std::string> header_lines;
  QByteArray body;
};

enum class Method { kHead, kGet };

// What the HTTP client may hold of a body before it is read: a versions file
// is a few dozen bytes, so a small buffer costs nothing.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// `cancel` is handed a way to abort the request while it runs, and an empty
// function once it is over.
Response Send(QNetworkAccessManager& manager, const QNetworkRequest& request, Method method,
              int timeout_ms,
              const std::function<void(DownloadStatus, const std::string&)>& on_status,
              const std::function<void(std::function<void()>)>& cancel) {
  Response response;
  bool timed_out = false;
  bool too_big = false;
  // A real HEAD: the client then knows that no body follows, whatever length
  // the answer announces, and a server that keeps the connection open gets
  // the GET on it at once.
  QNetworkReply* reply = method == Method::kHead ? manager.head(request) : manager.get(request);
  // Unbounded by default: the client's network thread then reads whatever
  // the server sends as fast as it comes and queues it for this thread, and
  // a body that never ends grows the queue by hundreds of MiB a second long
  // before readyRead below sees the cap passed. Bounded, the client stops
  // reading the socket until this thread has taken what is buffered. Set
  // before the request starts, which happens in the event loop.
  reply->setReadBufferSize(kReadBufferBytes);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [&] {
    timed_out = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (too_big || timed_out) return;
    const QByteArray chunk = reply->readAll();
    if (response.body.size() + chunk.size() > kMaxVersionsFileBytes) {
      too_big = true;
      reply->abort();
      return;
    }
    response.body += chunk;
    if (!chunk.isEmpty()) on_status(DownloadStatus::kReadCount, std::to_string(chunk.size()));
  });
  bool cancelled = false;
  cancel([&] {
    cancelled = true;
    reply->abort();
  });
  on_status(DownloadStatus::kConnect, "");
  timer.start(timeout_ms);
  if (!reply->isFinished() && !cancelled) loop.exec();
  timer.stop();
  cancel({});

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  response.answered = status.isValid() && !timed_out && !cancelled;
  response.status = status.toInt();
  response.complete = response.answered && !too_big && reply->error() == QNetworkReply::NoError;
  // The client joins repeated headers with ", "; split them again so the
  // last of several lines can count.
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    for (const QByteArray& part : value.split(',')) {
      response.header_lines.push_back(name.toStdString() + ": " + part.trimmed().toStdString());
    }
  }
  delete reply;
  return response;
}

void SaveBody(const std::string& path, const QByteArray& body) {
  // The versions file is a cache: a symbolic link in its place is replaced
  // itself, never written through (a save file writes to a link's target).
  const QString name = QString::fromStdString(path);
  if (QFileInfo(name).isSymLink() && !QFile::remove(name)) {
    throw std::runtime_error("Unable to save the versions file \"" + path +
                             "\": the symbolic link in its place cannot be removed");
  }
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
    throw std::runtime_error("Unable to save the versions file \"" + path +
                             "\": " + file.errorString().toStdString());
  }
}

}  // namespace

const char* ToolVersion() { return LUMO_VERSION; }

std::string VersionLabelText() {
  // Asked at run time, so no build carries a branch it never compiles.
  const QString type = QSysInfo::productType();
  const char* system = type == "windows"                  ? "Win"
                       : type == "macos" || type == "osx" ? "macOS"
                                                          : "Linux";
  return std::string("Ver.: ") + ToolVersion() + " " + system + " " +
         std::to_string(sizeof(void*) * 8) + "bit";
}

std::string GetDocumentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) throw std::runtime_error("Could not find MyDocuments folder location.");
  return QDir::toNativeSeparators(folder).toStdString();
}

std::string VersionsFileUrl() {
  const char* from_environment = std::getenv("LUMOLOADER_VERSIONS_URL");
  if (from_environment != nullptr && *from_environment != '\0') return from_environment;
  return LUMO_VERSIONS_URL;
}

std::int32_t ContentLengthFromHeaders(const std::vector<std::string>& header_lines) {
  std::int32_t length = 0;
  for (const std::string& line : header_lines) {
    if (ToUpperAscii(line).find("CONTENT-LENGTH:") == std::string::npos) continue;
    // A negative length announces nothing.
    const std::optional<std::int32_t> value = ParseInt32(line.substr(line.find(':') + 1));
    length = value && *value > 0 ? *value : 0;
  }
  return length;
}

std::string ReadPublishedVersion(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "";
  const QByteArray data = file.readAll();
  return ReadIniValue(data.toStdString(), "Velmira", "Lumoloader");
}

bool IsNewerVersion(const std::string& published, const std::string& own) {
  if (IsDottedNumber(published) && IsDottedNumber(own)) return CompareDotted(published, own) > 0;
  return own < published;  // by character code, the shorter text first
}

VersionCheck::VersionCheck(OperatorDisplay& display, std::function<void()> pump)
    : display_(display), pump_(std::move(pump)), url_(VersionsFileUrl()) {}

std::string VersionCheck::VersionsFilePath() const {
  if (data_folder_.empty()) return "";
  return data_folder_ + kVersionsFileName;
}

std::string VersionCheck::PrepareDataFolder() {
  const std::string documents = documents_override_ ? *documents_override_ : GetDocumentsFolder();
  const QString folder = QDir(QString::fromStdString(documents)).filePath(kDataFolderName);
  // A folder that cannot be made shows up when the download is saved.
  QDir().mkpath(folder);
  data_folder_ = (QDir::toNativeSeparators(folder) + QDir::separator()).toStdString();
  return data_folder_;
}

CheckOutcome VersionCheck::Run() {
  cancelled_ = false;
  PrepareDataFolder();

  const bool ok = DownloadVersionsFile(url_, VersionsFilePath());
  if (cancelled_) return CheckOutcome::kCancelled;
  display_.LogLine(ok ? kVersionsFileUpdated : kDownloadFailedLine);

  // Without a version to compare with, nothing is known: saying "up to date"
  // would hide a newer version from the operator.
  const std::string published = ReadPublishedVersion(VersionsFilePath());
  if (published.empty()) {
    display_.LogLine(kVersionUnknown, Severity::kNotice);
    return CheckOutcome::kUnknown;
  }
  if (IsNewerVersion(published, ToolVersion())) {
    display_.LogLine(kNewVersionAvailable);
    return CheckOutcome::kNewerPublished;
  }
  display_.LogLine(kToolUpToDate);
  return CheckOutcome::kUpToDate;
}

void VersionCheck::Cancel() {
  cancelled_ = true;
  if (abort_request_) abort_request_();
}

bool VersionCheck::DownloadVersionsFile(const std::string& url, const std::string& path) {
  download_size_ = 0;
  // Only the web server's own schemes: never a local file or anything else.
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid() || address.host().isEmpty() ||
      (address.scheme() != "http" && address.scheme() != "https")) {
    return false;
  }
  if (QCoreApplication::instance() == nullptr) return false;

  QNetworkAccessManager manager;
  // One request, one answer: a redirect is an answer outside 100..299.
  manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QNetworkRequest request(address);
  // The body is saved as sent, so ask for it unencoded.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QByteArray("Lumoloader/") + QByteArray(ToolVersion()));
  const auto on_status = [this](DownloadStatus reason, const std::string& value) {
    OnDownloadStatus(reason, value);
  };

  const auto cancel = [this](std::function<void()> abort) { abort_request_ = std::move(abort); };
  // Each request gets its own time-out, cut to what is left of the limit.
  QElapsedTimer clock;
  clock.start();
  const auto time_left = [&]() -> int {
    if (time_limit_ms_ <= 0) return timeout_ms_;
    return static_cast<int>(std::min<qint64>(timeout_ms_, time_limit_ms_ - clock.elapsed()));
  };

  if (cancelled_) return false;
  const Response head = Send(manager, request, Method::kHead, time_left(), on_status, cancel);
  if (!head.answered || cancelled_) return false;
  download_size_ = ContentLengthFromHeaders(head.header_lines);

  if (time_left() <= 0) return false;
  const Response get = Send(manager, request, Method::kGet, time_left(), on_status, cancel);
  if (cancelled_) return false;
  if (!get.complete || get.status < 100 || get.status > 299) return false;
  SaveBody(path, get.body);
  display_.ClearProgress();
  return true;
}

void VersionCheck::OnDownloadStatus(DownloadStatus reason, const std::string& value) {
  if (pump_) pump_();
  if (download_size_ == 0) return;
  switch (reason) {
    case DownloadStatus::kConnect:
      download_received_ = 0;
      break;
    case DownloadStatus::kReadCount: {
      const std::int64_t sum = std::int64_t{download_received_} + ParseInt32(value).value_or(0);
      download_received_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      // Halves round to even under the default rounding mode: 37.5 shows 38.
      const double percent = std::nearbyint(download_received_ * (100.0 / download_size_));
      // The line carries its own percentage; the percentage beside it stays empty.
      display_.ShowProgress(
          {ProgressStage::kDownload,
           "Download in progress " + std::to_string(static_cast<long long>(percent)) + "%", 0, 0});
      break;
    }
    case DownloadStatus::kOther:
      break;
  }
}

}  // namespace lumo::versioncheck
