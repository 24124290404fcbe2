// Keeps one reference too many on the screen's device bitmap; the display
// itself is given back.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    HostileWithScreen(applet, [](Bitmap* screen) {
        screen->ops->AddRef(screen);
        screen->ops->Release(screen);
    });
}
