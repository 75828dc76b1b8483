// The version check's rules that need no server: which published version
// counts as newer, what a Content-Length line announces, what the status
// hook shows on the progress line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_display.h"
#include "versioncheck/version_check.h"

namespace lumo::versioncheck {
namespace {

#if defined(__linux__) && defined(__x86_64__)
// Compiled for 64-bit x86 Linux alone, because the expected text names the system and the word
// size. The 1.3.0 in it is also the version that the comparison table below is written around, so
// a new tool version means changing both.
TEST(VersionLabelText, ShowsVersionSystemAndWordSize) {
  EXPECT_EQ(VersionLabelText(), "Ver.: 1.3.0 Linux 64bit");
}
#endif

TEST(IsNewerVersion, ComparesAgainstOwnVersion) {
  struct Case {
    std::string published;
    bool newer;
  };
  const Case cases[] = {
      {"1.3.1", true},
      {"1.4", true},
      {"2", true},
      {"1.10.0", true},
      {"1.3.0", false},
      {"1.3", false},
      {"1.2.9", false},
      {"", false},
      {"1.3.0.0", false},
      {"1.3.0.1", true},
      {"01.03.00", false},
      {"0.99", false},
      {"1.3.99999999999999999999", true},
      // Not dotted numbers: compared as text, character by character.
      {"1.4-beta", true},
      {"1.3.0a", true},
      {"1.2-rc", false},
      {"v2", true},
      {"1..4", false},
      {" 1.4", false},
  };
  for (const Case& c : cases) {
    // The quotes make an empty string or a leading space visible in a failure message.
    EXPECT_EQ(IsNewerVersion(c.published, ToolVersion()), c.newer) << '"' << c.published << '"';
  }
}

TEST(ContentLengthFromHeaders, ReadsTheAnnouncedLength) {
  struct Case {
    std::vector<std::string> lines;
    std::int32_t size;
  };
  // The last Content-Length line decides, even when it is unusable: 20 followed by junk gives 0,
  // not 20. Trailing letters, negative numbers and values beyond 32 bits also give 0, the same
  // result as no announcement.
  const Case cases[] = {
      {{"Content-Length: 1234"}, 1234},
      {{"content-length: 1234"}, 1234},
      {{"CONTENT-LENGTH:1234"}, 1234},
      {{"Content-Length:    77"}, 77},
      {{"Date: Tue, 15 Dec 2026", "Content-Length: 10", "Server: x", "Content-Length: 20"}, 20},
      {{"Content-Length: 20", "Content-Length: junk"}, 0},
      {{"Content-Length: 12x"}, 0},
      {{"Content-Length: "}, 0},
      {{"Content-Length: 99999999999"}, 0},
      {{"Content-Length: -5"}, 0},
      {{"Content-Type: text/plain"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // The empty list needs its own branch, since back() on an empty vector is undefined.
    EXPECT_EQ(ContentLengthFromHeaders(c.lines), c.size) << (c.lines.empty() ? "" : c.lines.back());
  }
}

// One call of the status hook; the value is text, as the hook takes it, so a count may fail to
// parse.
struct StatusReport {
  DownloadStatus reason;
  std::string value;
};

TEST(OnDownloadStatus, ShowsPercentOfAnnouncedSize) {
  using enum DownloadStatus;
  struct Case {
    const char* name;
    std::int32_t size;
    std::vector<StatusReport> reports;
    std::vector<std::string> progress;
  };
  // Each count is the bytes since the previous report, not a running total. With 400 announced,
  // 150 is 37.5%, shown as 38; the next 150 makes 300, or 75%. One byte of 8 is 12.5%, shown as
  // 12, because a half goes to the even neighbour.
  const Case cases[] = {
      {"halves round to even",
       400,
       {{kConnect, ""}, {kReadCount, "150"}, {kReadCount, "150"}, {kReadCount, "100"}},
       {"Download in progress 38%", "Download in progress 75%", "Download in progress 100%"}},
      {"half rounds down to even", 8, {{kReadCount, "1"}}, {"Download in progress 12%"}},
      {"more than announced", 400, {{kReadCount, "500"}}, {"Download in progress 125%"}},
      {"count that is no number adds nothing",
       400,
       {{kReadCount, "100"}, {kReadCount, "many"}},
       {"Download in progress 25%", "Download in progress 25%"}},
      {"a connect starts the count again",
       400,
       {{kReadCount, "300"}, {kConnect, ""}, {kReadCount, "100"}},
       {"Download in progress 75%", "Download in progress 25%"}},
      {"nothing announced, nothing shown", 0, {{kConnect, ""}, {kReadCount, "150"}}, {}},
      {"other reports are ignored", 400, {{kOther, "150"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingDisplay display;
    int pumps = 0;
    VersionCheck check(display, [&pumps] { ++pumps; });
    check.SetDownloadSize(c.size);
    for (const StatusReport& report : c.reports)
      check.OnDownloadStatus(report.reason, report.value);
    EXPECT_EQ(display.progress_history, c.progress);
    EXPECT_EQ(pumps, static_cast<int>(c.reports.size()));  // events run on every report
    EXPECT_TRUE(display.log.empty());
  }
}

// The second report would pass the largest 32-bit value, so the received count stays at
// 2147483647. The percentage of a 1-byte download is a hundred times that and needs wider
// arithmetic.
TEST(OnDownloadStatus, HugeCountsDoNotOverflow) {
  testing::RecordingDisplay display;
  VersionCheck check(display);
  check.SetDownloadSize(1);
  check.OnDownloadStatus(DownloadStatus::kReadCount, "2147483647");
  check.OnDownloadStatus(DownloadStatus::kReadCount, "2147483647");
  EXPECT_EQ(check.DownloadReceived(), 2147483647);
  EXPECT_EQ(display.progress, "Download in progress 214748364700%");
}

}  // namespace
}  // namespace lumo::versioncheck
