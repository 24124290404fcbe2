// Releases the screen's device bitmap once more than it referenced it.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    void* display = nullptr;
    if (applet->shell->ops->CreateInstance(applet->shell, PF_CLASS_DISPLAY, &display) != 0) return;
    Display* d = static_cast<Display*>(display);
    Bitmap* screen = nullptr;
    if (d->ops->GetDeviceBitmap(d, &screen) == 0) {
        screen->ops->Release(screen);
        screen->ops->Release(screen);
    }
    d->ops->Release(d);
}
