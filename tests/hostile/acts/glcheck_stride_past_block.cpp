// Three vertices in a 36-byte block, read with a stride of 24.
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    auto* vertices = static_cast<GLfixed*>(applet->util->alloc(sizeof kTriangle));
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    GL().glVertexPointer(3, GL_FIXED, 24, vertices);
    GL().glDrawArrays(GL_TRIANGLES, 0, 3);
    GL().glDisableClientState(GL_VERTEX_ARRAY);
    applet->util->free(vertices);
}
