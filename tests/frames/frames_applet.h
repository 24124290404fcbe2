// Small applets for the frame model, written from the platform header alone:
// the base (frames_applet.cpp) creates the display and takes the device
// bitmap and its view at the start event, and with FramesWantsGL brings up
// EGL on it; each applet in applets/ draws its frames through the helpers
// below and sets its own timers.
#ifndef TESTS_FRAMES_FRAMES_APPLET_H
#define TESTS_FRAMES_FRAMES_APPLET_H

#include "platform/platform.h"

struct FramesApplet {
    Shell* shell;              // borrowed from the platform
    const UtilityTable* util;  // the platform's utility table
    Display* display;          // the applet's own references, from the start event
    Bitmap* screen;            // the device bitmap
    DibView* view;             // its view: the pixels the applet writes
    // With FramesWantsGL: the window surface on the view, current.
    GLInterface* gl;
    EGLInterface* egl;
    EGLDisplay dpy;
    EGLSurface surface;
    EGLContext context;
    uint32_t expiries;  // timer callbacks so far, every timer's (kept by the applets)
};

// The hooks an applet defines; the base's own do nothing (and want no GL).
extern "C" {
bool FramesWantsGL();
// Inside the start event, once the display (and GL) are up: the applet sets
// its timers here.
void FramesOnStart(FramesApplet* applet);
// A key press; true when handled.
bool FramesOnKey(FramesApplet* applet, uint16_t key);
}

// Helpers.
// A one-shot timer of `ms` with the applet as its data; false when refused.
bool FramesSetTimer(FramesApplet* applet, int32_t ms, TimerCallback callback);
// A rectangle of one colour written into the device bitmap, clipped to it.
void FramesFill(FramesApplet* applet, int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b);
// ASCII text drawn at (x, y) through the display.
void FramesText(FramesApplet* applet, const char* ascii, int x, int y);
// The display's Update.
void FramesUpdate(FramesApplet* applet);
// GL clears the window surface to one colour; the swap.
void FramesClear(FramesApplet* applet, uint8_t r, uint8_t g, uint8_t b);
void FramesSwap(FramesApplet* applet);
// `value` in decimal after `prefix`, into `out` (at least 32 bytes).
void FramesNumber(char* out, const char* prefix, uint32_t value);

#endif
