// Uploads a texture INT_MAX texels wide.
#include <climits>

#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    if (applet->frame != 3) return;
    static const GLubyte texel[4] = {255, 0, 0, 255};
    GL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, INT_MAX, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
}
