#include "applet/events.h"

#include "applet/applet_record.h"
#include "base/base.h"

// Key events only write key bytes; the next frame samples them.
bool8 HandleEvent(AppletRecord* applet, uint32_t code, uint32_t param1, uint32_t) {
    const uint16_t keyCode = static_cast<uint16_t>(param1);
    switch (static_cast<uint16_t>(code)) {
        case PF_EVT_START:
            ArmFrameTimer(applet);
            return 1;
        case PF_EVT_STOP:
        case PF_EVT_SUSPEND:
        case PF_EVT_RESUME:
        case PF_EVT_ACK8:
            return 1;
        case PF_EVT_KEY_PRESS:
            applet->mGame.SetKeyDown(keyCode);
            return 1;
        case PF_EVT_KEY_RELEASE:
            applet->mGame.SetKeyUp(keyCode);
            return 1;
        default:
            return 0;
    }
}

// One-shot request through the game's shell, with the applet as the data.
void ArmFrameTimer(AppletRecord* applet) {
    Shell* shell = applet->mGame.mShell;
    if (shell->ops->SetTimer(shell, FRAME_TIMER_MS, OnFrameTimer, applet) != 0) DBGPRINTF(" *** SetTimer failed");
}

// The next request waits until the frame is done, so idle time stays 33 ms.
void OnFrameTimer(void* data) {
    AppletRecord* applet = static_cast<AppletRecord*>(data);
    applet->mGame.RunFrame();
    ArmFrameTimer(applet);
}
