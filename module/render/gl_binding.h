// Where the module's exported GL ES and EGL functions lead.
#ifndef MODULE_RENDER_GL_BINDING_H
#define MODULE_RENDER_GL_BINDING_H

#include "platform/platform.h"

// Store the interface every following GL (EGL) call is forwarded to. No
// reference is taken and nothing is checked.
void SetGLInterface(GLInterface* gl);
void SetEGLInterface(EGLInterface* egl);

#endif
