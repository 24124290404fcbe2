// The game's state taken between frames and put back: the run goes on as it
// did from that frame, byte for byte in its heap and its module's data.
#include "loop/applet_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/exit_status.h"
#include "loop/simulator.h"
#include "objects/bitmap.h"
#include "support/simulator/fake_graphics.h"
#include "support/simulator/sim_fixture.h"
#include "support/simulator/state_memory.h"

namespace hsim {
namespace {

using test::FakeGraphics;
using test::LogCapture;
using test::GreyBitmap;
using test::ScriptedFrontEnd;
using Memory = test::StateMemory;
using test::MemoryOf;


class AppletStateTest : public ::testing::Test {
protected:
    RunConfig Config() {
        RunConfig config;
        config.modulePath = TREASURE_SO;
        config.seed = 11;
        config.frames = 10000;  // past the script, which would end the run at its last step
        // The craft is steered, so the game's state moves with the script.
        for (auto [frame, code] : {std::pair<uint64_t, uint32_t>{110, PF_EVT_KEY_PRESS}, {160, PF_EVT_KEY_RELEASE}})
            config.script.steps.push_back({frame, false, {code, PF_KEY_LEFT, 0}, 0});
        return config;
    }
    static void RunTo(Simulator& sim, uint64_t frame) {
        while (sim.FramesRun() < frame) ASSERT_TRUE(sim.Step());
    }
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
    FakeGraphics graphics{240, 320};
};

TEST_F(AppletStateTest, PutBackAtFrame100TheRunToFrame200IsTheSame) {
    Simulator sim(Config(), clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 100);
    std::string why;
    const std::optional<AppletState> at100 = sim.CaptureState(&why);
    ASSERT_TRUE(at100) << why;
    EXPECT_GT(at100->Bytes(), 0u);
    const int64_t timeAt100 = clock.NowUs();
    RunTo(sim, 200);
    const Memory first = MemoryOf(*sim.CaptureState(&why));
    EXPECT_NE(first, MemoryOf(*at100)) << "the game's state did not move: the test shows nothing";

    ASSERT_TRUE(sim.RestoreState(*at100, &why)) << why;
    EXPECT_EQ(sim.FramesRun(), 100u);
    EXPECT_EQ(clock.NowUs(), timeAt100);
    RunTo(sim, 200);
    const Memory second = MemoryOf(*sim.CaptureState(&why));
    EXPECT_TRUE(first == second) << "heap " << (first.heap == second.heap) << ", module "
                                 << (first.module == second.module) << ", time "
                                 << first.nowUs << " and " << second.nowUs;
    EXPECT_EQ(sim.Finish(), kExitOk);
    EXPECT_TRUE(log.Has("leaks: none"));
}

// A state can be put back again and again, and after a later one too.
TEST_F(AppletStateTest, TheSameStatePutBackTwiceGoesTheSameWayTwice) {
    Simulator sim(Config(), clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 150);
    std::string why;
    const AppletState at150 = *sim.CaptureState(&why);
    std::vector<Memory> ends;
    for (int round = 0; round < 3; ++round) {
        RunTo(sim, 180);
        ends.push_back(MemoryOf(*sim.CaptureState(&why)));
        ASSERT_TRUE(sim.RestoreState(at150, &why)) << why;
    }
    EXPECT_TRUE(ends[0] == ends[1] && ends[1] == ends[2]);
    EXPECT_EQ(sim.Finish(), kExitOk);
}

// Input that came after a frame and before the state was taken (a key let
// go just before F7) is in the state. Put back, it is told again before the
// next frame, once the run goes on (after the recording is cut back to the
// state's frame), and the life's history holds it once: a recording or a
// reload has the events the state has seen.
TEST_F(AppletStateTest, InputTakenInBeforeTheStateIsToldAgainWhenItIsPutBack) {
    RunConfig config = Config();
    std::vector<DeliveredEvent> told;
    config.eventDelivered = [&told](uint64_t frame, const InputEvent& event) { told.push_back({frame, event}); };
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 50);
    const std::vector<InputEvent> keys = {{PF_EVT_KEY_PRESS, PF_KEY_RIGHT, 0}, {PF_EVT_KEY_RELEASE, PF_KEY_RIGHT, 0}};
    frontEnd.inputAtWait[frontEnd.waits + 1] = keys;
    ASSERT_TRUE(sim.Step());
    ASSERT_EQ(sim.FramesRun(), 50u);  // the keys came, no frame
    std::string why;
    const AppletState at50 = *sim.CaptureState(&why);
    RunTo(sim, 60);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sim.RestoreState(at50, &why)) << why;
        told.clear();
        RunTo(sim, 51);
        ASSERT_EQ(told.size(), keys.size()) << "round " << round;
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(told[i].frame, 51u);
            EXPECT_EQ(told[i].event.code, keys[i].code);
            EXPECT_EQ(told[i].event.param1, keys[i].param1);
        }
        const auto before51 = std::count_if(sim.Delivered().begin(), sim.Delivered().end(),
                                            [](const DeliveredEvent& d) { return d.frame == 51; });
        EXPECT_EQ(before51, 2) << "round " << round;
    }
    EXPECT_EQ(sim.Finish(), kExitOk);
}

TEST_F(AppletStateTest, WithoutAnAppletThereIsNoStateToTakeOrPutBack) {
    Simulator sim(Config(), clock, frontEnd, &graphics, GreyBitmap);
    std::string why;
    EXPECT_FALSE(sim.CaptureState(&why));
    EXPECT_EQ(why, "there is no running applet to take the state of");
    ASSERT_TRUE(sim.Start());
    const AppletState state = *sim.CaptureState(&why);
    sim.Finish();
    EXPECT_FALSE(sim.RestoreState(state, &why));
    EXPECT_EQ(why, "there is no running applet to put the state back into");
}

}  // namespace
}  // namespace hsim
