// Asks the device bitmap for its view and never gives the view back.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    void* display = nullptr;
    if (applet->shell->ops->CreateInstance(applet->shell, PF_CLASS_DISPLAY, &display) != 0) return;
    Display* d = static_cast<Display*>(display);
    Bitmap* screen = nullptr;
    if (d->ops->GetDeviceBitmap(d, &screen) == 0) {
        void* view = nullptr;
        screen->ops->QueryInterface(screen, PF_IID_DIB, &view);
        screen->ops->Release(screen);
    }
    d->ops->Release(d);
}
