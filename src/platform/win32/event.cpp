/*
 * Null handles are turned away before any Win32 call; a successful test consumes an auto-reset
 * signal.
 */
#include <windows.h>

#include "platform/platform.h"

namespace verrin::platform {

bool isEventSignalled(EventHandle event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void setEvent(EventHandle event) {
    if (event != nullptr) SetEvent(event);
}

}  // namespace verrin::platform
