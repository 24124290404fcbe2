// Makes the chosen EGL bring-up step fail: the six step functions and
// eglGetError of a backend table are wrapped; every other entry stays the
// backend's own. The step's first call in the process after SetFault fails,
// so the teardown that follows it works.
#pragma once

#include "common/faults.h"
#include "platform/platform.h"

namespace hsim {

class EglFaults {
public:
    // Wraps the entries of `table` in place; the wrappers go on to the
    // entries it had. One wrapped table per process.
    static void Wrap(EGLInterfaceOps* table);
    // The step to fail from now on (display and bitmap steps are ignored
    // here: they are the display's).
    static void SetFault(BringUpFault fault);
};

}  // namespace hsim
