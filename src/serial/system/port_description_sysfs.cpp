// Linux: a tty's USB device from sysfs. /sys/class/tty/NAME/device links to
// the tty's device (the USB interface for ttyACM, a child of it for
// ttyUSB); the USB device itself is the nearest folder above it with
// idVendor and idProduct.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/system/port_description.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, control characters as spaces and
// trimmed (the strings come from the device's own descriptors); empty when
// absent.
std::string Attribute(const fs::path& folder, const char* name) {
  std::ifstream file(folder / name);
  std::string text;
  std::getline(file, text);
  if (text.size() > 256) text.resize(256);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool Inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

std::string PortDescription(const std::string& port, const std::string& sys_root) {
  std::error_code error;
  // A link such as /dev/serial/by-id/... names the tty it points to.
  fs::path node = fs::path(port);
  for (int links = 0; links < 8 && fs::is_symlink(node, error); ++links) {
    const fs::path target = fs::read_symlink(node, error);
    if (error) break;
    node = target.is_absolute() ? target : node.parent_path() / target;
  }
  const fs::path root = fs::canonical(sys_root, error);
  if (error) return {};
  fs::path device = fs::canonical(root / "class" / "tty" / node.filename() / "device", error);
  if (error) return {};
  for (; Inside(device, root) && device != root; device = device.parent_path()) {
    const std::string vendor = Attribute(device, "idVendor");
    const std::string product_id = Attribute(device, "idProduct");
    if (vendor.empty() || product_id.empty()) continue;
    const std::string maker = Attribute(device, "manufacturer");
    const std::string product = Attribute(device, "product");
    const std::string serial = Attribute(device, "serial");
    std::string text;
    // Many products begin with their maker's name already.
    if (!maker.empty() && product.rfind(maker, 0) != 0) text = maker;
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    if (!serial.empty()) text += (text.empty() ? "serial " : ", serial ") + serial;
    text += (text.empty() ? "(" : " (") + vendor + ":" + product_id + ")";
    return text;
  }
  return {};
}

}  // namespace lumo
