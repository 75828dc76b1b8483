// --inspect FILE: the file stage without a port. Prints the check's result
// code and, for a valid file, both lists as the programming and the resource
// stage would send them; what an update would refuse of the file is said on
// stderr, after the listing.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"

namespace lumo::cli {
namespace {

// Writes with stdio: the small headers join its buffer, the rows go out in
// pieces of about 64 KiB.
bool Put(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

void AppendLines(const ImageBlock& block, std::string& text) { AppendBlockRowLines(block, text); }
void AppendLines(const Row& row, std::string& text) { AppendRowLine(row, text); }

template <typename Item>
bool PutList(const char* name, std::size_t rows, const std::vector<Item>& items) {
  constexpr std::size_t kPiece = 64 * 1024;
  bool ok = Put(std::string(name) + " " + std::to_string(rows) + " rows\n");
  std::string piece;
  piece.reserve(kPiece + ProgramRowBytes / kRowBytes * (kRowLineLength + 1));
  for (const Item& item : items) {
    AppendLines(item, piece);
    if (piece.size() >= kPiece) {
      ok = ok && Put(piece);
      piece.clear();
    }
  }
  return ok && Put(piece);
}

}  // namespace

int RunInspect(const std::string& file) {
  std::string check_line;
  FirmwareImage image;
  FileRefusals refusals;
  bool decoded = false;
  try {
    // The file's text is let go once decoded: the listing's peak is the
    // file, the records and the image, never a string per row.
    const FirmwareFile contents = ReadFirmwareFile(file);
    std::string refusal;
    const HexCheck check = CheckHexFile(contents, &refusal);
    check_line = "check: " + std::to_string(CheckNumber(check)) + "\n";
    if (check != HexCheck::kValid) {
      std::cerr << "lumoloader-cli: " << file << " is not a valid Intel HEX firmware file\n"
                << "lumoloader-cli: " << refusal << "\n";
    } else {
      // Listed all the same when an update would refuse it: the operator
      // may want to see what is refused.
      refusals = DecodeHexFile(contents, image);
      decoded = true;
    }
  } catch (const std::exception& e) {
    std::cerr << "lumoloader-cli: " << e.what() << "\n";
  }
  // A closed or full stdout is a failure.
  bool written = check_line.empty() || Put(check_line);
  if (decoded)
    written =
        written &&
        PutList("firmware", image.program.size() * (ProgramRowBytes / kRowBytes), image.program) &&
        PutList("resources", image.resources.size(), image.resources);
  if (std::fflush(stdout) != 0 || !written) {
    std::cerr << "lumoloader-cli: cannot write the listing\n";
    return kExitFailed;
  }
  for (const std::string& reason : refusals) std::cerr << "lumoloader-cli: " << reason << "\n";
  if (!refusals.empty()) std::cerr << "lumoloader-cli: an update would refuse " << file << "\n";
  return decoded ? kExitOk : kExitFailed;
}

}  // namespace lumo::cli
