// Releases the screen's device bitmap once more than it referenced it.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    HostileWithScreen(applet, [](Bitmap* screen) {
        screen->ops->Release(screen);
        screen->ops->Release(screen);
    });
}
