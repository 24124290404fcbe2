// Released GL and EGL objects are kept for the life of the process, pointed
// at tables whose every entry only counts the call and returns zero. A call
// the applet makes after letting go of its GL or EGL (after its teardown, or
// after a bring-up that failed) reaches nothing on a handset; here it is
// counted and reported instead of reading freed memory.
#pragma once

#include "objects/graphics.h"
#include "platform/platform.h"

namespace hsim {

const GLInterfaceOps* StrayGLTable();
const EGLInterfaceOps* StrayEGLTable();

// Calls so far in the process.
StrayCalls StrayCallCounts();

}  // namespace hsim
