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
    // Puts the wire in front of every GL (EGL) function of the table: the
    // entries it held become the wire's targets (the process's one set, like
    // the handset's front).
    static void Wrap(GLInterfaceOps* gl);
    static void Wrap(EGLInterfaceOps* egl);
};

}  // namespace hsim
