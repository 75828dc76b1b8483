// The instrument's sentence form: "$", a comma-separated body, "*", two
// upper-case hexadecimal digits (the XOR of the body's bytes) and CR LF.
// Pure text operations on 8-bit characters; no state, no input or output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The fields of one sentence; element 0 is the identifier (e.g. "PVLMVID").
using NMEADataArray = std::vector<std::string>;

// XOR of every byte of `body`, as two upper-case hexadecimal digits.
std::string NMEAChecksum(std::string_view body);
// What lies between the start character ("$", else the first "!") and the
// last "*". Without a start character the whole text counts; without a "*"
// the body runs to the end.
std::string NMEABody(std::string_view sentence);
// True when the two characters after the last "*" equal the body's checksum,
// compared case-sensitively.
bool NMEAValid(std::string_view sentence);
// The body cut at every ","; k commas give k + 1 fields. Does not check the
// checksum.
NMEADataArray NMEASplit(std::string_view sentence);

}  // namespace lumo
