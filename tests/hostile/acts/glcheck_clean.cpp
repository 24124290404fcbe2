// Draws from each kind of memory an applet may hand GL: its own data, a
// heap block, its stack, and texture data from the device bitmap's pixels.
// The checking GL finds nothing.
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    GL().glEnableClientState(GL_VERTEX_ARRAY);
    GL().glVertexPointer(3, GL_FIXED, 0, kTriangle);
    const GLubyte indices[3] = {0, 1, 2};
    GL().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
    auto* heap = static_cast<GLfixed*>(applet->util->alloc(sizeof kTriangle));
    for (int i = 0; i < 9; ++i) heap[i] = kTriangle[i];
    GL().glVertexPointer(3, GL_FIXED, 0, heap);
    GL().glDrawArrays(GL_TRIANGLES, 0, 3);
    applet->util->free(heap);
    GL().glDisableClientState(GL_VERTEX_ARRAY);
    // The view's bottom row is the lowest address of its pixels.
    const DibView* view = gHostileGL.view;
    GL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE,
                      view->pixels + static_cast<int32_t>(view->pitch) * (view->height - 1));
}
