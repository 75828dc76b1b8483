// What the system knows of a port: from a sysfs tree of the test's own for
// USB adapters, and from this machine's sysfs, whose built-in ports have no
// USB device above them.
#include "serial/system/port_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serial/candidate_ports.h"
#include "support/temp_folder.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

#ifndef _WIN32
struct UsbDevice {
  std::string vendor, product_id, maker, product, serial;
};

// sys/devices/.../usb1/1-2 holds the USB device's attributes; the tty hangs
// below its interface 1-2:1.0 (`below_interface`, as ttyUSB does) or is
// the interface itself (as ttyACM is); sys/class/tty/NAME/device links to
// it as the kernel's relative link does.
void AddTty(const TempFolder& folder, const std::string& name, const UsbDevice& usb,
            bool below_interface) {
  const fs::path sys = folder / "sys";
  const fs::path device = sys / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + name);
  const fs::path interface = device / ("1-" + name + ":1.0");
  const fs::path tty = below_interface ? interface / name : interface;
  fs::create_directories(tty / "tty" / name);
  auto put = [&device](const char* file, const std::string& text) {
    if (!text.empty()) TempFolder::WriteFile((device / file).string(), text + "\n");
  };
  put("idVendor", usb.vendor);
  put("idProduct", usb.product_id);
  put("manufacturer", usb.maker);
  put("product", usb.product);
  put("serial", usb.serial);
  fs::create_directories(sys / "class/tty" / name);
  fs::create_directory_symlink(fs::relative(tty, sys / "class/tty" / name),
                               sys / "class/tty" / name / "device");
}

TEST(PortDescriptionTest, TellsTheUsbAdaptersMakerProductSerialAndIds) {
  TempFolder folder;
  AddTty(folder, "ttyUSB0",
         {"10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001"}, true);
  AddTty(folder, "ttyUSB1", {"0403", "6001", "FTDI", "FT232R USB UART", "A10K3XYZ"}, true);
  AddTty(folder, "ttyACM0", {"2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", ""}, false);
  AddTty(folder, "ttyUSB2", {"1a86", "7523", "", "USB Serial", ""}, true);
  AddTty(folder, "ttyUSB3", {"067b", "2303", "Prolific\x1b[2J", "", ""}, true);
  AddTty(folder, "ttyUSB4", {"10c4", "ea60", "Silicon Labs", "Silicon Labs CP210x", ""}, true);
  // A built-in UART: a platform device without USB attributes.
  fs::create_directories(folder / "sys/devices/platform/serial8250/tty/ttyS0");
  fs::create_directories(folder / "sys/class/tty/ttyS0");
  fs::create_directory_symlink("../../../devices/platform/serial8250",
                               folder / "sys/class/tty/ttyS0/device");
  // A link naming the adapter, as /dev/serial/by-id/ holds.
  fs::create_directories(folder / "dev/serial/by-id");
  fs::create_symlink("../../ttyUSB1", folder / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");

  const struct {
    std::string port, description;
  } cases[] = {
      {"/dev/ttyUSB0",
       "Silicon Labs CP2102 USB to UART Bridge Controller, serial 0001 (10c4:ea60)"},
      {"/dev/ttyUSB1", "FTDI FT232R USB UART, serial A10K3XYZ (0403:6001)"},
      {"/dev/ttyACM0", "Arduino (www.arduino.cc) Arduino Uno (2341:0043)"},
      {"/dev/ttyUSB2", "USB Serial (1a86:7523)"},
      {"/dev/ttyUSB3", "Prolific [2J (067b:2303)"},
      {"/dev/ttyUSB4", "Silicon Labs CP210x (10c4:ea60)"},
      {folder / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
       "FTDI FT232R USB UART, serial A10K3XYZ (0403:6001)"},
      {"/dev/ttyS0", ""},
      {"/dev/ttyUSB9", ""},
      {"/dev/pts/3", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortDescription(c.port, folder / "sys"), c.description) << c.port;
  }
  EXPECT_EQ(PortDescription("/dev/ttyUSB0", folder / "no-sys"), "");
  EXPECT_EQ(PortWithDescription("/dev/ttyUSB1", "FTDI FT232R USB UART (0403:6001)"),
            "/dev/ttyUSB1  FTDI FT232R USB UART (0403:6001)");
  EXPECT_EQ(PortWithDescription("/dev/ttyS0", ""), "/dev/ttyS0");
}

// This machine's own serial ports are read without trouble; its built-in
// UARTs (ttyS*) have no USB device above them, so nothing is added.
TEST(PortDescriptionTest, ReadsTheRealSysfs) {
  for (const std::string& port : LinuxSerialDevices("/sys/class/tty")) {
    const std::string description = PortDescription(port);
    if (port.rfind("/dev/ttyS", 0) == 0) {
      EXPECT_EQ(description, "") << port;
    }
  }
}
#endif

}  // namespace
}  // namespace lumo
