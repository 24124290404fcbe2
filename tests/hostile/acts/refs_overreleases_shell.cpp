// Releases the shell it was lent without ever taking a reference, in frame 2.
#include "../hostile.h"

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 2) applet->shell->ops->Release(applet->shell);
}
