// Soak: a million frames in virtual time with random keys over the GL that
// draws nothing. The heap must stay flat, nothing may be allocated during a
// frame, and the values the game keeps in bounds must stay there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "applet_harness.h"
#include "game/player.h"
#include "game/scenery.h"
#include "game/treasure.h"
#include "game/world.h"

namespace faults {
namespace {

// The lowest y a sunk craft reaches from 0 in steps of 0.1 before the next
// step would pass the most negative GLfixed.
constexpr GLfixed kSinkStep = 6553;
constexpr GLfixed kSinkBottom = -(2147483647 / kSinkStep) * kSinkStep;
constexpr GLfixed kWaterBound = 983155;    // the turn at +-15.0 plus one step
constexpr uint32_t kArrows[] = {PF_KEY_UP, PF_KEY_DOWN, PF_KEY_LEFT, PF_KEY_RIGHT};

// SOAK_FRAMES in the environment shortens or lengthens the run.
uint64_t SoakFrames() {
    const char* text = std::getenv("SOAK_FRAMES");
    return text ? std::strtoull(text, nullptr, 10) : 1'000'000;
}

TEST(Soak, AMillionFramesOfRandomKeysKeepTheHeapFlatAndTheGameInBounds) {
    AppletHarness applet;
    ASSERT_TRUE(applet.Start());
    ASSERT_TRUE(applet.Frame());
    const hsim::HeapStats afterFirst = applet.heap();
    std::mt19937 random(7);
    const uint64_t frames = SoakFrames();
    uint64_t sunkFrames = 0;
    GLfixed lowestY = 0, lowestWater = 0, highestWater = 0;
    for (uint64_t frame = 2; frame <= frames; ++frame) {
        const uint32_t roll = random() % 64;
        if (roll < 8) {
            applet.Event(roll < 5 ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, kArrows[random() % 4]);
        } else if (roll == 8) {
            applet.Event(random() & 1 ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, random());
        }
        ASSERT_TRUE(applet.Frame());
        const GameApp& game = applet.game();
        const Vec3& craft = game.mPlayer->mObject->mPosition;
        const GLfixed water = game.mScenery->mWaterOffset;
        lowestY = std::min(lowestY, craft.y);
        lowestWater = std::min(lowestWater, water);
        highestWater = std::max(highestWater, water);
        if (game.mPlayer->mSunk) ++sunkFrames;
        if (craft.y < kSinkBottom || craft.y > 0 || water < -kWaterBound || water > kWaterBound ||
            std::abs(craft.x) > WORLD_AREA_MAX || std::abs(craft.z) > WORLD_AREA_MAX) {
            FAIL() << "frame " << frame << ": craft (" << craft.x << ", " << craft.y << ", " << craft.z
                   << "), water offset " << water;
        }
        if (frame % 4096 == 0) {
            ASSERT_EQ(applet.heap().liveBytes, afterFirst.liveBytes) << "frame " << frame;
        }
    }
    const hsim::HeapStats& heap = applet.heap();
    EXPECT_EQ(heap.frameAllocations, 0u);
    EXPECT_EQ(heap.allocations, afterFirst.allocations);
    EXPECT_EQ(heap.peakBytes, afterFirst.peakBytes);
    EXPECT_EQ(heap.liveBytes, afterFirst.liveBytes);
    if (frames >= 100'000) {
        // The run went where the bounds matter: the craft was caught and
        // sank, and the water turned at both ends.
        EXPECT_GT(sunkFrames, 0u);
        EXPECT_LT(lowestY, -1966080) << "the craft sank past -30";
        // Long enough to reach the bottom: there it stays, and y never wraps.
        if (sunkFrames > 2147483648u / kSinkStep) {
            EXPECT_EQ(lowestY, kSinkBottom);
        }
        EXPECT_LT(lowestWater, -983040);
        EXPECT_GT(highestWater, 983040);
    }
    std::printf("soak: %llu frames, %llu sunk, %d treasure(s), heap %llu bytes in %llu blocks throughout\n",
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(sunkFrames),
                applet.game().mTreasure->mCount, static_cast<unsigned long long>(heap.liveBytes),
                static_cast<unsigned long long>(heap.liveBlocks));
    EXPECT_TRUE(applet.Finish());
}

}  // namespace
}  // namespace faults
