// Asks the device bitmap for its view and never gives the view back.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    HostileWithScreen(applet, [](Bitmap* screen) {
        void* view = nullptr;
        screen->ops->QueryInterface(screen, PF_IID_DIB, &view);
        screen->ops->Release(screen);
    });
}
