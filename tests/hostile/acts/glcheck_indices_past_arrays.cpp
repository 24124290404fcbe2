// Draws three vertices of a 36-byte block with an index of 200. (In the
// module's own data the reach would have to pass its whole segment to be
// seen: the block makes the array's end exact.)
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    static const GLubyte indices[3] = {0, 1, 200};
    auto* vertices = static_cast<GLfixed*>(applet->util->alloc(sizeof kTriangle));
    for (int i = 0; i < 9; ++i) vertices[i] = kTriangle[i];
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    GL().glVertexPointer(3, GL_FIXED, 0, vertices);
    GL().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
    GL().glDisableClientState(GL_VERTEX_ARRAY);
    applet->util->free(vertices);
}
