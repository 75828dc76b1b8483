// The system's files as firmware files: read once, through one open, into
// the one buffer that the check and the decoding share. Only a regular file
// of at most kFirmwareFileLimit bytes is read; anything else (a FIFO, a
// device, a folder) is refused from its opened descriptor before a byte is
// read, so neither the window nor the command line can be held by the path
// it was given.
#pragma once

#include <functional>
#include <string>

#include "firmware/firmware_file.h"
#include "firmware/hexfile.h"

namespace lumo {

// Throws HexFileError naming the file and the reason.
FirmwareFile ReadFirmwareFile(const std::string& path);

// CheckHexFile and DecodeHexFile of the file at `path` (ReadFirmwareFile).
HexCheck CheckHexFile(const std::string& path);
FileRefusals DecodeHexFile(const std::string& path, FirmwareImage& image,
                           const std::function<void()>& pump = {});

}  // namespace lumo
