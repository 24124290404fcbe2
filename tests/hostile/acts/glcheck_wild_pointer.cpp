// Draws from a vertex array at an address it never had.
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    GL().glVertexPointer(3, GL_FIXED, 0, reinterpret_cast<const void*>(0x10));
    GL().glDrawArrays(GL_TRIANGLES, 0, 3);
}
