// Filling and installing a backend's GL and EGL tables.
#include "gfx/gl_tables.h"

#include "gfx/egl_faults.h"
#include "gfx/interface_objects.h"

namespace hsim {

void GLTables::Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, BringUpFault fault, GLStats* stats) {
    directGL_ = gl;
    SetObjectEntries(&directGL_);
    countingGL_ = directGL_;
    GLStats::FillCountingTable(&countingGL_);
    egl_ = egl;
    SetObjectEntries(&egl_);
    EglFaults::Wrap(&egl_);
    EglFaults::SetFault(fault);
    counting_ = stats != nullptr;
    if (stats) GLStats::SetTarget(stats, &directGL_);
}

void GLTables::Uninstall() { GLStats::SetTarget(nullptr, &directGL_); }

}  // namespace hsim
