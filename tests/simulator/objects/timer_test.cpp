/*
 * Checks how the simulator keeps time: the queue of pending timers, the virtual and the real clock
 * that wait for a due time, and the shell calls that request timers. The queue tests pass in times
 * by hand, in microseconds. The clock tests call Wait with a front end that sleeps for real, so
 * time wrongly spent or saved shows up on the wall clock. The shell tests join a queue and a
 * virtual clock: a delay in milliseconds is added to the clock's present time and lands in the
 * queue, where the test pops it and looks at due time, data and owner.
 */
#include "objects/timer_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "loop/clock.h"
#include "objects/shell.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

void CallbackA(void*) {}
void CallbackB(void*) {}

// Only the addresses matter: together with the callback they tell one timer from another. The
// values are never read.
int tagA = 0, tagB = 0;

TEST(TimerQueue, EarliestDueFiresFirstAndTiesGoInRequestOrder) {
    TimerQueue q;
    q.Set(300, CallbackA, &tagA, 1);
    q.Set(100, CallbackA, &tagB, 1);
    q.Set(200, CallbackB, &tagA, 1);
    q.Set(100, CallbackB, &tagB, 1);  // same time as the second, asked later
    EXPECT_EQ(q.NextDue(), 100);
    // PopDue hands out one timer a call, and 1000 is later than all of them, so the loop drains
    // the queue in firing order: the two due at 100 as they were requested, then 200, then 300.
    std::vector<std::pair<TimerCallback, void*>> order;
    while (auto t = q.PopDue(1000)) order.emplace_back(t->callback, t->data);
    const std::vector<std::pair<TimerCallback, void*>> expected = {
        {CallbackA, &tagB}, {CallbackB, &tagB}, {CallbackB, &tagA}, {CallbackA, &tagA}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(q.NextDue());
}

TEST(TimerQueue, NothingFiresBeforeItIsDue) {
    TimerQueue q;
    q.Set(500, CallbackA, &tagA, 1);
    // The due time itself counts as due: 499 is too early for a timer at 500, and 500 is enough.
    EXPECT_FALSE(q.PopDue(499));
    EXPECT_TRUE(q.PopDue(500));
}

TEST(TimerQueue, SameCallbackAndDataReplacesThePendingTimer) {
    TimerQueue q;
    q.Set(100, CallbackA, &tagA, 1);
    q.Set(400, CallbackA, &tagA, 1);  // replaces: later, not twice
    q.Set(200, CallbackA, &tagB, 1);  // other data: a timer of its own
    q.Set(250, CallbackB, &tagA, 1);  // other callback: a timer of its own
    // Four requests leave three timers, and the time 100 never comes out below, because the second
    // request moved that timer to 400.
    EXPECT_EQ(q.Pending(), 3u);
    EXPECT_EQ(q.PopDue(1000)->dueUs, 200);
    EXPECT_EQ(q.PopDue(1000)->dueUs, 250);
    EXPECT_EQ(q.PopDue(1000)->dueUs, 400);
    EXPECT_FALSE(q.PopDue(1000));
}

TEST(TimerQueue, DroppingAnOwnerRemovesOnlyItsTimers) {
    TimerQueue q;
    q.Set(100, CallbackA, &tagA, 1);
    q.Set(50, CallbackB, &tagA, 2);
    q.Set(150, CallbackB, &tagB, 1);
    // Takes out the timers at 100 and 150 and leaves the one at 50, which belongs to owner 2.
    q.DropOwner(1);
    ASSERT_EQ(q.Pending(), 1u);
    // A dropped or fired timer's callback and data make a new timer again.
    q.Set(120, CallbackA, &tagA, 3);
    EXPECT_EQ(q.PopDue(1000)->owner, 2u);
    // The timer with this callback and data has just fired, so this is a new one, due at 60 and
    // ahead of the one at 120. Owner 4 therefore comes out before owner 3.
    q.Set(60, CallbackB, &tagA, 4);
    EXPECT_EQ(q.Pending(), 2u);
    EXPECT_EQ(q.PopDue(1000)->owner, 4u);
    EXPECT_EQ(q.PopDue(1000)->owner, 3u);
    EXPECT_FALSE(q.PopDue(1000));
}

// A front end with no input that sleeps for the time it is given.
class SleepingFrontEnd : public FrontEnd {
public:
    bool RealTime() const override { return true; }
    // Returns false once closed is set, which tells the clock that the front end is gone. When
    // input is due it is delivered without sleeping.
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override {
        ++waits;
        if (inputAfterWaits != 0 && waits == inputAfterWaits) {
            out.push_back({PF_EVT_KEY_PRESS, PF_KEY_UP, 0});
            return true;
        }
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return !closed;
    }
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}
    int waits = 0;
    // Which call to WaitEvents, counted from 1, delivers a key press; 0 means none does.
    int inputAfterWaits = 0;
    bool closed = false;
};

