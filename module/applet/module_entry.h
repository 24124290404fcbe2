// The module object the platform holds for one load, and the module entry.
#ifndef MODULE_APPLET_MODULE_ENTRY_H
#define MODULE_APPLET_MODULE_ENTRY_H

#include "platform/platform.h"

// Module-compatible: the platform sees only the leading ops pointer.
struct ModuleObject {
    const ModuleOps* ops;
    uint32_t mRefs;  // 1 at creation; at zero the shell is released and the record freed
    Shell* mShell;   // one reference held
};

// The platform's entry: keeps the utility table and creates the module object.
// 0 on success, 1 for a missing argument, 2 without memory.
extern "C" __attribute__((visibility("default"))) int32_t AEEMod_Load(Shell* shell, const UtilityTable* util,
                                                                      Module** out);

#endif
