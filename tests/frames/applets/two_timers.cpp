// Two timers, each expiry a frame: A every 30 ms clears GL to the colour of
// the expiry's number and swaps; B every 47 ms clears to magenta and does not
// swap, so its frame shows A's last picture. Each says which it was.
#include "../frames_applet.h"

namespace {

void OnA(void* data) {
    auto* a = static_cast<FramesApplet*>(data);
    const uint32_t n = ++a->expiries;
    FramesClear(a, static_cast<uint8_t>(n * 9), static_cast<uint8_t>(255 - n * 9), 64);
    FramesSwap(a);
    a->util->debugPrint("timer A %u", n);
    FramesSetTimer(a, 30, OnA);
}

void OnB(void* data) {
    auto* a = static_cast<FramesApplet*>(data);
    const uint32_t n = ++a->expiries;
    FramesClear(a, 255, 0, 255);  // drawn, never swapped
    a->util->debugPrint("timer B %u", n);
    FramesSetTimer(a, 47, OnB);
}

}  // namespace

extern "C" bool FramesWantsGL() { return true; }

extern "C" void FramesOnStart(FramesApplet* a) {
    FramesSetTimer(a, 30, OnA);
    FramesSetTimer(a, 47, OnB);
}
