// The demo keeps what the README says of it: played by the game's own code
// with its seed and script, the boat collects at least ten treasures, is
// caught no sooner than thirty seconds in, and the run ends while it is
// still going under.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "applet_harness.h"
#include "game/player.h"
#include "game/treasure.h"
#include "inputs/input_script.h"

namespace faults {
namespace {

TEST(Demo, TenTreasuresThirtySecondsAndTheBoatStillGoingUnderAtTheEnd) {
    std::ifstream seedFile(SOURCE_DIR "/assets/demo.seed");
    uint32_t seed = 0;
    ASSERT_TRUE(seedFile >> seed);
    hsim::InputScript script;
    std::string error;
    ASSERT_TRUE(hsim::LoadInputScript(SOURCE_DIR "/assets/demo.script", &script, &error)) << error;
    const std::optional<uint64_t> last = script.LastFrame();
    ASSERT_TRUE(last);

    AppletHarness applet(seed);
    ASSERT_TRUE(applet.Start());
    size_t next = 0;
    uint64_t caughtAt = 0;
    int64_t caughtUs = 0;
    int32_t treasuresAtCatch = 0;
    for (uint64_t frame = 1; frame <= *last; ++frame) {
        for (; next < script.steps.size() && script.steps[next].frame == frame; ++next)
            if (!script.steps[next].end) applet.Event(script.steps[next].event.code, script.steps[next].event.param1);
        ASSERT_TRUE(applet.Frame()) << "frame " << frame;
        if (!caughtAt && applet.game().mPlayer->mSunk) {
            caughtAt = frame;
            caughtUs = applet.NowUs();
            treasuresAtCatch = applet.game().mTreasure->mCount;
        }
    }
    ASSERT_NE(caughtAt, 0u) << "the demo ends before the catch";
    EXPECT_GE(treasuresAtCatch, 10);
    EXPECT_GE(caughtUs, 30'000'000) << "caught at frame " << caughtAt;
    // A sunk boat falls 0.1 a frame: in the last frame it has begun to go
    // under and is still near the surface.
    EXPECT_GE(*last - caughtAt, 5u);
    EXPECT_LE(*last - caughtAt, 30u);
    EXPECT_TRUE(applet.Finish());
}

}  // namespace
}  // namespace faults
