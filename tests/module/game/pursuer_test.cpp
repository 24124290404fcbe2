/*
 * Checks a pursuer that chases the craft inside the 0 to 30 square. Update copies the craft's
 * rotation, takes new aim on every fourth call, tests for contact before moving, then subtracts
 * direction times speed from the position and clamps it. The direction is the pursuer's position
 * minus the craft's, not scaled to length 1, so each step is a fraction of the distance at the
 * last aim.
 */
#include <gtest/gtest.h>

#include "game/player.h"
#include "game/pursuer.h"
#include "world_fixture.h"

namespace {

const GLfixed kUnit = 65536;

class PursuerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(player.Init(&world.shared));
        ASSERT_TRUE(pursuer.Init(&world.shared));
    }
    // Both objects point at meshes and resources held by world, so they are destroyed before
    // world.Finish.
    void TearDown() override {
        player.Destroy();
        pursuer.Destroy();
        world.Finish();
    }
    Vec3& Own() { return pursuer.mObject->mPosition; }
    Vec3& Craft() { return player.mObject->mPosition; }

    World world;
    Player player{};
    Pursuer pursuer{};
};

TEST_F(PursuerTest, InitStartsAtTheFarEdgeAimingAlongYawZero) {
    EXPECT_EQ(pursuer.mSpeed, 665);
    EXPECT_EQ(pursuer.mAimInterval, 3);
    EXPECT_EQ(pursuer.mAimCounter, 0);
    EXPECT_EQ(pursuer.mResources, &world.shared);
    EXPECT_EQ(pursuer.mObject->mMesh, world.models.mPursuerModel);
    EXPECT_EQ(Own().x, 1966080);
    EXPECT_EQ(Own().y, 0);
    EXPECT_EQ(Own().z, 983040);
    EXPECT_EQ(pursuer.mObject->mRotation.x, -5898240);
    EXPECT_EQ(pursuer.mDirection.x, 65536);
    EXPECT_EQ(pursuer.mDirection.z, 0);
}

// The starting direction is +1 in x, and moves are subtracted, so x falls by the speed of 665.
TEST_F(PursuerTest, FirstFrameCreepsTowardMinusX) {
    pursuer.Update(&player);
    EXPECT_EQ(Own().x, 1966080 - 665);
    EXPECT_EQ(Own().z, 983040);
    EXPECT_EQ(player.mSunk, 0);
    EXPECT_EQ(pursuer.mAimCounter, 1);
}

// The counter runs 1, 2, 3 and returns to 0 on the call that takes aim. Speed 0 holds the pursuer
// at (30, 15), so the final direction depends only on where the craft stood at the 8th call.
TEST_F(PursuerTest, TakesAimEveryFourthUpdate) {
    pursuer.mSpeed = 0;
    Craft() = {5 * kUnit, 0, 7 * kUnit};
    const int counters[] = {1, 2, 3, 0, 1, 2, 3, 0};
    for (int i = 0; i < 8; ++i) {
        if (i == 4) Craft() = {10 * kUnit, 0, 20 * kUnit};
        pursuer.Update(&player);
        EXPECT_EQ(pursuer.mAimCounter, counters[i]) << "update " << i + 1;
        if (i < 3) {
            EXPECT_EQ(pursuer.mDirection.x, 65536) << "update " << i + 1;
        }
    }
    // The 8th update aimed from (30, 15) at the craft's (10, 20).
    EXPECT_EQ(pursuer.mDirection.x, 20 * kUnit);
    EXPECT_EQ(pursuer.mDirection.z, -5 * kUnit);
}

// Contact needs the squared distance in x and z to be below 65536, or 1.0. For 46340 each way,
// 46340 x 46340 / 65536 is 32766, and twice that is 65532, just inside.
TEST_F(PursuerTest, ContactBelowOneUnitOnly) {
    struct Case {
        GLfixed dx, dz;
        bool sinks;
    };
    const Case cases[] = {
        {64880, 0, true},       // 0.99 units
        {65536, 0, false},      // exactly 1.0: the sum is 65536
        {0, -65536, false},
        {46340, 46340, true},   // 0.707 each way
        {0, 0, true},
    };
    for (const Case& c : cases) {
        player.mSunk = 0;
        pursuer.mSpeed = 0;
        Craft() = {10 * kUnit, 0, 10 * kUnit};
        Own() = {10 * kUnit + c.dx, 3 * kUnit, 10 * kUnit + c.dz};  // y does not count
        pursuer.Update(&player);
        EXPECT_EQ(player.mSunk, c.sinks ? 1 : 0) << c.dx << ", " << c.dz;
    }
}

// Starting the counter at 3 makes the first call take aim: (20, 20) minus (10, 5) is (10, 15), and
// at speed 1.0 the whole vector is covered. The second call finds distance 0, then moves on to (0,
// -10), which is clamped to (0, 0).
TEST_F(PursuerTest, FullSpeedLandsOnTheCraftWhenAimingThenOvershoots) {
    pursuer.mSpeed = 65536;
    pursuer.mAimCounter = 3;
    Own() = {20 * kUnit, 0, 20 * kUnit};
    Craft() = {10 * kUnit, 0, 5 * kUnit};
    pursuer.Update(&player);
    EXPECT_EQ(Own().x, 10 * kUnit);
    EXPECT_EQ(Own().z, 5 * kUnit);
    EXPECT_EQ(player.mSunk, 0);  // tested before the move
    pursuer.Update(&player);
    EXPECT_EQ(player.mSunk, 1);
    EXPECT_EQ(Own().x, 0);  // the same vector again, clamped
    EXPECT_EQ(Own().z, 0);
}

// The counter starts at 0, so this call takes no aim and the direction set by hand survives. x
// would reach 30.5 and z -0.5.
TEST_F(PursuerTest, MoveIsClampedToThePlayArea) {
    pursuer.mSpeed = 65536;
    pursuer.mDirection = {-kUnit, 0, kUnit};
    Own() = {29 * kUnit + kUnit / 2, 0, kUnit / 2};
    pursuer.Update(&player);
    EXPECT_EQ(Own().x, 1966080);
    EXPECT_EQ(Own().z, 0);
}

TEST_F(PursuerTest, AlwaysFacesTheWayTheCraftFaces) {
    // Three different raw values show that each component lands in its own place.
    player.mObject->mRotation = {1, 2, 3};
    pursuer.Update(&player);
    EXPECT_EQ(pursuer.mObject->mRotation.x, 1);
    EXPECT_EQ(pursuer.mObject->mRotation.y, 2);
    EXPECT_EQ(pursuer.mObject->mRotation.z, 3);
}

TEST_F(PursuerTest, OneTreasureCoversAThirtiethOfTheAimPerUpdate) {
    // 2184 / 65536 is about one thirtieth, so a 30 unit aim gives a step of just under one unit.
    pursuer.mSpeed = 2184;
    pursuer.mAimCounter = 3;
    Own() = {30 * kUnit, 0, 15 * kUnit};
    Craft() = {0, 0, 15 * kUnit};
    pursuer.Update(&player);
    EXPECT_EQ(Own().x, 30 * kUnit - 65520);  // 30 units x 2184 / 65536
    EXPECT_EQ(Own().z, 15 * kUnit);
}

TEST(PursuerInit, AllocationFailuresAreReportedAndLeaveNothing) {
    ExpectCleanAllocationFailures<Pursuer>("Pursuer", [](Pursuer& p, World& w) { return p.Init(&w.shared); });
}

}  // namespace
