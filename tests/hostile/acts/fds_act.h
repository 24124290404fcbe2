// The acts on hsim's descriptors and working folder draw a picture a frame
// over Mesa, so that every output has frames to hold; each act defines
// FdsOnLoad and FdsOnFrame (called before the frame is drawn).
#ifndef TESTS_HOSTILE_ACTS_FDS_ACT_H
#define TESTS_HOSTILE_ACTS_FDS_ACT_H

#include "../hostile_gl.h"

void FdsOnLoad();
void FdsOnFrame(uint32_t frame);

namespace {
HostileGL gFdsGL;
}  // namespace

extern "C" void HostileOnLoad(Hostile*) { FdsOnLoad(); }

extern "C" void HostileOnStart(Hostile* applet) { gFdsGL.BringUp(applet->shell); }

extern "C" void HostileOnFrame(Hostile* applet) {
    FdsOnFrame(applet->frame);
    gFdsGL.Frame(applet->frame);
}

extern "C" void HostileOnRelease(Hostile*) { gFdsGL.TearDown(); }

#endif
