// The event handler's results, the key bytes and the frame-timer requests,
// on an applet record whose game has not been built (frames do nothing).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "applet/applet_record.h"
#include "applet/events.h"
#include "support/fake_platform.h"

namespace {

// HandleEvent is called directly on a bare record, without a module or a creation.
class Events : public ::testing::Test {
protected:
    // The shell is the only thing the timer requests need. make_unique value-initialises the
    // record, and no Init runs on its game.
    void SetUp() override { applet->mGame.mShell = platform.shell(); }

    // The last parameter is all ones in each event, so a handler that expected zero there would
    // give itself away.
    bool8 Send(uint32_t code, uint32_t param1 = 0) { return HandleEvent(applet.get(), code, param1, 0xFFFFFFFFu); }
    // The code must lie in the key range, because the index is not checked.
    uint8_t Key(uint32_t keyCode) const { return applet->mGame.mKeys[keyCode - PF_KEY_FIRST]; }
    int HeldCount() const {
        int held = 0;
        for (uint8_t byte : applet->mGame.mKeys) held += byte != 0;
        return held;
    }

    fake::Platform platform;
    std::unique_ptr<AppletRecord> applet = std::make_unique<AppletRecord>();
};

struct EventCase {
    uint32_t code;
    bool handled;
};

// The upper half of the code is ignored: 0x10101 reads as 0x0101 and is handled, while 0x10004
// reads as 0x0004 and is not.
TEST_F(Events, HandlesExactlyItsCodesReadAsTheLow16Bits) {
    const EventCase cases[] = {
        {0x000, true},   {0x001, true},   {0x002, true},   {0x003, true},    {0x008, true},
        {0x101, true},   {0x102, true},   {0x004, false},  {0x100, false},   {0x103, false},
        {0x009, false},  {0xFFFF, false}, {0x10101, true}, {0x10004, false}, {0xFFFF0008, true},
    };
    // 0xE040 lies within the key range, so the key events in the list act on a real byte. The
    // result must be exactly 1 or 0.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Send(c.code, 0xE040), c.handled ? 1 : 0);
    }
}

TEST_F(Events, StopSuspendResumeAndEightChangeNothing) {
    Send(PF_EVT_KEY_PRESS, PF_KEY_UP);
    // A different key is sent along. If one of these codes were treated as a press, a second byte
    // would be set and HeldCount would be 2.
    for (uint32_t code : {PF_EVT_STOP, PF_EVT_SUSPEND, PF_EVT_RESUME, PF_EVT_ACK8}) EXPECT_TRUE(Send(code, PF_KEY_DOWN));
    EXPECT_EQ(Key(PF_KEY_UP), 1);
    EXPECT_EQ(HeldCount(), 1);
    EXPECT_TRUE(platform.timers.empty());
    EXPECT_TRUE(platform.lines.empty());
}

// 0xABCD0102 reads as 0x0102, the release, and clears the byte that the press set.
TEST_F(Events, AnUpperEventWordStillReadsAsKeyPress) {
    EXPECT_TRUE(Send(0x10101, PF_KEY_LEFT));
    EXPECT_EQ(Key(PF_KEY_LEFT), 1);
    EXPECT_TRUE(Send(0xABCD0102, PF_KEY_LEFT));
    EXPECT_EQ(Key(PF_KEY_LEFT), 0);
}

struct KeyCase {
    uint32_t param1;
    int index;  // byte set, or -1 when the code lies outside the key range
};

TEST_F(Events, KeyBytesFollowTheLow16BitsOfTheFirstParameter) {
    // The index is the low word minus 0xE020: 0xE062 gives 66, the last one, and 0xE063 falls
    // outside. In 0xE031E01F only the upper word would be a valid key, so nothing is set.
    const KeyCase cases[] = {
        {0xE020, 0},          {0xE062, 66},         {0xE01F, -1},     {0xE063, -1},
        {0x1E031, 0x11},      {0xFFFFE034, 0x14},   {0xE031E01F, -1}, {0x0000, -1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.param1);
        // A code outside the range still counts as a handled event; it only leaves the bytes
        // alone.
        EXPECT_TRUE(Send(PF_EVT_KEY_PRESS, c.param1));
        // The whole array is compared, so a write to a wrong byte shows up as well. With index -1
        // all bytes must be 0.
        for (int i = 0; i < static_cast<int>(KEY_STATE_COUNT); ++i) EXPECT_EQ(applet->mGame.mKeys[i], i == c.index ? 1 : 0) << i;
        EXPECT_TRUE(Send(PF_EVT_KEY_RELEASE, c.param1));
        EXPECT_EQ(HeldCount(), 0);
    }
}

TEST_F(Events, SeveralKeysAreHeldTogether) {
    Send(PF_EVT_KEY_PRESS, PF_KEY_UP);
    // Each key has its own byte, so releasing one must leave the other held.
    Send(PF_EVT_KEY_PRESS, PF_KEY_LEFT);
    EXPECT_EQ(Key(PF_KEY_UP), 1);
    EXPECT_EQ(Key(PF_KEY_LEFT), 1);
    Send(PF_EVT_KEY_RELEASE, PF_KEY_LEFT);
    EXPECT_EQ(Key(PF_KEY_UP), 1);
    EXPECT_EQ(Key(PF_KEY_LEFT), 0);
}

TEST_F(Events, StartArmsOneFrameTimerAndEachExpiryArmsTheNext) {
    ASSERT_TRUE(Send(PF_EVT_START));
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].ms, 33);
    EXPECT_EQ(platform.timers[0].callback, &OnFrameTimer);
    EXPECT_EQ(platform.timers[0].data, applet.get());

    // Firing the recorded timer by hand stands in for the wait. The entry stays in the list, so
    // the next request appears as the second.
    platform.timers[0].callback(platform.timers[0].data);
    ASSERT_EQ(platform.timers.size(), 2u);
    EXPECT_EQ(platform.timers[1].ms, 33);
    EXPECT_EQ(platform.timers[1].callback, &OnFrameTimer);
    EXPECT_EQ(platform.timers[1].data, applet.get());
    EXPECT_TRUE(platform.lines.empty());
}

TEST_F(Events, ARefusedTimerIsReportedOnceAndEndsTheCycle) {
    ASSERT_TRUE(Send(PF_EVT_START));
    // A refused request is still recorded, hence two entries. No timer is pending after it, so
    // frames stop until another start event.
    platform.timerResult = 1;
    platform.timers[0].callback(platform.timers[0].data);
    EXPECT_EQ(platform.timers.size(), 2u);
    EXPECT_EQ(platform.Messages(), (std::vector<std::string>{" *** SetTimer failed"}));

    // A later start asks again.
    platform.timerResult = 0;
    // The start leads to a third request, which is accepted, and the message count stays at 1.
    EXPECT_TRUE(Send(PF_EVT_START));
    EXPECT_EQ(platform.timers.size(), 3u);
    EXPECT_EQ(platform.Messages().size(), 1u);
}

// The result tells whether the code was recognised, not whether the timer was granted, so a
// refusal here still returns true.
TEST_F(Events, ARefusedFirstRequestStillHandlesTheStart) {
    platform.timerResult = 1;
    EXPECT_TRUE(Send(PF_EVT_START));
    EXPECT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.Messages(), (std::vector<std::string>{" *** SetTimer failed"}));
}

}  // namespace
