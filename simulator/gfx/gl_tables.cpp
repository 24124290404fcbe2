// Filling and installing a backend's GL and EGL tables.
#include "gfx/gl_tables.h"

#include "gfx/egl_faults.h"
#include "gfx/egl_handles.h"
#include "gfx/gl_tripwire.h"
#include "gfx/interface_objects.h"

namespace hsim {

void GLTables::Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const HandsetGL& told,
                       const HandsetBackend& backend, BringUpFault fault, GLStats* stats, bool check,
                       bool shadow) {
    directGL_ = gl;
    egl_ = egl;
    HandsetFront::Wrap(told, backend, this, &directGL_, &egl_);
    // Every layer above ends here, so the wire sees each call the applet makes.
    GLTripwire::Wrap(&directGL_);
    // Set before the copies below, so that the shadow, checking and counting tables inherit the
    // object entries.
    SetObjectEntries(&directGL_);
    shadowGL_ = directGL_;
    GLShadowLayer::FillShadowingTable(&shadowGL_);
    shadowing_ = shadow;
    GLShadowLayer::Process().SetTarget(shadow ? &directGL_ : nullptr);
    // With `check` and `shadow` both on, a call goes from checkingGL_ to shadowGL_ to directGL_;
    // without `shadow` the checks go straight to directGL_.
    const GLInterfaceOps* belowCheck = shadow ? &shadowGL_ : &directGL_;
    checkingGL_ = directGL_;
    GLCheck::FillCheckingTable(&checkingGL_);
    checking_ = check;
    GLCheck::Process().SetTarget(check ? belowCheck : nullptr);
    countingGL_ = directGL_;
    GLStats::FillCountingTable(&countingGL_);
    SetObjectEntries(&egl_);
    EglHandles::Wrap(&egl_);
    EglFaults::Wrap(&egl_);
    EglFaults::SetFault(fault);
    // Wrapped last, so an armed wire fires before the fault and handle layers see the call.
    GLTripwire::Wrap(&egl_);
    counting_ = stats != nullptr;
    if (stats) GLStats::SetTarget(stats, check ? &checkingGL_ : belowCheck);
}

void GLTables::Uninstall() {
    // A null `stats` ends the counting, but the target stays set: GL() may still hand out
    // countingGL_, whose entries need a table to call.
    GLStats::SetTarget(nullptr, checking_ ? &checkingGL_ : shadowing_ ? &shadowGL_ : &directGL_);
}

}  // namespace hsim
