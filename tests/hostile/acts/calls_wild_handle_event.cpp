// Hands a module whose applet's record has a HandleEvent that is not code:
// its own records and entry, in place of the skeleton's.
#include <cstdint>

#include "support/static_applet.h"

namespace {

uint32_t AddRef(Applet*) { return 2; }
uint32_t Release(Applet*) { return 0; }
const AppletOps kWildOps = {AddRef, Release,
                            reinterpret_cast<bool8 (*)(Applet*, uint32_t, uint32_t, uint32_t)>(uintptr_t{0x10})};
Applet gApplet = {&kWildOps};

uint32_t ModuleAddRef(Module*) { return 2; }
uint32_t ModuleRelease(Module*) { return 0; }
int32_t CreateInstance(Module*, Shell*, uint32_t, Applet** out) {
    *out = &gApplet;
    return 0;
}
void FreeResources(Module*) {}
const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, CreateInstance, FreeResources};
Module gModule = {&kModuleOps};

}  // namespace

STATIC_APPLET_ENTRY(Shell*, const UtilityTable*, Module** out) {
    *out = &gModule;
    return 0;
}
