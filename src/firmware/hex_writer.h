// Program memory as the decoder's lists hold it, and back to a firmware file:
// the Blank fill test of an Image block, an Image block as its 16 Row lines,
// and Row lines as Intel HEX text that CheckHexFile takes and DecodeHexFile
// turns back into the same Row lines. The text goes to the disk through an
// OutputFile (common/output_file.h; storage/ on the system's files).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "firmware/hexfile.h"

namespace lumo {

using ImageBlock = std::span<const std::uint8_t, ProgramRowBytes>;

// The decoder's rule: a block is blank when every byte other than the fourth
// of each group of four is FF (the fourth byte of a group is never looked at).
bool IsBlankBlock(ImageBlock block);

// Appends the block's 16 Row lines (base, base + 16, ..., base + 240).
void AppendBlockRows(std::uint32_t base, ImageBlock block, RowLines& rows);

// One data record of 16 bytes per Row line, an extended linear address
// record wherever the upper 16 bits of the address change (the first one
// included), the end-of-file record, CR LF after every line. Throws
// HexFileError for a line that is not a Row line.
std::string FormatHexFile(const RowLines& rows);

}  // namespace lumo
