// Needs a bitmap from a resource file that is not there, and refuses to
// start without it: no frame ever runs.
#include "../hostile.h"

extern "C" void HostileOnStart(Hostile* applet) {
    Bitmap* picture = applet->shell->ops->LoadResBitmap(applet->shell, "calls_missing.bar", 1, PF_RESTYPE_BITMAP);
    if (picture) {
        picture->ops->Release(picture);
        return;
    }
    applet->util->debugPrint("no picture in calls_missing.bar");
    applet->refuseStart = true;
}
