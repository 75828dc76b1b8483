// The start-up version check: the version label's text, the Data folder in
// the user's documents folder, the download of the versions file from the
// maker's web server, and the two log lines that tell the operator whether a
// newer Lumoloader is published. Needs a QCoreApplication (the window's or
// the command-line tool's); runs on the calling thread and blocks until done.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/operator_display.h"

namespace lumo::versioncheck {

// The version this build reports and compares, "1.3.0".
const char* ToolVersion();

// "Ver.: 1.3.0 Linux 64bit" ("Win" on Windows, "macOS" on a Mac).
std::string VersionLabelText();

// The user's documents folder. Throws std::runtime_error with the message
// "Could not find MyDocuments folder location." when the system knows none.
std::string GetDocumentsFolder();

// Where the versions file is fetched from: LUMOLOADER_VERSIONS_URL from the
// environment when set, else the address the build was configured with.
std::string VersionsFileUrl();

// The log lines of the check.
inline constexpr char kVersionsFileUpdated[] = "Versions file successfully update.";
inline const std::string kDownloadFailedLine(92, ' ');
inline constexpr char kNewVersionAvailable[] =
    "New Lumoloader version available. Please download it form Velmira web site.";
inline constexpr char kToolUpToDate[] = "Lumoloader is updated.";
// No published version could be read: neither downloaded nor kept from an
// earlier start, or the file names none.
inline constexpr char kVersionUnknown[] = "Could not check for a newer Lumoloader version.";

// A body larger than this is not a versions file: the download fails.
inline constexpr std::int64_t kMaxVersionsFileBytes = 1 << 20;

// What the HTTP client reports while it works: a connection made for a
// request, or `value` body bytes read.
enum class DownloadStatus { kConnect, kReadCount, kOther };

// The Content-Length a list of response header lines ("Name: value")
// announces: the last matching line counts, letter case does not matter,
// leading blanks are allowed, and anything but a whole number reads as 0.
std::int32_t ContentLengthFromHeaders(const std::vector<std::string>& header_lines);

// The "Lumoloader" key of section "Velmira" of the versions file at `path`,
// or "" when the file, the section or the key is missing.
std::string ReadPublishedVersion(const std::string& path);

// Whether `published` is a newer version than `own`. Dotted numbers compare
// number by number (1.10.0 is newer than 1.3.0, 1.3 equals 1.3.0); anything
// else compares as text, character by character.
bool IsNewerVersion(const std::string& published, const std::string& own);

// What the check found out.
enum class CheckOutcome { kNewerPublished, kUpToDate, kUnknown, kCancelled };

class VersionCheck {
 public:
  // `pump` lets window events run during the download; may be empty.
  explicit VersionCheck(OperatorDisplay& display, std::function<void()> pump = {});

  // Tests: use this folder instead of the user's documents folder, another
  // address, a shorter time-out per request (default 10 s).
  void SetDocumentsFolder(std::string folder) { documents_override_ = std::move(folder); }
  void SetUrl(std::string url) { url_ = std::move(url); }
  void SetRequestTimeoutMs(int ms) { timeout_ms_ = ms; }
  // The most the download may take in all, its requests together (0: no
  // limit beyond each request's time-out). Past it the request under way is
  // dropped and the check ends as a failed download.
  void SetTimeLimitMs(int ms) { time_limit_ms_ = ms; }

  // The whole sequence after the label: Data folder, download, the two log
  // lines. Throws std::runtime_error when the documents folder is unknown or
  // the downloaded file cannot be saved; the sequence ends there and the
  // caller shows the message. A failed download is not an error. After
  // Cancel() it returns kCancelled and logs nothing.
  CheckOutcome Run();

  // Makes the Data folder ("<documents>/Velmira/") and remembers it for
  // DataFolder(); the first step of Run(), alone for a start without the
  // download. Throws as Run() does when the documents folder is unknown.
  std::string PrepareDataFolder();

  // From inside the pump (the window's Close): aborts the request under way,
  // sends no further one, and Run() returns soon.
  void Cancel();

  // "<documents>/Velmira/" (native separators, ending in one) once Run() has
  // found it, "" before; the initial folder of the window's file dialogs.
  std::string DataFolder() const { return data_folder_; }
  std::string VersionsFilePath() const;

  // HEAD for the announced length, then GET; a 1xx/2xx body (no larger than
  // kMaxVersionsFileBytes) replaces the file at `path`. Returns false when
  // no answer came, the status is outside 100..299, the transfer broke or
  // timed out, or the URL is not http/https; the file is then untouched.
  // Throws std::runtime_error when the body cannot be saved.
  bool DownloadVersionsFile(const std::string& url, const std::string& path);

  // The HTTP client's status hook: pumps events and shows the percentage of
  // DownloadSize() read so far on the progress line.
  void OnDownloadStatus(DownloadStatus reason, const std::string& value);

  std::int32_t DownloadSize() const { return download_size_; }
  std::int32_t DownloadReceived() const { return download_received_; }
  void SetDownloadSize(std::int32_t size) { download_size_ = size; }

 private:
  OperatorDisplay& display_;
  std::function<void()> pump_;
  std::optional<std::string> documents_override_;
  std::string url_;
  int timeout_ms_ = 10000;
  int time_limit_ms_ = 0;
  bool cancelled_ = false;
  std::function<void()> abort_request_;
  std::string data_folder_;
  std::int32_t download_size_ = 0;
  std::int32_t download_received_ = 0;
};

}  // namespace lumo::versioncheck
