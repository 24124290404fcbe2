// Takes the display, adds a reference of its own, and gives back only one.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    Display* d = HostileDisplay(applet);
    if (!d) return;
    d->ops->AddRef(d);
    d->ops->Release(d);
}
