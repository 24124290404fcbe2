// The applet record: the platform's applet header followed by the game.
#ifndef MODULE_APPLET_APPLET_RECORD_H
#define MODULE_APPLET_APPLET_RECORD_H

#include "applet/game_app.h"
#include "platform/platform.h"

struct AppletRecord;

typedef bool8 (*AppletEventFn)(AppletRecord* applet, uint32_t code, uint32_t param1, uint32_t param2);
typedef void (*AppletFreeFn)(AppletRecord* applet);

// Applet-compatible: the platform sees only the leading ops pointer.
struct AppletHeader {
    const AppletOps* ops;
    uint32_t mClassId;        // always PF_CLASS_APPLET; part of the header, read by nothing
    uint32_t mRefs;           // 1 at creation
    Shell* mShell;            // one reference held
    Module* mModule;          // one reference held
    Display* mDisplay;        // created for the applet and owned by it
    AppletEventFn mHandleEvent;
    AppletFreeFn mFreeAppData;
};

struct AppletRecord {
    AppletHeader mHeader;  // first, so the record is its own Applet
    GameApp mGame;
};

// Creates the applet of `classId` with its display and runs InitAppData.
// 0 and a referenced applet in *out, or 1 with *out null.
int32_t CreateAppletInstance(uint32_t classId, Shell* shell, Module* module, Applet** out);

// Builds the game with the header's shell and display; reports its result.
bool InitAppData(AppletRecord* applet);

// Shuts the game down; runs at the applet's last release.
void FreeAppData(AppletRecord* applet);

#endif
