// The bootloader's commands against a device that answers with arbitrary
// bytes: identity, version, erase, programming of a small image with its
// read-backs, and verify-OK, one after another on the same line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bootloader/medpic.h"
#include "common/run_control.h"
#include "firmware/hexfile.h"
#include "fuzz_check.h"
#include "support/scripted_port.h"

namespace {

// Two Image blocks: at byte address 0 and at 0x000100.
lumo::RowLines SmallImage() {
  lumo::RowLines rows;
  for (int block = 0; block < 2; ++block) {
    for (int line = 0; line < 16; ++line) {
      lumo::Row row;
      row.address = static_cast<std::uint32_t>(block * 256 + line * 16);
      for (int j = 0; j < 16; ++j) row.bytes[j] = static_cast<std::uint8_t>(line * 16 + j + block);
      rows.push_back(lumo::FormatRow(row));
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::RowLines image = SmallImage();
  lumo::testing::ScriptedPort port(data, size);
  lumo::RunControl control;
  lumo::Bootloader bootloader(port, control, 1);

  lumo::ResultCode id = bootloader.ReadDeviceId();
  FUZZ_CHECK(id <= 0xFFFF);
  std::string version;
  lumo::ResultCode v = bootloader.ReadBootVersion(version);
  FUZZ_CHECK(v > 0 || version.empty());
  FUZZ_CHECK(!version.empty() || v <= 0);

  lumo::ResultCode erased = bootloader.EraseRange(lumo::EraseStart, lumo::ProgramMemoryEnd - 1024);
  FUZZ_CHECK(erased == lumo::kDone || erased < 0);

  lumo::ResultCode programmed =
      bootloader.ProgramRows(lumo::ProgramRowBytes, lumo::BytesPerAddress, lumo::kCmdWriteProgram,
                             image, [](const lumo::BlockReport&) {});
  FUZZ_CHECK(programmed == lumo::kDone || programmed < 0);
  FUZZ_CHECK(programmed != lumo::kAborted);

  bootloader.SendVerifyOk();
  FUZZ_CHECK(port.Consumed() <= size);
  return 0;
}
