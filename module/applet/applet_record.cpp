#include "applet/applet_record.h"

#include "base/base.h"
#include "applet/events.h"

namespace {

// Applets alive in this loaded module, whichever module object made them.
uint32_t sLiveApplets = 0;

// The platform's applet pointer is the record itself (the header comes first).
AppletRecord* RecordOf(Applet* self) { return reinterpret_cast<AppletRecord*>(self); }

// Counts one more holder of the applet.
uint32_t AppletAddRef(Applet* self) { return ++RecordOf(self)->mHeader.mRefs; }

// The last release shuts the game down while shell and display still live.
uint32_t AppletRelease(Applet* self) {
    AppletRecord* applet = RecordOf(self);
    const uint32_t left = --applet->mHeader.mRefs;
    if (left != 0) return left;
    Shell* shell = applet->mHeader.mShell;
    Display* display = applet->mHeader.mDisplay;
    Module* module = applet->mHeader.mModule;
    applet->mHeader.mFreeAppData(applet);
    if (display) display->ops->Release(display);
    if (module) module->ops->Release(module);
    BaseFree(applet);
    --sLiveApplets;
    if (shell) shell->ops->Release(shell);
    return 0;
}

// Passes the event to the handler the header names.
bool8 AppletHandleEvent(Applet* self, uint32_t code, uint32_t param1, uint32_t param2) {
    AppletRecord* applet = RecordOf(self);
    return applet->mHeader.mHandleEvent(applet, code, param1, param2);
}

const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};

// The display the applet draws its text on, or null when the shell has none.
Display* CreateDisplay(Shell* shell) {
    void* display = nullptr;
    shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &display);
    return static_cast<Display*>(display);
}

}  // namespace

// References are taken only once nothing can fail any more.
int32_t CreateAppletInstance(uint32_t classId, Shell* shell, Module* module, Applet** out) {
    if (!out) return 1;
    *out = nullptr;
    if (classId != PF_CLASS_APPLET || !shell) return 1;
    // The GL and EGL binding is process-wide: a second live applet would redirect the first one's GL.
    if (sLiveApplets != 0) return 1;
    AppletRecord* applet = static_cast<AppletRecord*>(BaseAllocTagged(sizeof(AppletRecord), "AEEAppGen", __LINE__));
    if (!applet) return 1;
    applet->mHeader.ops = &kAppletOps;
    applet->mHeader.mClassId = classId;
    applet->mHeader.mRefs = 1;
    applet->mHeader.mHandleEvent = HandleEvent;
    applet->mHeader.mFreeAppData = FreeAppData;
    applet->mHeader.mDisplay = CreateDisplay(shell);
    if (!applet->mHeader.mDisplay) {
        BaseFree(applet);
        return 1;
    }
    shell->ops->AddRef(shell);
    applet->mHeader.mShell = shell;
    if (module) module->ops->AddRef(module);
    applet->mHeader.mModule = module;
    ++sLiveApplets;
    *out = reinterpret_cast<Applet*>(applet);
    if (!InitAppData(applet)) {
        *out = nullptr;
        AppletRelease(reinterpret_cast<Applet*>(applet));
        return 1;
    }
    return 0;
}

// The game gets the header's shell and display, without references of its own.
bool InitAppData(AppletRecord* applet) {
    return applet->mGame.Init(applet->mHeader.mShell, applet->mHeader.mDisplay);
}

// Runs before the header's interfaces are released.
void FreeAppData(AppletRecord* applet) { applet->mGame.Shutdown(); }
