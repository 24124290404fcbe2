// Loads a resource bitmap, adds a reference, and gives back only one.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    Bitmap* b = applet->shell->ops->LoadResBitmap(applet->shell, "textures.bar", 5003, PF_RESTYPE_BITMAP);
    if (!b) return;
    b->ops->AddRef(b);
    b->ops->Release(b);
}
