// The applet's GL and EGL objects, of either graphics: counted objects of the
// registry that, at their last release, are kept for the life of the process
// pointed at the stray tables (see stray_calls.h) instead of being freed; the
// last 4096 of each kind, the oldest one's memory becoming the next new one.
#pragma once

#include "platform/platform.h"

namespace hsim {

// A new object with one reference on `ops`, or null when out of memory.
GLInterface* NewGLObject(const GLInterfaceOps* ops);
EGLInterface* NewEGLObject(const EGLInterfaceOps* ops);

// Sets the three base entries of a table to these objects' own.
void SetObjectEntries(GLInterfaceOps* ops);
void SetObjectEntries(EGLInterfaceOps* ops);

}  // namespace hsim
