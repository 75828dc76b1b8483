/*
 * Tells other devices' lines from possible replies, so that the wait for a reply can pass over
 * them. The identifier after the first "$" is tried as a standard talker sentence, then as another
 * maker's proprietary one. Whatever fits neither counts as a reply.
 */
#include "instrument/foreign_sentence.h"

#include <algorithm>
#include <iterator>

#include "instrument/instrument_protocol.h"

namespace lumo {
namespace {

// The talker identifiers of NMEA 0183 (version 4.11), "P" being the mark of
// a proprietary sentence rather than a talker.
constexpr std::string_view kTalkers[] = {
    "AB", "AD", "AG", "AI", "AN", "AP", "AR", "AS", "AT", "AU", "AX", "BD", "BI", "BN", "CA",
    "CC", "CD", "CR", "CS", "CT", "CV", "CX", "DE", "DF", "DU", "EC", "EI", "EP", "ER", "FD",
    "FE", "FR", "FS", "GA", "GB", "GI", "GL", "GN", "GP", "GQ", "HC", "HD", "HE", "HF", "HN",
    "HS", "II", "IN", "JA", "JB", "JC", "LC", "MX", "NL", "NV", "RA", "RB", "RC", "SA", "SD",
    "SG", "SN", "SS", "TC", "TI", "U0", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8", "U9",
    "UP", "VD", "VM", "VR", "VW", "WD", "WI", "WL", "YX", "ZA", "ZC", "ZV"};

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool IsForeignLine(std::string_view line) {
  const std::size_t start = line.find('$');
  if (start == std::string_view::npos) return true;
  std::string_view identifier = line.substr(start + 1);
  // Without a comma or asterisk, find_first_of gives npos and the whole rest of the line is kept.
  identifier = identifier.substr(0, identifier.find_first_of(",*"));

  if (identifier.size() == 5 &&
      std::find(std::begin(kTalkers), std::end(kTalkers), identifier.substr(0, 2)) !=
          std::end(kTalkers) &&
      std::all_of(identifier.begin() + 2, identifier.end(), IsUpperLetter)) {
    return true;
  }
  // PFLAU is foreign because PFLA differs from PVLM. An identifier under four characters, such as
  // PFL, is too short to compare and counts as a reply.
  constexpr std::string_view kOwnProprietary = kProprietaryPrefix;
  return identifier.size() >= kOwnProprietary.size() && identifier.front() == 'P' &&
         identifier.substr(0, kOwnProprietary.size()) != kOwnProprietary;
}

}  // namespace lumo
