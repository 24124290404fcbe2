// Going back in a run of the game: each frame gone back to is the frame as
// it was the first time, in the heap, the module's data and the time; and
// in a run of two timers on a late clock, with the timer each frame was.
#include "loop/rewind.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The window's clock as two timers meet it: each expiry comes late, by a
// lateness that changes from one to the next, so which timer a frame is
// differs from what exact time would choose.
class LateClock final : public Clock {
public:
    int64_t NowUs() const override { return nowUs_; }
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override {
        if (!frontEnd.WaitEvents(0, input)) return WaitResult::kClosed;
        if (!dueUs) return WaitResult::kIdle;
        static constexpr int64_t kLateUs[] = {0, 21000, 4000, 38000, 9000, 52000, 1000};
        nowUs_ = std::max(nowUs_, *dueUs + kLateUs[waits_++ % std::size(kLateUs)]);
        return WaitResult::kDue;
    }
    bool SetNowUs(int64_t nowUs) override {
        nowUs_ = nowUs;
        return true;
    }

private:
    int64_t nowUs_ = 0;
    size_t waits_ = 0;
};

// What a frame of the two timers left that the applet can tell: its memory,
// the timers it has pending (by request, whenever they are due) and the
// requests it has made.
struct TimersFrame {
    std::vector<uint8_t> heap;
    std::vector<std::vector<uint8_t>> module;
    std::vector<uint64_t> pending;
    uint64_t requests = 0;
    bool operator==(const TimersFrame&) const = default;
};

TimersFrame TimersFrameOf(Simulator& sim) {
    std::string why;
    const Memory memory = test::MemoryOf(*sim.CaptureState(&why));
    const TimerQueue::Image timers = sim.timers().Capture();
    TimersFrame frame{memory.heap, memory.module, {}, timers.nextSequence};
    for (const Timer& timer : timers.pending) frame.pending.push_back(timer.sequence);
    std::sort(frame.pending.begin(), frame.pending.end());
    return frame;
}

// The clock chose among the two pending timers the first time; a frame run
// again after a rewind takes the same timer, whatever time it is run at, so
// the frame gone back to, and the run on from it, are the run's own.
TEST(RewindTimersTest, FramesRunAgainTakeTheTimersTheClockChoseTheFirstTime) {
    RunConfig config;
    config.modulePath = TWO_TIMERS_SO;
    config.seed = 1;
    config.frames = 100000;
    std::map<uint64_t, uint64_t> chosen;  // frame: the request told
    config.timerChosen = [&chosen](uint64_t frame, uint64_t request) { chosen[frame] = request; };
    LogCapture log;
    LateClock clock;
    ScriptedFrontEnd frontEnd;
    frontEnd.realTime = true;
    FakeGraphics graphics{240, 320};
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    Rewinder rewind(sim, {.keyframeEvery = 10});
    // The frames to `to` on the late clock, each one's end kept.
    std::map<uint64_t, TimersFrame> first;
    auto runOn = [&](uint64_t to) {
        while (sim.FramesRun() < to) {
            if (!sim.Step()) return false;
            first[sim.FramesRun()] = TimersFrameOf(sim);
        }
        return true;
    };
    ASSERT_TRUE(runOn(80));
    std::map<uint64_t, uint64_t> told = chosen;
    ASSERT_EQ(told.size(), 80u);  // both timers are always pending
    std::string why;
    // Back frame by frame, as the held key goes, across keyframes; each
    // frame gone back to tells its timer again.
    for (uint64_t frame = 79; frame >= 11; --frame) {
        ASSERT_TRUE(rewind.GoTo(frame, &why)) << frame << ": " << why;
        ASSERT_TRUE(TimersFrameOf(sim) == first[frame]) << "frame " << frame;
        ASSERT_EQ(chosen[frame], told.at(frame)) << "frame " << frame;
    }
    // On from there, the clock choosing anew; then a jump back over a
    // whole stretch of those frames.
    ASSERT_TRUE(runOn(80));
    told = chosen;
    ASSERT_TRUE(rewind.GoTo(45, &why)) << why;
    EXPECT_TRUE(TimersFrameOf(sim) == first[45]);
    EXPECT_EQ(chosen[45], told.at(45));
    EXPECT_EQ(sim.Finish(), kExitOk);
    EXPECT_TRUE(log.Has("leaks: none"));
}

}  // namespace
}  // namespace hsim
