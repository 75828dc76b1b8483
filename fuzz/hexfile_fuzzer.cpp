// Firmware files of arbitrary content: the check, then the decoder (on
// files the check refused as well: it must fail cleanly, never crash).
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "fuzz_check.h"
#include "temp_file.h"

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// 55 characters: six address digits, then 16 times a space and two digits,
// and a closing space.
bool IsRowLine(const std::string& row) {
  if (row.size() != 55) return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    bool space = i == 6 || (i > 6 && (i - 6) % 3 == 0);
    if (space ? row[i] != ' ' : !IsUpperHex(row[i])) return false;
  }
  return true;
}

std::uint32_t Address(const std::string& row) { return std::stoul(row.substr(0, 6), nullptr, 16); }

void CheckRows(const lumo::RowLines& rows, bool firmware) {
  FUZZ_CHECK(rows.size() % 16 == 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FUZZ_CHECK(IsRowLine(rows[i]));
    std::uint32_t address = Address(rows[i]);
    if (firmware) FUZZ_CHECK(address < static_cast<std::uint32_t>(lumo::ResourceBase));
    if (i % 16 == 0) {
      FUZZ_CHECK(address % 256 == 0);
      if (i > 0) FUZZ_CHECK(address > Address(rows[i - 1]));
    } else {
      FUZZ_CHECK(address == Address(rows[i - 1]) + 16);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::fuzz::ScratchFile file;
  file.Write(data, size);

  lumo::ResultCode check = 0;
  try {
    check = lumo::CheckHexFile(file.Path());
  } catch (const lumo::HexFileError&) {
    check = -1000;
  }
  FUZZ_CHECK(check == lumo::kHexValid || check == lumo::kHexNoLines ||
             check == lumo::kHexBadChecksum || check == lumo::kHexBadStart ||
             check == lumo::kHexNoEndOfFile || check == -1000);

  lumo::RowLines image{"left over"};
  lumo::RowLines resources{"left over"};
  try {
    lumo::DecodeHexFile(file.Path(), image, resources);
  } catch (const lumo::HexFileError&) {
    FUZZ_CHECK(image.empty() && resources.empty());
    return 0;
  }
  if (check == lumo::kHexValid) {
    CheckRows(image, true);
    CheckRows(resources, false);
  }
  return 0;
}
