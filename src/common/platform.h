// Which system this program runs on, for the few answers that differ by
// system (the path-list separator, the settings file's folder, the device
// groups). One definition per system, in common/system/current_platform_*.cpp,
// chosen by the build.
#pragma once

namespace lumo {

enum class Platform { kWindows, kLinux, kMacOS };

// The system this program was built for.
Platform CurrentPlatform();

}  // namespace lumo
