/*
 * Tests the pick-up: where two random bytes place it, how near the craft must be to collect it,
 * and what a collection changes. Update compares the craft's position with the object's, and on a
 * hit raises the count and places the object anew from the next two bytes. Tests move the pick-up
 * by writing through Spot() and script the bytes before the call that uses them.
 */
#include <gtest/gtest.h>

#include "game/player.h"
#include "game/treasure.h"
#include "world_fixture.h"

namespace {

const GLfixed kUnit = 65536;

class TreasureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(player.Init(&world.shared));
        // Set after the player's Init and before the treasure's, which takes both bytes.
        world.platform.randomBytes = {3, 4};
        ASSERT_TRUE(treasure.Init(&world.shared));
    }
    void TearDown() override {
        player.Destroy();
        treasure.Destroy();
        world.Finish();
    }
    Vec3& Spot() { return treasure.mObject->mPosition; }

    World world;
    Player player{};
    Treasure treasure{};
};

TEST_F(TreasureTest, InitMakesAHalfSizeUprightPickUpAtItsFirstSpot) {
    EXPECT_EQ(treasure.mCount, 0);
    EXPECT_EQ(treasure.mObject->mMesh, world.models.mTreasureModel);
    EXPECT_EQ(treasure.mObject->mRotation.x, -5898240);
    EXPECT_EQ(treasure.mObject->mRotation.y, 0);
    EXPECT_EQ(treasure.mObject->mScale.x, 32768);
    EXPECT_EQ(treasure.mObject->mScale.y, 32768);
    EXPECT_EQ(treasure.mObject->mScale.z, 32768);
    EXPECT_EQ(Spot().x, 4 * kUnit);
    EXPECT_EQ(Spot().z, 3 * kUnit);
    EXPECT_EQ(world.platform.randomTaken, 2);
}

TEST_F(TreasureTest, SecondByteGivesXAndFirstGivesZ) {
    struct Case {
        uint8_t first, second;
        GLfixed x, z;
    };
    // Each byte is reduced modulo 30: 200 gives 20, 30 wraps to 0, 59 gives 29 and 255 gives 15.
    const Case cases[] = {{7, 200, 20 * kUnit, 7 * kUnit}, {29, 30, 0, 29 * kUnit}, {255, 59, 29 * kUnit, 15 * kUnit}};
    for (const Case& c : cases) {
        world.platform.randomBytes = {c.first, c.second};
        treasure.Place();
        EXPECT_EQ(Spot().x, c.x) << int(c.first) << ", " << int(c.second);
        EXPECT_EQ(Spot().y, 0);
        EXPECT_EQ(Spot().z, c.z) << int(c.first) << ", " << int(c.second);
    }
}

TEST_F(TreasureTest, CollectedOnlyBelowTwoSquaredUnits) {
    struct Case {
        Vec3 spot;
        bool collected;
    };
    // The craft stands at (15, 15). (16, 16) gives 1 + 1 = 2, which is not below the limit; moving
    // z to 14 plus 1/65536 brings the sum just under 2; (15, 17) gives 4.
    const Case cases[] = {
        {{16 * kUnit, 0, 16 * kUnit}, false},  // sum exactly 2.0
        {{16 * kUnit, 0, 15 * kUnit}, true},
        {{14 * kUnit, 0, 14 * kUnit + 1}, true},
        {{15 * kUnit, 0, 17 * kUnit}, false},
    };
    for (const Case& c : cases) {
        treasure.mCount = 0;
        Spot() = c.spot;
        world.platform.randomBytes = {1, 2};
        treasure.Update(&player);  // craft at (15, 0, 15)
        EXPECT_EQ(treasure.mCount, c.collected ? 1 : 0) << c.spot.x << ", " << c.spot.z;
        if (c.collected) {
            EXPECT_EQ(Spot().x, 2 * kUnit);
            EXPECT_EQ(Spot().z, 1 * kUnit);
        } else {
            EXPECT_EQ(Spot().x, c.spot.x);
        }
    }
}

TEST_F(TreasureTest, NewSpotWithinReachIsCollectedAgainNextFrame) {
    Spot() = {15 * kUnit, 0, 15 * kUnit};
    // The first pair puts the new spot right under the craft, the second moves it away. One Update
    // collects at most once, so the new spot has to wait for the next call.
    world.platform.randomBytes = {15, 15, 0, 0};
    treasure.Update(&player);
    EXPECT_EQ(treasure.mCount, 1);
    treasure.Update(&player);
    EXPECT_EQ(treasure.mCount, 2);
    treasure.Update(&player);  // now at (0, 0): out of reach
    EXPECT_EQ(treasure.mCount, 2);
}

TEST_F(TreasureTest, SunkCraftStillCollects) {
    player.mSunk = 1;
    for (int i = 0; i < 50; ++i) player.Update(&world.trig);
    // One unit from the craft, well within reach, so only the sunk state could prevent the
    // collection.
    Spot() = {15 * kUnit, 0, 16 * kUnit};
    treasure.Update(&player);
    EXPECT_EQ(treasure.mCount, 1);
}

TEST(TreasureInit, AllocationFailuresAreReportedAndLeaveNothing) {
    ExpectCleanAllocationFailures<Treasure>("Treasure", [](Treasure& t, World& w) { return t.Init(&w.shared); });
}

}  // namespace
