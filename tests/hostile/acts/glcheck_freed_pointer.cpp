// Draws from a vertex array it has freed.
#include "glcheck_act.h"

// Acts in frame 3 alone, on a heap copy of the triangle; other frames return at once.
extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    auto* vertices = static_cast<GLfixed*>(applet->util->alloc(sizeof kTriangle));
    for (int i = 0; i < 9; ++i) vertices[i] = kTriangle[i];
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    // GL stores only the address here and reads the vertices at glDrawArrays.
    GL().glVertexPointer(3, GL_FIXED, 0, vertices);
    applet->util->free(vertices);
    GL().glDrawArrays(GL_TRIANGLES, 0, 3);
}
