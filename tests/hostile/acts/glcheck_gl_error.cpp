// Enables a capability GL does not have, twice a frame, and says what its
// own glGetError answers after the first.
#include "glcheck_act.h"

extern "C" void HostileGLAct(Hostile* applet) {
    GL().glEnable(0x1234);
    const GLenum error = GL().glGetError();
    GL().glEnable(0x1234);
    applet->util->debugPrint("glGetError after the bad glEnable: 0x%x", error);
}
