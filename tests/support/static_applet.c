/* The skeleton of static_applet.h: the module and applet records and the
   module's entry. Stop, suspend and resume are handled, any other event
   than those, the start and a key press is not. */
#include "support/static_applet.h"

static uint32_t gModuleRefs;
static uint32_t gAppletRefs;

static uint32_t AppletAddRef(Applet *self) {
    (void)self;
    return ++gAppletRefs;
}
static uint32_t AppletRelease(Applet *self) {
    (void)self;
    if (gAppletRefs == 1 && kStaticAppletHooks.release) kStaticAppletHooks.release();
    return --gAppletRefs;
}
static bool8 AppletHandleEvent(Applet *self, uint32_t code, uint32_t param1, uint32_t param2) {
    (void)self;
    (void)param2;
    switch (code & 0xFFFF) {
    case PF_EVT_START: return kStaticAppletHooks.start ? kStaticAppletHooks.start() : 1;
    case PF_EVT_STOP:
    case PF_EVT_SUSPEND:
    case PF_EVT_RESUME: return 1;
    case PF_EVT_KEY_PRESS: return kStaticAppletHooks.key ? kStaticAppletHooks.key((uint16_t)param1) : 0;
    default: return 0;
    }
}
static const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};
static Applet gApplet = {&kAppletOps};

static uint32_t ModuleAddRef(Module *self) {
    (void)self;
    return ++gModuleRefs;
}
static uint32_t ModuleRelease(Module *self) {
    (void)self;
    return --gModuleRefs;
}
static int32_t ModuleCreateInstance(Module *self, Shell *shell, uint32_t classId, Applet **out) {
    (void)self;
    if (!out) return 1;
    *out = 0;
    if (classId != PF_CLASS_APPLET) return 1;
    if (kStaticAppletHooks.create) kStaticAppletHooks.create(shell);
    gAppletRefs = 1;
    *out = &gApplet;
    return 0;
}
static void ModuleFreeResources(Module *self) { (void)self; }
static const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};
static Module gModule = {&kModuleOps};

/* Weak: an applet that hands records of its own writes its entry, and
   this one gives way. */
__attribute__((weak)) STATIC_APPLET_ENTRY(Shell *shell, const UtilityTable *util, Module **out) {
    if (!out) return 1;
    if (kStaticAppletHooks.load) kStaticAppletHooks.load(shell, util);
    gModuleRefs = 1;
    *out = &gModule;
    return 0;
}
