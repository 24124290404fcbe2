// The GL and EGL tables a Graphics hands its objects, made from its backend's
// entries behind the handset's front (gfx/handset_front.h): GL direct,
// through the checks, the shadow of the GL state and the call counting (the
// applet's calls are counted, then checked, then shadowed: a call the checks
// skip never reaches the shadow), EGL behind the bring-up faults, the object
// entries set, and the tripwire (gfx/gl_tripwire.h) in front of the
// backend's GL and of all of EGL. The tables of a backend outlive any one
// Graphics (an applet may hold its objects longer), so each backend keeps
// one set for the process.
#pragma once

#include "common/faults.h"
#include "gfx/gl_check.h"
#include "gfx/gl_shadow.h"
#include "gfx/gl_stats.h"
#include "gfx/handset_front.h"
#include "inputs/handset_gl.h"
#include "platform/platform.h"

namespace hsim {

class GLTables {
public:
    // Fills the tables from `gl` and `egl` (their base entries are not
    // used) and makes them the process's: the applet is told `told`, drawn
    // through `backend`; the bring-up fault `fault` is set, with `stats` the
    // GL calls are counted into it, with `check` they go through the
    // process's GLCheck and with `shadow` through its GLShadowLayer.
    void Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const HandsetGL& told,
                 const HandsetBackend& backend, BringUpFault fault, GLStats* stats, bool check,
                 bool shadow = false);
    // Stops the counting and the checks; the tables stay as they are.
    void Uninstall();

    const GLInterfaceOps* GL() const {
        return counting_ ? &countingGL_ : checking_ ? &checkingGL_ : shadowing_ ? &shadowGL_ : &directGL_;
    }
    const EGLInterfaceOps* EGL() const { return &egl_; }

private:
    GLInterfaceOps directGL_{};
    GLInterfaceOps checkingGL_{};
    GLInterfaceOps countingGL_{};
    GLInterfaceOps shadowGL_{};
    EGLInterfaceOps egl_{};
    bool counting_ = false;
    bool checking_ = false;
    bool shadowing_ = false;
};

}  // namespace hsim
