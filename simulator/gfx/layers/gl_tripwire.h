// A wire across every GL and EGL entry the applet can call: armed, the next
// such call first runs what was deferred until the applet could tell. The
// presenter defers a swap's read-back past the applet's call this way (see
// Presenter::Swapped): any GL or EGL call the applet makes first finishes
// it, so nothing the applet can observe changes.
#pragma once

#include "platform/platform.h"

namespace hsim {

class GLTripwire {
public:
    using Fire = void (*)(void* context);
    // The next GL or EGL call runs `fire(context)` once before its own work.
    static void Arm(Fire fire, void* context);
    // What is armed runs now, if anything is.
    static void Trip();
    static void Disarm();
    static bool Armed();
    // The layer: the wire's entries for every GL (EGL) function, and the
    // entries they go on to (copied; the process's one set).
    static void Fill(GLInterfaceOps* gl);
    static void Fill(EGLInterfaceOps* egl);
    static void SetTarget(const GLInterfaceOps* gl);
    static void SetTarget(const EGLInterfaceOps* egl);
};

// The wire's part of the process's gfx state (gfx/layers/gfx_state.h).
struct TripwireState {
    GLInterfaceOps gl{};
    EGLInterfaceOps egl{};
    GLTripwire::Fire fire = nullptr;
    void* context = nullptr;
};

}  // namespace hsim
