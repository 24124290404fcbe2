// A 2D applet: it writes its pixels into the device bitmap and shows them
// with the display's Update alone, never GL. Each frame (a 30 ms timer) but
// every 4th paints the whole screen (dark blue, the square, a marker whose
// colour is the frame's number), writes "frame N" and updates; every 4th
// frame writes a magenta stripe and shows nothing. Right and Left move the
// square 16 pixels from the key's handler, which repaints the square alone
// and updates: the frame's text stays in the bitmap.
#include "../frames_applet.h"

namespace {

constexpr int kSide = 20, kTop = 100, kStep = 16;
int gX = 40;
uint32_t gFrame = 0;

void Square(FramesApplet* a, bool on) {
    if (on)
        FramesFill(a, gX, kTop, kSide, kSide, 255, 200, 0);
    else
        FramesFill(a, gX, kTop, kSide, kSide, 0, 0, 96);
}

void Paint(FramesApplet* a) {
    FramesFill(a, 0, 0, a->view->width, a->view->height, 0, 0, 96);
    Square(a, true);
    // The marker: red is the frame's number.
    FramesFill(a, 0, a->view->height - 10, 10, 10, static_cast<uint8_t>(gFrame), 255, 0);
}

void OnTimer(void* data) {
    auto* a = static_cast<FramesApplet*>(data);
    ++a->expiries;
    ++gFrame;
    if (gFrame % 4 == 0) {
        FramesFill(a, 0, 200, a->view->width, 10, 255, 0, 255);  // never shown
    } else {
        Paint(a);
        char text[32];
        FramesNumber(text, "frame ", gFrame);
        FramesText(a, text, 5, 5);
        FramesUpdate(a);
    }
    FramesSetTimer(a, 30, OnTimer);
}

}  // namespace

extern "C" void FramesOnStart(FramesApplet* a) {
    Paint(a);
    FramesUpdate(a);
    FramesSetTimer(a, 30, OnTimer);
}

extern "C" bool FramesOnKey(FramesApplet* a, uint16_t key) {
    if (key != PF_KEY_RIGHT && key != PF_KEY_LEFT) return false;
    Square(a, false);
    gX += key == PF_KEY_RIGHT ? kStep : -kStep;
    Square(a, true);
    FramesUpdate(a);
    return true;
}
