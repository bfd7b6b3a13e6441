#include <windows.h>

#include "platform/platform.h"

namespace verrin::platform {

std::uint32_t tickCount() { return GetTickCount(); }

}  // namespace verrin::platform
