// What the event-loop tests share: a scripted front end in virtual time and
// a log captured into memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "loop/clock.h"
#include "loop/simulator.h"
#include "objects/bitmap.h"
#include "support/simulator/log_capture.h"

namespace hsim::test {

// No window; hands out the events queued for a given wait (1-based), and
// says the run is over at `closeAtWait`.
class ScriptedFrontEnd : public FrontEnd {
public:
    bool RealTime() const override { return realTime; }
    bool WaitEvents(int64_t, std::vector<InputEvent>& out) override {
        ++waits;
        if (closeAtWait != 0 && waits >= closeAtWait) return false;
        auto it = inputAtWait.find(waits);
        if (it != inputAtWait.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        return true;
    }
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}

    int waits = 0;
    int closeAtWait = 0;
    bool realTime = false;  // what RealTime says; the clock is the test's either way
    std::map<int, std::vector<InputEvent>> inputAtWait;
};

// A resource loader whose every texture is a small grey bitmap, so the
// game's start-up takes its normal path without its resource file.
inline Bitmap* GreyBitmap(const char*, uint16_t, uint32_t type) {
    if (type != PF_RESTYPE_BITMAP) return nullptr;
    Bitmap* bitmap = CreateBitmap(8, 8);
    for (int y = 0; y < 8; ++y) std::fill_n(BitmapRow(bitmap, y), 24, 0x80);
    return bitmap;
}

}  // namespace hsim::test
