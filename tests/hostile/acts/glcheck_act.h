// The frame of an act that misuses GL: GL brought up at start the way an
// applet does it, the act's one bad call in each frame (HostileGLAct), a
// cleared and swapped picture after it, everything given back at release,
// so the act's call is the only fault of the run.
#ifndef TESTS_HOSTILE_ACTS_GLCHECK_ACT_H
#define TESTS_HOSTILE_ACTS_GLCHECK_ACT_H

#include "../hostile_gl.h"

inline HostileGL gHostileGL;

// The applet's GL entries.
inline const GLInterfaceOps& GL() { return *gHostileGL.gl->ops; }

// Defined by each act: its misuse, in every frame once GL is up.
extern "C" void HostileGLAct(Hostile* applet);

extern "C" {
void HostileOnStart(Hostile* applet) {
    if (!gHostileGL.BringUp(applet->shell)) applet->util->debugPrint("hostile: GL bring-up failed");
}
void HostileOnFrame(Hostile* applet) {
    if (gHostileGL.surface == EGL_NO_SURFACE) return;
    HostileGLAct(applet);
    gHostileGL.Frame(applet->frame);
}
void HostileOnRelease(Hostile*) { gHostileGL.TearDown(); }
}

// A triangle of 16.16 vertices, in the module's own data.
inline const GLfixed kTriangle[9] = {0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0};

#endif
