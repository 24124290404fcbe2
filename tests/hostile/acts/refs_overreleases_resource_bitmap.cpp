// Releases a resource bitmap twice, its view still held, then lets the view go.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    Bitmap* b = applet->shell->ops->LoadResBitmap(applet->shell, "textures.bar", 5001, PF_RESTYPE_BITMAP);
    if (!b) return;
    void* view = nullptr;
    b->ops->QueryInterface(b, PF_IID_DIB, &view);
    b->ops->Release(b);
    b->ops->Release(b);
    if (view) static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
}
