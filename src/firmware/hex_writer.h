// Program blocks back to a firmware file: Intel HEX text that CheckHexFile
// takes and DecodeHexFile turns back into the same blocks. The text goes to
// the disk through an OutputFile (common/output_file.h; storage/ on the
// system's files).
#pragma once

#include <span>
#include <string>

#include "firmware/image.h"

namespace lumo {

// One data record of 16 bytes per row of each block, an extended linear
// address record wherever the upper 16 bits of the address change (the first
// one included), the end-of-file record, CR LF after every line.
std::string FormatHexFile(std::span<const ImageBlock> blocks);

}  // namespace lumo
