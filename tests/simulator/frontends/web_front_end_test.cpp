// The page's clock and input: time stands still while the page is hidden,
// jumps to each timer in virtual time, and a call before the timer is due
// runs nothing; what the page queued comes first.
#include "frontends/web/web_front_end.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace hsim {
namespace {

struct Browser {
    double ms = 1000;  // the browser's clock
};

TEST(PageClockTest, RealTimeStandsStillWhileHidden) {
    Browser browser;
    PageClock clock(false, [&] { return browser.ms; });
    EXPECT_EQ(clock.NowUs(), 0);
    browser.ms += 100;
    EXPECT_EQ(clock.NowUs(), 100000);
    clock.SetRunning(false);
    browser.ms += 5000;  // hidden for five seconds
    EXPECT_EQ(clock.NowUs(), 100000);
    clock.SetRunning(true);
    EXPECT_EQ(clock.NowUs(), 100000);
    browser.ms += 33;
    EXPECT_EQ(clock.NowUs(), 133000);
}

TEST(PageClockTest, ATimerNotYetDueRunsNothingUntilItIs) {
    Browser browser;
    PageClock clock(false, [&] { return browser.ms; });
    WebFrontEnd page;
    std::vector<InputEvent> input;
    browser.ms += 10;
    EXPECT_EQ(clock.Wait(33000, page, input), WaitResult::kInput);
    EXPECT_TRUE(clock.Early());
    EXPECT_TRUE(input.empty());
    browser.ms += 30;
    EXPECT_EQ(clock.Wait(33000, page, input), WaitResult::kDue);
    EXPECT_FALSE(clock.Early());
    EXPECT_EQ(clock.Wait(std::nullopt, page, input), WaitResult::kIdle);
}

TEST(PageClockTest, VirtualTimeJumpsToEachTimer) {
    Browser browser;
    PageClock clock(true, [&] { return browser.ms; });
    WebFrontEnd page;
    std::vector<InputEvent> input;
    EXPECT_EQ(clock.Wait(33000, page, input), WaitResult::kDue);
    EXPECT_EQ(clock.NowUs(), 33000);
    browser.ms += 100000;  // the browser's clock is not the run's
    EXPECT_EQ(clock.NowUs(), 33000);
    EXPECT_EQ(clock.Wait(66000, page, input), WaitResult::kDue);
    EXPECT_EQ(clock.NowUs(), 66000);
}

TEST(PageClockTest, QueuedInputComesBeforeTheTimerInOrder) {
    Browser browser;
    PageClock clock(true, [&] { return browser.ms; });
    WebFrontEnd page;
    page.Queue({PF_EVT_KEY_PRESS, PF_KEY_LEFT, 0});
    page.Queue({PF_EVT_KEY_RELEASE, PF_KEY_LEFT, 0});
    std::vector<InputEvent> input;
    EXPECT_EQ(clock.Wait(33000, page, input), WaitResult::kInput);
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0].code, PF_EVT_KEY_PRESS);
    EXPECT_EQ(input[1].code, PF_EVT_KEY_RELEASE);
    EXPECT_EQ(clock.NowUs(), 0) << "time moved for input";
    input.clear();
    EXPECT_EQ(clock.Wait(33000, page, input), WaitResult::kDue);
    EXPECT_TRUE(input.empty());
}

}  // namespace
}  // namespace hsim
