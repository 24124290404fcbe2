// Pause and frame advance as the loop's clock sees them, driven by a front
// end that changes its mind at given waits; no display needed.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "frontends/pausable_clock.h"

namespace hsim {
namespace {

class PausingFrontEnd : public FrontEnd {
public:
    bool RealTime() const override { return true; }
    bool WaitEvents(int64_t, std::vector<InputEvent>& out) override {
        ++waits;
        if (auto it = atWait.find(waits); it != atWait.end()) it->second(out);
        return true;
    }
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}
    bool Paused() const override { return paused; }
    bool TakeFrameAdvance() override {
        if (advances == 0) return false;
        --advances;
        return true;
    }

    bool paused = false;
    int advances = 0;
    int waits = 0;
    std::map<int, std::function<void(std::vector<InputEvent>&)>> atWait;
};

TEST(PausableClockTest, HoldsTheTimerAndTheTimeUntilResumed) {
    PausingFrontEnd frontEnd;
    PausableClock clock(std::make_unique<VirtualClock>());
    std::vector<InputEvent> input;
    ASSERT_EQ(clock.Wait(33'000, frontEnd, input), WaitResult::kDue);
    EXPECT_EQ(clock.NowUs(), 33'000);

    frontEnd.paused = true;
    frontEnd.atWait[frontEnd.waits + 4] = [&](std::vector<InputEvent>&) { frontEnd.paused = false; };
    ASSERT_EQ(clock.Wait(66'000, frontEnd, input), WaitResult::kDue);
    // Four slices held, the time standing still; then the wait for the
    // timer's 33 ms.
    EXPECT_EQ(frontEnd.waits, 6);
    EXPECT_EQ(clock.NowUs(), 66'000);
    ASSERT_EQ(clock.Wait(99'000, frontEnd, input), WaitResult::kDue);
    EXPECT_EQ(clock.NowUs(), 99'000);
}

TEST(PausableClockTest, APauseDuringTheWaitHoldsThatFrame) {
    PausingFrontEnd frontEnd;
    PausableClock clock(std::make_unique<VirtualClock>());
    std::vector<InputEvent> input;
    frontEnd.atWait[1] = [&](std::vector<InputEvent>&) { frontEnd.paused = true; };
    frontEnd.atWait[3] = [&](std::vector<InputEvent>&) { frontEnd.advances = 1; };
    ASSERT_EQ(clock.Wait(33'000, frontEnd, input), WaitResult::kDue);
    EXPECT_EQ(frontEnd.waits, 3);  // it came only with the advance
    EXPECT_EQ(frontEnd.advances, 0);
    EXPECT_EQ(clock.NowUs(), 33'000);
}

TEST(PausableClockTest, EachAdvanceRunsOneFrame) {
    PausingFrontEnd frontEnd;
    frontEnd.paused = true;
    PausableClock clock(std::make_unique<VirtualClock>());
    std::vector<InputEvent> input;
    frontEnd.atWait[2] = [&](std::vector<InputEvent>&) { frontEnd.advances = 2; };
    ASSERT_EQ(clock.Wait(33'000, frontEnd, input), WaitResult::kDue);
    EXPECT_EQ(frontEnd.waits, 2);
    EXPECT_EQ(clock.NowUs(), 33'000);  // the run's time is the frame's
    ASSERT_EQ(clock.Wait(66'000, frontEnd, input), WaitResult::kDue);  // the second advance, with no wait
    EXPECT_EQ(frontEnd.waits, 2);
    EXPECT_EQ(clock.NowUs(), 66'000);

    // No advance left: held until resumed.
    frontEnd.atWait[10] = [&](std::vector<InputEvent>&) { frontEnd.paused = false; };
    ASSERT_EQ(clock.Wait(99'000, frontEnd, input), WaitResult::kDue);
    EXPECT_EQ(frontEnd.waits, 11);
    EXPECT_EQ(clock.NowUs(), 99'000);
}

TEST(PausableClockTest, InputStillArrivesWhilePaused) {
    PausingFrontEnd frontEnd;
    frontEnd.paused = true;
    PausableClock clock(std::make_unique<VirtualClock>());
    std::vector<InputEvent> input;
    frontEnd.atWait[3] = [](std::vector<InputEvent>& out) { out.push_back({0x101, 0xE031, 0}); };
    ASSERT_EQ(clock.Wait(33'000, frontEnd, input), WaitResult::kInput);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].param1, 0xE031u);
    EXPECT_EQ(clock.NowUs(), 0);
    // An advance asked for with no timer pending waits for one.
    frontEnd.advances = 1;
    frontEnd.atWait[4] = [](std::vector<InputEvent>& out) { out.push_back({0x102, 0xE031, 0}); };
    EXPECT_EQ(clock.Wait(std::nullopt, frontEnd, input), WaitResult::kInput);
    EXPECT_EQ(frontEnd.advances, 1);
}

}  // namespace
}  // namespace hsim
