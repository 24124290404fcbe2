// The well-behaved applet every hostile act is built on: a static module and
// applet object (nothing allocated), a 30 ms frame timer that runs until the
// host stops it, and weak hooks for the acts.
#include "hostile.h"

namespace {

// Serves the platform one static module and one static applet, which work on a single Hostile
// record. AEEMod_Load fills the record, ModuleCreateInstance hands out the applet, the start event
// arms the first timer, and OnTimer arms the next one after each frame. A hook that an act does
// not define falls back to the weak empty one.
Hostile gApplet;
uint32_t gModuleRefs = 0;
uint32_t gAppletRefs = 0;

void OnTimer(void* data) {
    Hostile* applet = static_cast<Hostile*>(data);
    ++applet->frame;
    HostileOnFrame(applet);
    applet->shell->ops->SetTimer(applet->shell, 30, OnTimer, applet);
}

uint32_t AppletAddRef(Applet*) { return ++gAppletRefs; }
uint32_t AppletRelease(Applet*) {
    // The hook runs only for the last reference, while the count is still 1; going from 2 to 1
    // skips it.
    if (gAppletRefs == 1) HostileOnRelease(&gApplet);
    return --gAppletRefs;
}
bool8 AppletHandleEvent(Applet*, uint32_t code, uint32_t, uint32_t) {
    switch (code & 0xFFFF) {
    case PF_EVT_START:
        HostileOnStart(&gApplet);
        // Start counts as handled only if the timer was set.
        return gApplet.shell->ops->SetTimer(gApplet.shell, 30, OnTimer, &gApplet) == 0;
    case PF_EVT_STOP:
    case PF_EVT_SUSPEND:
    case PF_EVT_RESUME:
        return 1;
    default:
        return 0;
    }
}
const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};
Applet gAppletObject = {&kAppletOps};

uint32_t ModuleAddRef(Module*) { return ++gModuleRefs; }
uint32_t ModuleRelease(Module*) { return --gModuleRefs; }
int32_t ModuleCreateInstance(Module*, Shell* shell, uint32_t classId, Applet** out) {
    if (!out) return 1;
    *out = nullptr;
    if (classId != PF_CLASS_APPLET) return 1;
    gApplet.shell = shell;
    // Set rather than incremented: the caller receives the one reference.
    gAppletRefs = 1;
    *out = &gAppletObject;
    return 0;
}
void ModuleFreeResources(Module*) {}
const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};
Module gModule = {&kModuleOps};

}  // namespace

extern "C" {

__attribute__((weak)) void HostileOnLoad(Hostile*) {}
__attribute__((weak)) void HostileOnStart(Hostile*) {}
__attribute__((weak)) void HostileOnFrame(Hostile*) {}
__attribute__((weak)) void HostileOnRelease(Hostile*) {}

__attribute__((visibility("default"))) int32_t AEEMod_Load(Shell* shell, const UtilityTable* util, Module** out) {
    if (!out) return 1;
    // Filled before HostileOnLoad, so the hook can already use the shell and the utility table.
    gApplet = Hostile{shell, util, 0};
    HostileOnLoad(&gApplet);
    gModuleRefs = 1;
    *out = &gModule;
    return 0;
}

}
