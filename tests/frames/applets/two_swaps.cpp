// Two swaps a frame: the text first, then red swapped, then the frame's own
// colour swapped. The frame is the second swap's picture, the text on top.
#include "../frames_applet.h"

namespace {

void OnTimer(void* data) {
    auto* a = static_cast<FramesApplet*>(data);
    const uint32_t n = ++a->expiries;
    FramesText(a, "two swaps", 5, 5);
    FramesUpdate(a);
    FramesClear(a, 200, 0, 0);
    FramesSwap(a);
    FramesClear(a, static_cast<uint8_t>(n * 11), 90, static_cast<uint8_t>(255 - n * 11));
    FramesSwap(a);
    FramesSetTimer(a, 30, OnTimer);
}

}  // namespace

extern "C" bool FramesWantsGL() { return true; }

extern "C" void FramesOnStart(FramesApplet* a) { FramesSetTimer(a, 30, OnTimer); }
