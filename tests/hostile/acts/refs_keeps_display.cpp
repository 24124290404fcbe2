// Takes the display, adds a reference of its own, and gives back only one.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    void* display = nullptr;
    if (applet->shell->ops->CreateInstance(applet->shell, PF_CLASS_DISPLAY, &display) != 0) return;
    Display* d = static_cast<Display*>(display);
    d->ops->AddRef(d);
    d->ops->Release(d);
}
