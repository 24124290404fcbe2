// Releases the display twice for the one reference it took, in frame 3, and
// draws on it afterwards.
#include "../hostile.h"

namespace {
Display* gDisplay = nullptr;
}

extern "C" void HostileOnStart(Hostile* applet) { gDisplay = HostileDisplay(applet); }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (!gDisplay) return;
    if (applet->frame == 3) {
        gDisplay->ops->Release(gDisplay);
        gDisplay->ops->Release(gDisplay);
    }
    if (applet->frame > 3) gDisplay->ops->Update(gDisplay, 0);
}
