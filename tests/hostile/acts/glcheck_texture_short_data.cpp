// Uploads an 8x8 RGBA texture (256 bytes) from a 16-byte block.
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    void* data = applet->util->alloc(16);
    GL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    applet->util->free(data);
}
