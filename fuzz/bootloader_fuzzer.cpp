// The bootloader's commands against a device that answers with arbitrary
// bytes: identity, version, erase, programming of a small image with its
// read-backs, and verify-OK, one after another on the same line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootloader/medpic.h"
#include "common/run_control.h"
#include "firmware/image.h"
#include "firmware/memory_map.h"
#include "fuzz_check.h"
#include "support/scripted_port.h"

namespace {

// Two blocks: at byte address 0 and at 0x000100.
std::vector<lumo::ImageBlock> SmallImage() {
  std::vector<lumo::ImageBlock> blocks(2);
  for (int block = 0; block < 2; ++block) {
    blocks[block].address = static_cast<std::uint32_t>(block * 256);
    for (int k = 0; k < 256; ++k) blocks[block].bytes[k] = static_cast<std::uint8_t>(k + block);
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<lumo::ImageBlock> image = SmallImage();
  lumo::testing::ScriptedPort port(data, size);
  lumo::RunControl control;
  lumo::Bootloader bootloader(port, control, 1);

  using Outcome = lumo::BootloaderResult::Outcome;
  const lumo::BootloaderResult id = bootloader.ReadDeviceId();
  FUZZ_CHECK(!id.Ok() || (id.value >= 0 && id.value <= 0xFFFF));
  std::optional<lumo::BootVersion> version;
  const lumo::BootloaderResult v = bootloader.ReadBootVersion(version);
  const bool carried = v.Ok() && v.value > 0;
  FUZZ_CHECK(carried == version.has_value());
  FUZZ_CHECK(!version || (version->major >= 0 && version->major <= 255 && version->minor >= 0 &&
                          version->minor <= 255));

  const lumo::BootloaderResult erased =
      bootloader.EraseRange(lumo::EraseStart, lumo::ProgramMemoryEnd - 1024);
  FUZZ_CHECK(erased.Ok() || erased.Is(Outcome::kFrameFailed));

  const lumo::BootloaderResult programmed =
      bootloader.ProgramBlocks(image, [](const lumo::BlockReport&) {});
  FUZZ_CHECK(programmed.Ok() || programmed.Is(Outcome::kFrameFailed) ||
             programmed.Is(Outcome::kVerifyFailed));

  bootloader.SendVerifyOk();
  FUZZ_CHECK(port.Consumed() <= size);
  return 0;
}
