// The thunks of the platform's objects (the shell, display, bitmap, view,
// GL and EGL tables) and of the GL extension functions eglGetProcAddress
// hands out.
#pragma once

#include "arm/bridge.h"

namespace hsim::arm {

// Every object kind's table, in the header's order.
void AddPlatformTables(Bridge& b);
// A thunk for each GL extension function.
void AddExtensionThunks(Bridge& b);

}  // namespace hsim::arm
