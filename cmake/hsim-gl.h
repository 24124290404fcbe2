/*
 * The applet kit's GL ES 1.0 and EGL 1.0: libhsim-gl.a (pkg-config hsim, or
 * the CMake package's hsim::gl) defines every GL and EGL function of the
 * platform header's lists, the same forwarders the game exports. An applet
 * hands them the interfaces the shell created, then calls glClear(...),
 * eglSwapBuffers(...) and the rest as usual, and links no GL or EGL library.
 * Installed as <hsim/gl.h>.
 */
#ifndef HSIM_GL_H
#define HSIM_GL_H

#include "platform.h"

/* What the applet's module exports: AEEMod_Load, with the forwarders, and
   nothing else when built with hidden visibility (as the kit builds it). */
#ifdef __cplusplus
#define HSIM_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define HSIM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
/* Every GL (EGL) call from now on goes to `gl` (`egl`): the object of the
   shell's create-instance of PF_CLASS_GL (PF_CLASS_EGL). No reference is
   taken and nothing is checked; bind before the first call. (C++: the
   forwarders are built as C++.) */
void SetGLInterface(GLInterface* gl);
void SetEGLInterface(EGLInterface* egl);
#endif

#endif /* HSIM_GL_H */
