// Makes the chosen EGL bring-up step fail: the seven step functions and
// eglGetError of a backend table are wrapped; every other entry stays the
// backend's own. The step's first call in the process after the fault is set
// fails, so the teardown that follows it works.
#pragma once

#include "common/faults.h"
#include "platform/platform.h"

namespace hsim {

struct StackOptions;

class EglFaults {
public:
    // The layer: the wrappers in `table`, going on to the target's entries
    // (copied; one target per process).
    static void Fill(EGLInterfaceOps* table);
    static void SetTarget(const EGLInterfaceOps* target);
    // Takes the step to fail from now on (display and bitmap steps are
    // ignored here: they are the display's).
    static bool Configure(const StackOptions& options);
    static void SetFault(BringUpFault fault);
    // The EGL step set to fail that no call has reached yet (kNone: none).
    static BringUpFault Unreached();
};

// The faults' part of the process's gfx state (gfx/layers/gfx_state.h).
struct EglFaultsState {
    EGLInterfaceOps inner{};  // the backend's entries
    BringUpFault fault = BringUpFault::kNone;
    EGLint refusalError = EGL_SUCCESS;  // what eglGetError reports after a refusal
};

}  // namespace hsim
