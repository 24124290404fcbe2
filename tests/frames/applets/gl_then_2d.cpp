// A 3D applet that shows a 2D screen every other frame: odd frames clear GL
// to green and swap; even frames write purple into the device bitmap, a
// white block at its centre, the text "2D" and update, with no swap.
#include "../frames_applet.h"

namespace {

void OnTimer(void* data) {
    auto* a = static_cast<FramesApplet*>(data);
    const uint32_t n = ++a->expiries;
    if (n % 2 == 1) {
        FramesClear(a, 0, 128, 0);
        FramesSwap(a);
    } else {
        FramesFill(a, 0, 0, a->view->width, a->view->height, 128, 0, 128);
        FramesFill(a, a->view->width / 2 - 10, a->view->height / 2 - 10, 20, 20, 255, 255, 255);
        FramesText(a, "2D", 5, 5);
        FramesUpdate(a);
    }
    FramesSetTimer(a, 30, OnTimer);
}

}  // namespace

extern "C" bool FramesWantsGL() { return true; }

extern "C" void FramesOnStart(FramesApplet* a) { FramesSetTimer(a, 30, OnTimer); }
