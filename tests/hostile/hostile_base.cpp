// The well-behaved applet every hostile act is built on, on the static
// applet skeleton: a 30 ms frame timer that runs until the host stops it,
// and weak hooks for the acts.
#include "hostile.h"

#include "support/static_applet.h"

namespace {

Hostile gApplet;

void OnTimer(void* data) {
    Hostile* applet = static_cast<Hostile*>(data);
    ++applet->frame;
    HostileOnFrame(applet);
    applet->shell->ops->SetTimer(applet->shell, 30, OnTimer, applet);
}

void Load(Shell* shell, const UtilityTable* util) {
    gApplet = Hostile{shell, util, 0, false};
    HostileOnLoad(&gApplet);
}
void Create(Shell* shell) { gApplet.shell = shell; }
bool8 Start() {
    HostileOnStart(&gApplet);
    if (gApplet.refuseStart) return 0;
    return gApplet.shell->ops->SetTimer(gApplet.shell, 30, OnTimer, &gApplet) == 0;
}
void Release() { HostileOnRelease(&gApplet); }

}  // namespace

Display* HostileDisplay(Hostile* applet) {
    void* display = nullptr;
    if (applet->shell->ops->CreateInstance(applet->shell, PF_CLASS_DISPLAY, &display) != 0) return nullptr;
    return static_cast<Display*>(display);
}

void HostileWithScreen(Hostile* applet, void (*act)(Bitmap* screen)) {
    Display* display = HostileDisplay(applet);
    if (!display) return;
    Bitmap* screen = nullptr;
    if (display->ops->GetDeviceBitmap(display, &screen) == 0) act(screen);
    display->ops->Release(display);
}

extern "C" {

__attribute__((weak)) void HostileOnLoad(Hostile*) {}
__attribute__((weak)) void HostileOnStart(Hostile*) {}
__attribute__((weak)) void HostileOnFrame(Hostile*) {}
__attribute__((weak)) void HostileOnRelease(Hostile*) {}

}

const StaticAppletHooks kStaticAppletHooks = {Load, Create, Start, nullptr, Release};
