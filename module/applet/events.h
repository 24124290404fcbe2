// The applet's event handler and the frame timer that drives the game.
#ifndef MODULE_APPLET_EVENTS_H
#define MODULE_APPLET_EVENTS_H

#include "platform/platform.h"

struct AppletRecord;

#define FRAME_TIMER_MS 33

// True for the events the applet handles; the code is read as its low 16
// bits and a key code as the low 16 bits of param1.
bool8 HandleEvent(AppletRecord* applet, uint32_t code, uint32_t param1, uint32_t param2);

// Asks for the next frame in 33 ms; a refusal is logged and ends the cycle.
void ArmFrameTimer(AppletRecord* applet);

// Timer callback (the applet is the data): one frame, then the next request.
void OnFrameTimer(void* data);

#endif