// Put back, the queue fires what it held in the same order, and a request
// for a pending timer still replaces it rather than adding one.
TEST(TimerQueue, ARestoredQueueFiresAsTheCapturedOneWould) {
    TimerQueue q;
    int tagC = 0;
    q.Set(200, CallbackA, &tagA, 1);
    q.Set(100, CallbackB, &tagB, 1);
    q.Set(200, CallbackA, &tagC, 2);
    // Must be a copy of its own: the queue is changed in two ways before it is put back, losing
    // the timer at 100 and gaining one at 50, and neither change may survive Restore.
    const TimerQueue::Image image = q.Capture();
    q.PopDue(1000);
    q.Set(50, CallbackB, &tagC, 1);
    q.Restore(image);
    ASSERT_EQ(q.Pending(), 3u);
    // Moves tagB from 100 to 150, still ahead of the two at 200. Those two must keep their request
    // order, tagA before tagC, across the restore.
    q.Set(150, CallbackB, &tagB, 1);  // replaces the one at 100
    EXPECT_EQ(q.Pending(), 3u);
    std::vector<void*> fired;
    while (auto t = q.PopDue(1000)) fired.push_back(t->data);
    EXPECT_EQ(fired, (std::vector<void*>{&tagB, &tagA, &tagC}));
}

