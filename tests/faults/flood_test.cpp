// Event floods: every event code, then long runs of random presses and
// releases of random key codes, inside and outside the key range.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "applet_harness.h"

namespace faults {
namespace {

constexpr uint32_t kKeyFirst = PF_KEY_FIRST;  // 0xE020
constexpr uint32_t kKeyLast = PF_KEY_LAST;    // 0xE062

bool Handled(uint32_t code) {
    switch (code) {
        case 0: case 1: case 2: case 3: case 8: case 0x101: case 0x102: return true;
        default: return false;
    }
}

TEST(EventFlood, EveryCodeIsAnsweredAsTheEventTableSaysAndTheGameRunsOn) {
    AppletHarness applet;
    ASSERT_TRUE(applet.Start());
    ASSERT_TRUE(applet.Frame());
    uint8_t keysBefore[sizeof applet.game().mKeys];
    std::memcpy(keysBefore, applet.game().mKeys, sizeof keysBefore);
    int wrong = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        // A key code just outside the range: no key byte may change.
        const bool handled = applet.Event(code, kKeyLast + 1);
        if (handled != Handled(code) && ++wrong <= 5) ADD_FAILURE() << "code 0x" << std::hex << code;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(std::memcmp(keysBefore, applet.game().mKeys, sizeof keysBefore), 0);
    // Only the low 16 bits name the event.
    EXPECT_TRUE(applet.Event(0x10000 | PF_EVT_KEY_PRESS, PF_KEY_UP));
    EXPECT_EQ(applet.game().mKeys[PF_KEY_UP - kKeyFirst], 1);
    EXPECT_FALSE(applet.Event(0x10000 | 4));
    // The second start event re-armed the pending timer rather than adding one.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(applet.Frame());
    EXPECT_TRUE(applet.Finish());
}

TEST(EventFlood, RandomPressesAndReleasesOverAHundredThousandFrames) {
    AppletHarness applet;
    ASSERT_TRUE(applet.Start());
    std::mt19937 random(20240611);
    std::uniform_int_distribution<uint32_t> anyCode(0, 0xFFFFFFFF);
    std::uniform_int_distribution<uint32_t> nearRange(kKeyFirst - 8, kKeyLast + 8);
    std::uniform_int_distribution<int> eventsPerFrame(0, 4);
    std::array<uint8_t, kKeyLast - kKeyFirst + 1> expected{};
    uint64_t outside = 0;
    constexpr uint64_t kFrames = 100'000;
    for (uint64_t frame = 0; frame < kFrames; ++frame) {
        for (int n = eventsPerFrame(random); n > 0; --n) {
            // Half the key codes from anywhere in 32 bits, half near the range.
            const uint32_t param = (random() & 1) ? anyCode(random) : nearRange(random);
            const bool press = random() & 1;
            ASSERT_TRUE(applet.Event(press ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, param));
            const uint32_t key = param & 0xFFFF;  // the key code is the low half
            if (key >= kKeyFirst && key <= kKeyLast)
                expected[key - kKeyFirst] = press ? 1 : 0;
            else
                ++outside;
        }
        ASSERT_EQ(std::memcmp(expected.data(), applet.game().mKeys, expected.size()), 0) << "frame " << frame;
        ASSERT_TRUE(applet.Frame());
    }
    EXPECT_GT(outside, 50'000u);  // the flood did reach past the range
    EXPECT_EQ(applet.frames(), kFrames);
    EXPECT_EQ(applet.game().mReady, 1);  // still drawing
    EXPECT_EQ(applet.heap().frameAllocations, 0u);
    EXPECT_TRUE(applet.Finish());
}

}  // namespace
}  // namespace faults
