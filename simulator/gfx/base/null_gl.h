// GL and EGL interface objects that draw nothing: every GL entry does
// nothing (glGetString gives "" for the strings the front answers), and EGL
// reports success with dummy handles. For runs that need
// only the game's logic (planning, soak runs, measuring the module alone).
#pragma once

#include "gfx/layers/gl_extensions.h"
#include "platform/platform.h"

namespace hsim {

// The entries: GL's do nothing, EGL's succeed with dummy handles.
const GLInterfaceOps& NullGLTable();
const EGLInterfaceOps& NullEGLTable();
// The extension functions' entries, which do nothing either.
const GLExtensionOps& NullGLExtensions();

// Process-wide objects on those tables, for code that runs the module
// without a Graphics; AddRef and Release count but never destroy.
GLInterface* NullGL();
EGLInterface* NullEGL();

}  // namespace hsim
