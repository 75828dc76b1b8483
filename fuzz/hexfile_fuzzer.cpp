// Firmware files of arbitrary content: the check, then the decoder (on
// files the check refused as well: it must fail cleanly, never crash).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "fuzz_check.h"
#include "temp_file.h"

namespace {

// Program blocks ascending below the resource base, resource rows ascending
// from it, whole blocks of 16 rows each.
void CheckImage(const lumo::FirmwareImage& image) {
  for (std::size_t i = 0; i < image.program.size(); ++i) {
    const std::uint32_t address = image.program[i].address;
    FUZZ_CHECK(address % 256 == 0 && address < static_cast<std::uint32_t>(lumo::ResourceBase));
    if (i > 0) FUZZ_CHECK(address > image.program[i - 1].address);
  }
  const std::vector<lumo::Row>& rows = image.resources;
  FUZZ_CHECK(rows.size() % 16 == 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint32_t address = rows[i].address;
    FUZZ_CHECK(address >= static_cast<std::uint32_t>(lumo::ResourceBase));
    if (i % 16 == 0) {
      FUZZ_CHECK(address % 256 == 0);
      if (i > 0) FUZZ_CHECK(address > rows[i - 1].address);
    } else {
      FUZZ_CHECK(address == rows[i - 1].address + 16);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::fuzz::ScratchFile file;
  file.Write(data, size);

  // Nothing when the check threw.
  std::optional<lumo::HexCheck> check;
  std::string refusal;
  try {
    check = lumo::CheckHexFile(lumo::ReadFirmwareFile(file.Path()), &refusal);
  } catch (const lumo::HexFileError&) {
  }
  if (check) {
    using lumo::HexCheck;
    FUZZ_CHECK(*check == HexCheck::kValid || *check == HexCheck::kNoLines ||
               *check == HexCheck::kBadChecksum || *check == HexCheck::kBadStart ||
               *check == HexCheck::kNoEndOfFile);
    // A refused file has its reason, one line of printable text.
    FUZZ_CHECK((*check == HexCheck::kValid) == refusal.empty());
    for (char c : refusal) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  }

  lumo::FirmwareImage image{{lumo::ImageBlock{}}, {lumo::Row{}}};  // left over
  try {
    lumo::DecodeHexFile(file.Path(), image);
  } catch (const lumo::HexFileError&) {
    FUZZ_CHECK(image == lumo::FirmwareImage{});
    return 0;
  }
  if (check == lumo::HexCheck::kValid) CheckImage(image);
  return 0;
}
