// --inspect FILE: the file stage without a port. Prints the check's result
// code and, for a valid file, both lists as the programming and the resource
// stage would send them; what an update would refuse of the file is said on
// stderr, after the listing.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "firmware/hexfile.h"

namespace lumo::cli {

int RunInspect(const std::string& file) {
  std::string out;
  int status = kExitFailed;
  bool refused = false;
  try {
    const FirmwareFile contents = ReadFirmwareFile(file);
    const ResultCode code = CheckHexFile(contents);
    out = "check: " + std::to_string(code) + "\n";
    if (code < 0) {
      std::cerr << "lumoloader-cli: " << file << " is not a valid Intel HEX firmware file\n";
    } else {
      RowLines firmware, resources;
      // Listed all the same: the operator may want to see what an update
      // refuses.
      for (const std::string& reason : DecodeHexFile(contents, firmware, resources)) {
        std::cerr << "lumoloader-cli: " << reason << "\n";
        refused = true;
      }
      out.reserve(out.size() + 64 + 56 * (firmware.size() + resources.size()));
      const auto put_list = [&out](const char* name, const RowLines& rows) {
        out += name;
        out += ' ';
        out += std::to_string(rows.size());
        out += " rows\n";
        for (const std::string& row : rows) {
          out += row;
          out += '\n';
        }
      };
      put_list("firmware", firmware);
      put_list("resources", resources);
      status = kExitOk;
    }
  } catch (const std::exception& e) {
    std::cerr << "lumoloader-cli: " << e.what() << "\n";
  }
  // One write for the whole listing; a closed or full stdout is a failure.
  if (!out.empty() &&
      (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)) {
    std::cerr << "lumoloader-cli: cannot write the listing\n";
    return kExitFailed;
  }
  if (refused) std::cerr << "lumoloader-cli: an update would refuse " << file << "\n";
  return status;
}

}  // namespace lumo::cli
