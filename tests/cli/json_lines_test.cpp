// The JSON lines' strings and objects: escaping as JSON requires, and any
// byte string made valid UTF-8 with U+FFFD for each maximal part of an
// ill-formed sequence.
#include "cli/json_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/json_events.h"

namespace lumo::cli {
namespace {

// Compares the exact text the JSON writers produce, from one quoted string up to the event lines
// of a run. The string cases form a table that goes through AppendJsonString, while the object
// cases chain calls on a temporary JsonObject and take the text from Line(). JsonEvents hands its
// lines to a callback, so its test collects them in a vector and compares the whole sequence.
// Field order, decimals and the closing newline are all part of what is compared.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD as UTF-8

struct EscapeCase {
  const char* what;
  // A std::string, because an input may hold a NUL byte: the control-character case passes its
  // length, 4, as a plain literal would end at its leading \x00.
  std::string in;
  std::string out;  // without the quotes
};

TEST(JsonStringTest, EscapesAndRepairs) {
  // The number of R in a row follows from how far a sequence stays well-formed. F0 9F 98 is a
  // valid start that lacks its last byte, so it gives one R. After ED only 80 to 9F may follow, so
  // in ED A0 80 no byte joins another and each gives its own R.
  const EscapeCase cases[] = {
      {"plain", "Erasing...", "Erasing..."},
      {"quote and backslash", "C:\\fw\\\"new\".hex", "C:\\\\fw\\\\\\\"new\\\".hex"},
      {"the file-name line's CR LF", "file: \r\nsample.hex", "file: \\r\\nsample.hex"},
      {"tab", "a\tb", "a\\tb"},
      {"other C0 controls", std::string("\x00\x01\x1b\x1f", 4), "\\u0000\\u0001\\u001b\\u001f"},
      {"DEL", "\x7f", "\\u007f"},
      {"C1 control U+0085", "\xC2\x85", "\\u0085"},
      {"non-ASCII letters kept", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Latin-1 name", "M\xFCnchen", "M" + R + "nchen"},
      {"lone continuation byte", "a\x80z", "a" + R + "z"},
      {"bytes that never lead", "\xC0\xC1\xF5\xFF", R + R + R + R},
      {"overlong two bytes", "\xC0\xAF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"cut at the end", "x\xE2\x82", "x" + R},
      {"cut four-byte sequence", "\xF0\x9F\x98", R},
      {"cut before an ASCII byte", "\xE2\x82z", R + "z"},
      {"cut before a quote", "\xC3\"", R + "\\\""},
      {"cut before another sequence", "\xE2\xC3\xA9", R + "\xC3\xA9"},
  };
  for (const EscapeCase& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, "\"" + c.out + "\"") << c.what;
  }
}

TEST(JsonObjectTest, WritesOneLineWithWholeNumbersAndDecimalSeconds) {
  // Seconds are rounded to three decimals, so 6.8127 becomes 6.813.
  EXPECT_EQ(JsonObject()
                .Add("event", "progress")
                .Add("done", std::int64_t{3})
                .Add("total", 40)
                .AddSeconds("seconds", 6.8127)
                .Line(),
            "{\"event\":\"progress\",\"done\":3,\"total\":40,\"seconds\":6.813}\n");
  EXPECT_EQ(JsonObject().AddSeconds("seconds", 0).Line(), "{\"seconds\":0.000}\n");
  // A negative duration is written as zero, not with a minus sign.
  EXPECT_EQ(JsonObject().AddSeconds("seconds", -1).Line(), "{\"seconds\":0.000}\n");
}

// Every object of a run given its port names it; progress is written when
// it moves, and an emptied progress line is no event.
TEST(JsonEventsTest, NamesThePortAndWritesProgressAsItMoves) {
  std::vector<std::string> lines;
  // The callback gets a view, so emplace_back copies the text into a string that the vector owns.
  JsonEvents events([&lines](std::string_view line) { lines.emplace_back(line); }, "COM5");
  events.Start("1.3.0", "fw.hex");
  events.LogLine("Erasing...", Severity::kError);
  const Progress progress{ProgressStage::kProgramming, "Writing memory address: 000000", 1, 40};
  events.ShowProgress(progress);
  events.ShowProgress(progress);
  events.ClearProgress();
  // Exit status 130 is what yields the outcome "aborted" below.
  events.Result(130, 1.5, "programming");
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "{\"event\":\"start\",\"port\":\"COM5\",\"schema\":2,\"tool\":\"lumoloader-cli\","
                "\"version\":\"1.3.0\",\"file\":\"fw.hex\"}\n",
                "{\"event\":\"log\",\"port\":\"COM5\",\"text\":\"Erasing...\",\"severity\":"
                "\"error\"}\n",
                "{\"event\":\"progress\",\"port\":\"COM5\",\"stage\":\"programming\",\"done\":1,"
                "\"total\":40,\"text\":\"Writing memory address: 000000\"}\n",
                "{\"event\":\"result\",\"port\":\"COM5\",\"exit\":130,\"outcome\":\"aborted\","
                "\"state\":\"programming\",\"seconds\":1.500}\n"}));
}

}  // namespace
}  // namespace lumo::cli
