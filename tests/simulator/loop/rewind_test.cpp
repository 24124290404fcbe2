// Going back in a run of the game: each frame gone back to is the frame as
// it was the first time, in the heap, the module's data and the time.
#include "loop/rewind.h"

#include <gtest/gtest.h>

#include <map>

#include "common/exit_status.h"
#include "loop/simulator.h"
#include "support/simulator/fake_graphics.h"
#include "support/simulator/sim_fixture.h"
#include "support/simulator/state_memory.h"

namespace hsim {
namespace {

using test::FakeGraphics;
using test::GreyBitmap;
using test::LogCapture;
using test::ScriptedFrontEnd;
using Memory = test::StateMemory;

class RewindTest : public ::testing::Test {
protected:
    RewindTest() {
        config.modulePath = TREASURE_SO;
        config.seed = 5;
        config.frames = 100000;
        // Keys held and let go inside the stretches run again.
        for (auto [frame, code] : {std::pair<uint64_t, uint32_t>{95, PF_EVT_KEY_PRESS}, {130, PF_EVT_KEY_RELEASE},
                                   {161, PF_EVT_KEY_PRESS}, {175, PF_EVT_KEY_RELEASE}})
            config.script.steps.push_back({frame, false, {code, PF_KEY_RIGHT, 0}, 0});
    }
    Memory Now(Simulator& sim) {
        std::string why;
        return test::MemoryOf(*sim.CaptureState(&why));
    }
    // Runs to `frame`, keeping what each frame from `from` on left.
    void RunTo(Simulator& sim, uint64_t frame, uint64_t from = 0) {
        while (sim.FramesRun() < frame) {
            ASSERT_TRUE(sim.Step());
            if (sim.FramesRun() >= from && from != 0) first[sim.FramesRun()] = Now(sim);
        }
    }
    RunConfig config;
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
    FakeGraphics graphics{240, 320};
    std::map<uint64_t, Memory> first;
};

TEST_F(RewindTest, EachFrameGoneBackToIsTheFrameAsItWasAndTheRunGoesOnTheSame) {
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    Rewinder rewind(sim, {});
    RunTo(sim, 200, 90);
    EXPECT_EQ(rewind.Oldest(), 31u);
    std::string why;
    ASSERT_TRUE(rewind.GoTo(170, &why)) << why;
    EXPECT_EQ(sim.FramesRun(), 170u);
    EXPECT_TRUE(Now(sim) == first[170]);
    RunTo(sim, 200);
    EXPECT_TRUE(Now(sim) == first[200]);
    // Frame by frame, as a held rewind key goes, across keyframes.
    for (uint64_t frame = 199; frame >= 91; --frame) {
        ASSERT_TRUE(rewind.GoTo(frame, &why)) << frame << ": " << why;
        ASSERT_TRUE(Now(sim) == first[frame]) << "frame " << frame;
    }
    RunTo(sim, 200);
    EXPECT_TRUE(Now(sim) == first[200]);
    EXPECT_EQ(sim.Finish(), kExitOk);
    EXPECT_TRUE(log.Has("leaks: none"));
}

TEST_F(RewindTest, FramesNotBeforeNowOrFurtherBackThanKeptAreRefused) {
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    Rewinder rewind(sim, {});
    std::string why;
    RunTo(sim, 20);
    EXPECT_FALSE(rewind.GoTo(10, &why));
    EXPECT_EQ(why, "frame 10 is further back than the rewind keeps (nothing kept yet)");
    RunTo(sim, 100);
    const struct {
        uint64_t frame;
        const char* why;
    } cases[] = {
        {100, "frame 100 is not before the current frame 100"},
        {150, "frame 150 is not before the current frame 100"},
        {30, "frame 30 is further back than the rewind keeps (the oldest is frame 31)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(rewind.GoTo(c.frame, &why)) << c.frame;
        EXPECT_EQ(why, c.why);
    }
    EXPECT_EQ(sim.FramesRun(), 100u);
    EXPECT_EQ(sim.Finish(), kExitOk);
}

// Past its memory the oldest keyframes go; the newest stay reachable.
TEST_F(RewindTest, TheKeyframesKeptStayWithinTheMemoryGiven) {
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RewindOptions options;
    options.keyframeEvery = 10;
    std::string why;
    const size_t one = sim.CaptureState(&why)->Bytes();
    options.memoryLimit = one * 4 + one / 2;
    Rewinder rewind(sim, options);
    RunTo(sim, 120, 70);
    EXPECT_EQ(rewind.Keyframes(), 4u);
    EXPECT_LE(rewind.Bytes(), options.memoryLimit);
    EXPECT_EQ(rewind.Oldest(), 91u);
    ASSERT_TRUE(rewind.GoTo(95, &why)) << why;
    EXPECT_TRUE(Now(sim) == first[95]);
    EXPECT_FALSE(rewind.GoTo(90, &why));
    EXPECT_EQ(sim.Finish(), kExitOk);
}

}  // namespace
}  // namespace hsim
