// A fresh folder in the system's temporary folder, removed with everything in
// it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumo::testing {

class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory is false for a folder that exists: another name then.
    // Always nine digits, so that a path's length (and what fits on a line
    // of the window) is the same in every run.
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
      auto candidate = base / ("lumo-" + std::to_string(100000000 + random() % 900000000));
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate.string();
        break;
      }
    }
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `text` byte for byte into the file `name` here; returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = *this / name;
    WriteFile(path, text);
    return path;
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // How many entries the folder holds.
  static long Entries(const std::string& folder) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// The names of the entries of `folder`.
inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The lines of the file at `path`, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::istringstream text(TempFolder::ReadFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace lumo::testing
