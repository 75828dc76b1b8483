// Which lines on the line are another device's, not the instrument's reply.
#include "instrument/foreign_sentence.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(ForeignLineTest, OtherDevicesLinesAreForeignEverythingElseIsAReply) {
  struct Case {
    std::string line;
    bool foreign;
  };
  const Case cases[] = {
      // Standard sentences of navigation talkers, whatever their checksum.
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$GNGGA,014727.000,4012.4898,N,11822.0078,E,1,5,4.51,-24.9,M,-6.3,M,,*52", true},
      {"$BDGSV,1,1,00*68", true},
      {"$IIMWV,214.8,R,0.1,K,A*28", true},
      {"junk$GPVTG,,T,,M,0.0,N,0.0,K*4E", true},  // a start cut off before it
      // Other makers' proprietary sentences.
      {"$PFLAU,3,1,2,1,0,-22,2,-10,112*52", true},
      {"$PGRMZ,246,f,3*1B", true},
      // A half line, an empty line, an AIS sentence: no "$".
      {"4807.038,N,01131.000,E,022.4*", true},
      {"", true},
      {"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", true},
      // The instrument's own sentences, known or not, and anything else.
      {"$PVLMVID,VELMIRA LUMO 000123,3.2-15*1C", false},
      {"$PVLMXYZ,OK*00", false},
      {"$OK*4E", false},
      {"$LK8EX1,999999,1200,9999,25,1000*12", false},  // no NMEA talker
      {"$GPrmc,1*00", false},                          // no three-letter sentence
      {"$GPRMCX,1*00", false},
      {"$P*00", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsForeignLine(c.line), c.foreign) << c.line;
}

}  // namespace
}  // namespace lumo
