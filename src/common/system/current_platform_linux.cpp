// Built for Linux only: the build picks one current_platform_*.cpp per system.
#include "common/platform.h"

namespace lumo {

Platform CurrentPlatform() { return Platform::kLinux; }

}  // namespace lumo
