#include "applet/module_entry.h"

#include "applet/applet_record.h"
#include "base/base.h"

namespace {

// Counts one more holder of the module.
uint32_t ModuleAddRef(Module* self) {
    ModuleObject* module = reinterpret_cast<ModuleObject*>(self);
    return ++module->mRefs;
}

// Drops one holder; the last one takes the shell reference and the record with it.
uint32_t ModuleRelease(Module* self) {
    ModuleObject* module = reinterpret_cast<ModuleObject*>(self);
    const uint32_t left = --module->mRefs;
    if (left == 0) {
        Shell* shell = module->mShell;
        BaseFree(module);
        shell->ops->Release(shell);
    }
    return left;
}

// The one applet class the module offers.
int32_t ModuleCreateInstance(Module* self, Shell* shell, uint32_t classId, Applet** out) {
    return CreateAppletInstance(classId, shell, self, out);
}

// Everything lives until the applet goes, so there is nothing to drop early.
void ModuleFreeResources(Module*) {}

const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};

}  // namespace

// Keeps the utility table for every later call, then creates the module object.
extern "C" int32_t AEEMod_Load(Shell* shell, const UtilityTable* util, Module** out) {
    if (!out || !shell) return 1;
    *out = nullptr;
    if (!util) return 1;
    gUtil = util;
    ModuleObject* module = static_cast<ModuleObject*>(BaseAllocTagged(sizeof(ModuleObject), "AEEModGen", __LINE__));
    if (!module) return 2;
    module->ops = &kModuleOps;
    module->mRefs = 1;
    module->mShell = shell;
    shell->ops->AddRef(shell);
    *out = reinterpret_cast<Module*>(module);
    return 0;
}
