// A minimal applet written from the platform header alone, with one bad act
// each: the base (hostile_base.cpp) is a well-behaved applet that starts a
// frame timer; an act file overrides the hooks where it misbehaves.
#ifndef TESTS_HOSTILE_HOSTILE_H
#define TESTS_HOSTILE_HOSTILE_H

#include "platform/platform.h"

struct Hostile {
    Shell* shell;              // borrowed from the platform, never released
    const UtilityTable* util;  // the platform's utility table
    uint32_t frame;            // frames run so far; the first timer callback sees 1
    bool refuseStart;          // set in HostileOnStart: the start fails, and no timer is set
};

// The hooks an act may define; the base's own do nothing.
extern "C" {
// Inside AEEMod_Load, before the module object is handed over.
void HostileOnLoad(Hostile* applet);
// Inside the start event, before the first frame timer is set.
void HostileOnStart(Hostile* applet);
// Inside each frame timer callback, after `frame` is counted.
void HostileOnFrame(Hostile* applet);
// Inside the applet's release.
void HostileOnRelease(Hostile* applet);
}

// Helpers for the acts.
// The display, one reference the act's own; null when the shell refuses it.
Display* HostileDisplay(Hostile* applet);
// Takes the display and its device bitmap, hands the bitmap to `act` with
// the one reference the display gave (the act gives it back, or not), then
// gives the display back.
void HostileWithScreen(Hostile* applet, void (*act)(Bitmap* screen));

#endif
