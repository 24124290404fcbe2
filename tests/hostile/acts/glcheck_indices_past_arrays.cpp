// Draws three vertices with an index of 200.
#include "../hostile_gl.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    static const GLubyte indices[3] = {0, 1, 200};
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    GL().glVertexPointer(3, GL_FIXED, 0, kTriangle);
    GL().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
}
