/*
 * Builds the ordered list of port names to try. ListCandidatePorts gathers the inputs from the
 * machine, the environment variable and the device folder, and hands them to CandidatePortList,
 * which has AllCandidatePorts filter and order them and then cuts the result. The ordering depends
 * only on its arguments, so it gives the same list for the same platform, variable and paths. A
 * variable that isn't blank decides the list alone, and the enumerated devices are then ignored.
 */
#include "serial/candidate_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lumo {
namespace {

void AddUnique(std::vector<std::string>& list, std::string name) {
  if (name.empty()) return;
  // The first occurrence keeps its place, so a repeated name is tried at its earliest position.
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
}

std::string Trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// "/dev/ttyUSB2" before "/dev/ttyUSB10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (digit(a[i]) && digit(b[j])) {
      std::size_t i_end = i, j_end = j;
      while (i_end < a.size() && digit(a[i_end])) ++i_end;
      while (j_end < b.size() && digit(b[j_end])) ++j_end;
      // Leading zeros are dropped down to a last digit. Then the longer run is the larger number
      // and runs of equal length compare as text, so no conversion can overflow: "2" comes before
      // "10" because it is shorter.
      std::string_view x(a.data() + i, i_end - i), y(b.data() + j, j_end - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end;
      j = j_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name is used up, and the one with less left comes first. "tty7" and "tty07" tie here, so
  // neither is less and the stable sort keeps their given order.
  return a.size() - i < b.size() - j;
}

// Every candidate, in search order, before the cut to kMaxCandidatePorts.
std::vector<std::string> AllCandidatePorts(Platform platform,
                                           const std::optional<std::string>& ports_variable,
                                           const std::vector<std::string>& enumerated);

// USB adapters and USB CDC devices, which is where the instrument hangs,
// come before built-in UARTs, which would each cost a full time-out.
bool IsUsbDevice(std::string_view path) {
  for (std::string_view marker : {"ttyUSB", "ttyACM", "cu.usb", "tty.usb"}) {
    if (path.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The names in `folder` that satisfy `take`, as /dev/<name>; no exceptions:
// an unreadable folder or entry is left out.
template <typename Take>
std::vector<std::string> DevicesIn(const std::string& folder, Take take) {
  namespace fs = std::filesystem;
  std::vector<std::string> devices;
  std::error_code error;
  fs::directory_iterator entry(folder, error), end;
  // A failed step ends the loop, and the names collected up to then are still returned.
  for (; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (take(entry->path(), name)) devices.push_back("/dev/" + name);
  }
  return devices;
}

}  // namespace

std::vector<std::string> LinuxSerialDevices(const std::string& class_folder) {
  return DevicesIn(class_folder, [](const std::filesystem::path& entry, const std::string&) {
    std::error_code error;
    // Looks at the link itself without following it; the overload with an error code gives false
    // on failure instead of throwing.
    return std::filesystem::is_symlink(entry / "device", error);
  });
}

CandidateList ListCandidatePorts() {
  std::optional<std::string> variable;
  // getenv returns null for an unset variable, and a string must not be built from null.
  if (const char* value = std::getenv(kPortsVariable)) variable = value;
  const Platform platform = CurrentPlatform();
  std::vector<std::string> enumerated;
  if (platform == Platform::kLinux) {
    enumerated = LinuxSerialDevices("/sys/class/tty");
  } else if (platform == Platform::kMacOS) {
    enumerated = DevicesIn("/dev", [](const std::filesystem::path&, const std::string& name) {
      return name.rfind("cu.", 0) == 0;
    });
  }
  CandidateList list;
  list.ports = CandidatePortList(platform, variable, enumerated, &list.offered);
  return list;
}

std::vector<std::string> CandidatePortList(Platform platform,
                                           const std::optional<std::string>& ports_variable,
                                           const std::vector<std::string>& enumerated,
                                           std::size_t* offered) {
  std::vector<std::string> ports = AllCandidatePorts(platform, ports_variable, enumerated);
  // Taken before the cut, so a caller can tell that names were dropped.
  if (offered != nullptr) *offered = ports.size();
  if (ports.size() > kMaxCandidatePorts) ports.resize(kMaxCandidatePorts);
  return ports;
}

namespace {

std::vector<std::string> AllCandidatePorts(Platform platform,
                                           const std::optional<std::string>& ports_variable,
                                           const std::vector<std::string>& enumerated) {
  std::vector<std::string> ports;
  // A variable of blanks counts as unset. One holding only separators does not: it gives an empty
  // list, with no fallback to the devices.
  if (ports_variable && !Trimmed(*ports_variable).empty()) {
    const char separator = platform == Platform::kWindows ? ';' : ':';
    std::string_view rest = *ports_variable;
    for (;;) {
      std::size_t end = rest.find(separator);
      // With no separator left, `end` is npos and substr takes the whole rest. Outside Windows,
      // "a: b::a" gives "a" and "b": blanks are trimmed, the empty name is skipped and the repeat
      // dropped.
      AddUnique(ports, Trimmed(rest.substr(0, end)));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return ports;
  }
  if (platform == Platform::kWindows) {
    for (std::size_t n = 1; n <= kMaxCandidatePorts; ++n)
      ports.push_back("COM" + std::to_string(n));
    return ports;
  }
  std::vector<std::string> devices;
  for (const auto& path : enumerated) {
    // macOS lists every device twice; the call-out node (cu.*) is the one
    // that opens without waiting for carrier.
    if (platform == Platform::kMacOS) {
      std::size_t pos = path.rfind("/tty.");
      if (pos != std::string::npos) {
        // The 5 skips "/tty.", so "/dev/tty.usb1" becomes "/dev/cu.usb1". The tty node is dropped
        // only if that twin is in the list; otherwise it stays as the sole way to the device.
        std::string callout = path.substr(0, pos) + "/cu." + path.substr(pos + 5);
        if (std::find(enumerated.begin(), enumerated.end(), callout) != enumerated.end()) continue;
      }
    }
    devices.push_back(path);
  }
  std::stable_sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
    bool usb_a = IsUsbDevice(a), usb_b = IsUsbDevice(b);
    // When just one of the two is USB, it goes first; names are compared only within the same
    // kind.
    if (usb_a != usb_b) return usb_a;
    return NaturalLess(a, b);
  });
  for (auto& path : devices) AddUnique(ports, std::move(path));
  return ports;
}

}  // namespace
}  // namespace lumo