TEST(VirtualClock, JumpsToTheDueTimeAtOnceAndNeverGoesBack) {
    VirtualClock clock;
    SleepingFrontEnd fe;
    std::vector<InputEvent> input;
    const auto wallStart = std::chrono::steady_clock::now();
    // The front end would really sleep for any timeout it is handed, so the 50 ms limit shows that
    // the hour is skipped and not waited for.
    EXPECT_EQ(clock.Wait(3'600'000'000LL, fe, input), WaitResult::kDue);  // an hour
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::milliseconds(50));
    EXPECT_EQ(clock.NowUs(), 3'600'000'000LL);
    // A due time already past is reported as due at once, and the clock stays where it was instead
    // of being set back to 10.
    EXPECT_EQ(clock.Wait(10, fe, input), WaitResult::kDue);
    EXPECT_EQ(clock.NowUs(), 3'600'000'000LL);
    // No due time means that no timer is pending, so there is nothing to jump to.
    EXPECT_EQ(clock.Wait(std::nullopt, fe, input), WaitResult::kIdle);
    fe.closed = true;
    // The time 100 is long past, yet closing wins over a timer that is due.
    EXPECT_EQ(clock.Wait(100, fe, input), WaitResult::kClosed);
}

// std::clock counts processor time, not elapsed time, so a sleeping thread adds next to nothing to
// it.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

TEST(RealClock, FiresWithinAMillisecondAndSleepsMeanwhile) {
    RealClock clock;
    SleepingFrontEnd fe;
    std::vector<InputEvent> input;
    std::vector<int64_t> lateness;
    int64_t totalDelayUs = 0;
    const double cpuBefore = CpuSeconds();
    // Several delays are not whole milliseconds, and one is below a millisecond, while WaitEvents
    // takes only whole ones. The clock has to cover the remainder itself without waking early or a
    // millisecond late.
    for (int64_t delayUs : {2'500, 40'700, 900, 7'300, 15'050, 3'000, 10'000}) {
        // Measured afresh each round, so that one late wake-up does not carry over into the next.
        const int64_t due = clock.NowUs() + delayUs;
        ASSERT_EQ(clock.Wait(due, fe, input), WaitResult::kDue);
        lateness.push_back(clock.NowUs() - due);
        // The delays add up to 79,450 microseconds, so the limit below is about 0.04 seconds of
        // processor time.
        totalDelayUs += delayUs;
    }
    std::sort(lateness.begin(), lateness.end());
    // After sorting this is the smallest lateness, so no wait at all ended before its due time.
    EXPECT_GE(lateness.front(), 0);
    // The median: a loaded machine may wake any one sleeper late.
    EXPECT_LT(lateness[lateness.size() / 2], 1000);
    // Spinning would burn about the whole delay in CPU time.
    EXPECT_LT(CpuSeconds() - cpuBefore, totalDelayUs / 1e6 / 2);
}

TEST(RealClock, InputEndsTheWaitEarly) {
    RealClock clock;
    SleepingFrontEnd fe;
    // The front end sleeps out the whole timeout of the first call, so the clock cannot hand it
    // all five seconds at once if input on the second call is to arrive before the due time.
    fe.inputAfterWaits = 2;
    std::vector<InputEvent> input;
    const int64_t due = clock.NowUs() + 5'000'000;
    EXPECT_EQ(clock.Wait(due, fe, input), WaitResult::kInput);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_LT(clock.NowUs(), due);
}

TEST(RealClock, SpeedScalesTheRunsTimeAgainstTheWallClock) {
    for (const double speed : {4.0, 0.5}) {
        RealClock clock(speed);
        SleepingFrontEnd fe;
        std::vector<InputEvent> input;
        const auto wallStart = std::chrono::steady_clock::now();
        const int64_t due = clock.NowUs() + 40'000;
        ASSERT_EQ(clock.Wait(due, fe, input), WaitResult::kDue);
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        EXPECT_GE(clock.NowUs(), due);
        // The due time is 40 ms of the run's time: 10 ms of wall time at speed 4 and 80 ms at 0.5.
        // The limits are then 9 to 40 ms and 79 to 110 ms.
        EXPECT_GE(wallMs, 40.0 / speed - 1) << speed;
        EXPECT_LT(wallMs, 40.0 / speed + 30) << speed;
    }
}

// A shell over a timer queue and a virtual clock of its own, the log captured.
class ShellTimers : public testing::Test {
protected:
    test::LogCapture log;
    TimerQueue timers;
    VirtualClock clock;
    // Declared after the queue and the clock it works on, so it is built after them and destroyed
    // before them.
    ShellHost host{{}, timers, clock, nullptr, nullptr};
    Shell* shell = host.shell();
};

TEST_F(ShellTimers, RequestsAreDueTheirDelayFromNowAndBelongToTheOwner) {
    clock.Advance(5'000);
    host.SetTimerOwner(7);
    // 33 ms from a clock at 5,000 microseconds gives 38,000. It is requested first but pops
    // second, because the negative delay below is taken as 0 and is due at 5,000.
    EXPECT_EQ(shell->ops->SetTimer(shell, 33, CallbackA, &tagA), 0);
    EXPECT_EQ(shell->ops->SetTimer(shell, -4, CallbackB, &tagA), 0);  // a negative delay is due now
    // A request without a callback is refused and must leave nothing in the queue.
    EXPECT_NE(shell->ops->SetTimer(shell, 10, nullptr, &tagA), 0);
    auto first = timers.PopDue(1'000'000);
    auto second = timers.PopDue(1'000'000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->dueUs, 5'000);
    EXPECT_EQ(second->dueUs, 38'000);
    EXPECT_EQ(second->owner, 7u);
}

TEST_F(ShellTimers, AnInjectedFailureRefusesOnlyThatRequest) {
    // Requests are counted from 1, so the second of the three below is refused and the third goes
    // through again.
    host.SetTimerFailAt(2);
    EXPECT_EQ(shell->ops->SetTimer(shell, 1, CallbackA, &tagA), 0);
    EXPECT_NE(shell->ops->SetTimer(shell, 1, CallbackA, &tagB), 0);
    EXPECT_EQ(shell->ops->SetTimer(shell, 1, CallbackB, &tagB), 0);
    EXPECT_EQ(timers.Pending(), 2u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"shell: timer request #2 refused (fault injection)"});
}

// Timers that never fire must not grow the queue for good: past the cap a
// new request is refused, said once, while a pending timer can still be
// moved and fired ones make room again.
TEST_F(ShellTimers, PastTheCapNewRequestsAreRefusedOnceSaidAndReplacementsStillTaken) {
    // Each tag's address makes its request a timer of its own instead of a replacement. The two
    // spare tags are for the requests past the cap.
    std::vector<int> tags(TimerQueue::kMaxPending + 2);
    for (size_t i = 0; i < TimerQueue::kMaxPending; ++i)
        ASSERT_EQ(shell->ops->SetTimer(shell, 1000 + static_cast<int32_t>(i), CallbackA, &tags[i]), 0) << i;
    EXPECT_NE(shell->ops->SetTimer(shell, 1, CallbackA, &tags[TimerQueue::kMaxPending]), 0);
    EXPECT_NE(shell->ops->SetTimer(shell, 1, CallbackA, &tags[TimerQueue::kMaxPending + 1]), 0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"shell: 1024 timers are pending; further timer requests are refused"});
    // Moving a pending one to the front is a replacement, not a new timer.
    EXPECT_EQ(shell->ops->SetTimer(shell, 0, CallbackA, &tags[500]), 0);
    EXPECT_EQ(timers.Pending(), TimerQueue::kMaxPending);
    // The others are due from 1,000,000 microseconds on, so tags[0] is due at this time too. The
    // moved timer, due at 0, must come first.
    auto first = timers.PopDue(1'000'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, &tags[500]);
    // The pop has freed one place, so a tag refused above is now accepted.
    EXPECT_EQ(shell->ops->SetTimer(shell, 1, CallbackA, &tags[TimerQueue::kMaxPending]), 0);
}

TEST(Shell, DeviceInfoWritesTheScreenSizeAndNothingElse) {
    TimerQueue timers;
    VirtualClock clock;
    ShellHost host({176, 208}, timers, clock, nullptr, nullptr);
    DeviceInfo info;
    // Fills the struct with a known pattern, so that a field the call was not meant to write can
    // be seen to keep its bytes. The size is set afterwards, as the caller's part of the call.
    std::memset(&info, 0x5A, sizeof info);
    info.size = sizeof info;
    host.shell()->ops->GetDeviceInfo(host.shell(), &info);
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 208);
    EXPECT_EQ(info.size, 64);
    EXPECT_EQ(info.reserved0[0], 0x5A);
}

TEST(Shell, CreateInstanceWithoutGraphicsOrOfAnUnknownClassFails) {
    TimerQueue timers;
    VirtualClock clock;
    ShellHost host({}, timers, clock, nullptr, nullptr);
    // Starts out non-null, so the null found below must have been written by the failing call.
    void* out = &tagA;
    EXPECT_NE(host.shell()->ops->CreateInstance(host.shell(), PF_CLASS_DISPLAY, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Shell, AShellTheModuleStillHoldsOutlivesTheHostAndRefusesEverything) {
    TimerQueue timers;
    VirtualClock clock;
    Shell* kept = nullptr;
    {
        ShellHost host({}, timers, clock, nullptr, nullptr);
        kept = host.shell();
        kept->ops->AddRef(kept);
        // One reference is the host's own and one was added here. The host's ends with the block,
        // which is why the release at the end of the test returns 0.
        EXPECT_EQ(host.References(), 2u);
    }
    // The host is gone but the queue is still alive, so a request that slipped through would show
    // up as a pending timer.
    EXPECT_NE(kept->ops->SetTimer(kept, 1, CallbackA, &tagA), 0);
    EXPECT_EQ(timers.Pending(), 0u);
    EXPECT_EQ(kept->ops->Release(kept), 0u);
}

}  // namespace
}  // namespace hsim
