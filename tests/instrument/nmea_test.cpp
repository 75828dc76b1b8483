#include "instrument/nmea.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(NmeaChecksum, XorOfTheBodyInUpperCaseHex) {
  EXPECT_EQ(NMEAChecksum(""), "00");
  EXPECT_EQ(NMEAChecksum("PVLMVID"), "5C");
  EXPECT_EQ(NMEAChecksum("PVLMRST"), "52");
  // Bytes above 0x7F are taken as they are, not sign-extended.
  EXPECT_EQ(NMEAChecksum(std::string("\xFF\x0F", 2)), "F0");
}

struct BodyCase {
  std::string sentence;
  std::string body;
};

TEST(NmeaBody, StartCharacterAndLastStar) {
  const BodyCase cases[] = {
      {"$PVLMVID*5C", "PVLMVID"},
      {"\x55\x04garbage$PVLMVID*5C", "PVLMVID"},  // stray prefix dropped
      {"!AB*00", "AB"},                           // "!" when there is no "$"
      {"x!y$AB*00", "AB"},                        // a "!" before the "$" is prefix
      {"$A!B*00", "A!B"},
      {"$A*B*00", "A*B"},   // cut at the last "*"
      {"AB,C*00", "AB,C"},  // no start character: all body
      {"$ABC", "ABC"},      // no "*": body runs to the end
      {"", ""},
      {"$*00", ""},
  };
  for (const BodyCase& c : cases) EXPECT_EQ(NMEABody(c.sentence), c.body) << c.sentence;
}

struct ValidCase {
  std::string sentence;
  bool valid;
};

TEST(NmeaValid, JudgesTheTwoDigitsAfterTheLastStar) {
  const ValidCase cases[] = {
      {"$PVLMVID*5C", true},
      {"junk$$PVLMVID*5C", false},  // the second "$" belongs to the body
      {"\x01\x02$PVLMVID*5C", true},
      {"$PVLMVID*5Cxyz", true},  // characters behind the two digits are ignored
      {"$PVLMVID*5c", false},    // lower case is refused
      {"$PVLMVID*5", false},     // too short
      {"$PVLMVID*", false},
      {"$PVLMVID", false},  // no "*"
      {"$*00", true},       // empty body
      {"PVLMVID*5C", true},
      {"$A*B*" + NMEAChecksum("A*B"), true},
      {"$A*B*" + NMEAChecksum("A"), false},
  };
  for (const ValidCase& c : cases) EXPECT_EQ(NMEAValid(c.sentence), c.valid) << c.sentence;
}

TEST(NmeaSplit, CommasCutFields) {
  EXPECT_EQ(NMEASplit("$PVLMVID,,,*00"), (NMEADataArray{"PVLMVID", "", "", ""}));
  EXPECT_EQ(NMEASplit("$*00"), (NMEADataArray{""}));
  EXPECT_EQ(NMEASplit("xx$,A,B,*11"), (NMEADataArray{"", "A", "B", ""}));
  EXPECT_EQ(NMEASplit("$PVLMVID,LUMO 1,3.2-15*7F"), (NMEADataArray{"PVLMVID", "LUMO 1", "3.2-15"}));
  EXPECT_EQ(NMEASplit("$PVLMRST"), (NMEADataArray{"PVLMRST"}));
}

}  // namespace
}  // namespace lumo
