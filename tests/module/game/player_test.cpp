/*
 * Checks the movement of a craft in 16.16 fixed point, one Update per frame. Turn changes the yaw
 * and marks the heading dirty; Update then refreshes the direction from the trig table, moves the
 * craft within a square from 0 to 30 and applies friction. Once mSunk is set, Update only lowers
 * the craft. Tests write the fields directly to set up a case and compare exact integers, so a
 * change in rounding or in the order of steps shows.
 */
#include <gtest/gtest.h>

#include "game/player.h"
#include "world_fixture.h"

namespace {

// Rotations are held in degrees, also as 16.16, while the trig table takes radians.
const GLfixed kDeg = 65536;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(player.Init(&world.shared)); }
    void TearDown() override {
        player.Destroy();
        world.Finish();
    }
    Vec3& Position() { return player.mObject->mPosition; }

    World world;
    Player player{};
};

// 983040 is 15.0, the middle of the area, and -5898240 is -90 degrees. The heading starts dirty
// although the direction is already filled in, so the first Update works it out again.
TEST_F(PlayerTest, InitPlacesTheCraftUprightInTheMiddleFacingPlusX) {
    ASSERT_NE(player.mObject, nullptr);
    EXPECT_EQ(player.mObject->mMesh, world.models.mPlayerModel);
    EXPECT_EQ(player.mResources, &world.shared);
    EXPECT_EQ(Position().x, 983040);
    EXPECT_EQ(Position().y, 0);
    EXPECT_EQ(Position().z, 983040);
    EXPECT_EQ(player.mObject->mRotation.x, -5898240);
    EXPECT_EQ(player.mObject->mRotation.y, 0);
    EXPECT_EQ(player.mObject->mRotation.z, 0);
    EXPECT_EQ(player.mDirection.x, 65536);
    EXPECT_EQ(player.mDirection.z, 0);
    EXPECT_EQ(player.mHeadingDirty, 1);
    EXPECT_EQ(player.mSunk, 0);
    EXPECT_EQ(player.mSpeed, 0);
}

// The move comes before friction: the first frame covers the full 6553, the second the remaining
// 6553 - 1966 = 4587. Another 1966 off would leave 2621, which counts as standing still, so the
// third frame moves nothing.
TEST_F(PlayerTest, OneKeyPressCoastsTwoFramesThenStops) {
    player.mSpeed = 6553;
    player.Update(&world.trig);
    EXPECT_EQ(Position().x, 983040 + 6553);
    EXPECT_EQ(player.mSpeed, 4587);
    player.Update(&world.trig);
    EXPECT_EQ(Position().x, 983040 + 6553 + 4587);
    EXPECT_EQ(player.mSpeed, 0);
    player.Update(&world.trig);
    EXPECT_EQ(Position().x, 983040 + 6553 + 4587);
    EXPECT_EQ(Position().z, 983040);
}

// Friction takes 1966 off the magnitude for either sign, and a remainder of 2621 or less becomes
// 0. So 4588 gives 2622 but 4587 gives 0, and 1000 stops at 0 instead of reversing to -966.
TEST_F(PlayerTest, FrictionAndDeadZone) {
    struct Case {
        GLfixed before, after;
    };
    const Case cases[] = {{4588, 2622},   {4587, 0},     {1000, 0},     {-1000, 0},   {1966, 0},
                          {-4588, -2622}, {-4587, 0},    {6553, 4587},  {-6553, -4587},
                          {65535, 63569}, {-65536, -63570}};
    for (const Case& c : cases) {
        player.mSpeed = c.before;
        player.Update(&world.trig);
        EXPECT_EQ(player.mSpeed, c.after) << "from " << c.before;
        Position() = {983040, 0, 983040};
    }
}

// 355 + 5 gives 5, the step itself, not 0 or 360. 354 + 5 stays at 359, so a result above 355 is
// not enough to wrap.
TEST_F(PlayerTest, TurnWrapsPastPlusMinus355ToTheStep) {
    struct Case {
        GLfixed yaw, step, result;
    };
    const Case cases[] = {{355 * kDeg, 5 * kDeg, 5 * kDeg},
                          {-355 * kDeg, -5 * kDeg, -5 * kDeg},
                          {350 * kDeg, 5 * kDeg, 355 * kDeg},
                          {354 * kDeg, 5 * kDeg, 359 * kDeg},
                          {0, -5 * kDeg, -5 * kDeg}};
    for (const Case& c : cases) {
        player.mObject->mRotation.y = c.yaw;
        // Cleared by hand so that the last check proves Turn set it.
        player.mHeadingDirty = 0;
        player.Turn(c.step);
        EXPECT_EQ(player.mObject->mRotation.y, c.result) << c.yaw << " + " << c.step;
        EXPECT_EQ(player.mObject->mRotation.x, -5898240);
        EXPECT_EQ(player.mHeadingDirty, 1);
    }
}

TEST_F(PlayerTest, FullSpeedMovesByCosineAndNegatedSine) {
    player.mSpeed = 65536;
    player.Update(&world.trig);  // yaw 0: Cos 65536, Sin 0
    EXPECT_EQ(Position().x, 983040 + 65536);
    EXPECT_EQ(Position().z, 983040);

    Position() = {983040, 0, 983040};
    // Friction cut the speed to 63570 after the first move, so full speed is set again.
    player.mSpeed = 65536;
    player.Turn(90 * kDeg);  // Cos 1176, Sin 65524
    player.Update(&world.trig);
    EXPECT_EQ(Position().x, 983040 + 1176);
    EXPECT_EQ(Position().z, 983040 - 65524);
    EXPECT_EQ(Position().y, 0);
}

// Update refreshes the direction even at speed 0. mDirection.z holds the plain sine; the minus
// sign comes in when the craft moves, so -65524 here would carry it towards larger z.
TEST_F(PlayerTest, TurningAtRestRecomputesTheDirectionNextUpdate) {
    player.Update(&world.trig);
    EXPECT_EQ(player.mHeadingDirty, 0);
    player.Turn(-90 * kDeg);
    player.Update(&world.trig);
    EXPECT_EQ(player.mDirection.x, 1176);
    EXPECT_EQ(player.mDirection.z, -65524);
    EXPECT_EQ(player.mHeadingDirty, 0);
    EXPECT_EQ(Position().x, 983040);
    EXPECT_EQ(Position().z, 983040);
}

TEST_F(PlayerTest, EdgesClampOneCoordinateWhileTheOtherMoves) {
    struct Case {
        GLfixed yaw;
        Vec3 start;
        GLfixed x, z;
    };
    // For the second case, 180 degrees is twice the tabled 102960, or 205920. That is 33 past pi,
    // so the sine is -(33 x 255 / 259) = -32, and subtracting it adds 32 to z.
    const Case cases[] = {
        {0, {1966000, 0, 500000}, 1966080, 500000},              // +x edge
        {180 * kDeg, {30000, 0, 500000}, 0, 500000 + 32},        // -x edge; Sin(180 deg) is -32
        {90 * kDeg, {500000, 0, 30000}, 500000 + 1176, 0},       // z = 0 edge
        {-90 * kDeg, {500000, 0, 1966000}, 500000 + 1176, 1966080},  // z = 30 edge
    };
    for (const Case& c : cases) {
        player.mObject->mRotation.y = c.yaw;
        // Writing the yaw directly bypasses Turn, so the flag is set by hand; otherwise Update
        // would move along the direction of the case before.
        player.mHeadingDirty = 1;
        Position() = c.start;
        player.mSpeed = 65536;
        player.Update(&world.trig);
        EXPECT_EQ(Position().x, c.x) << "yaw " << c.yaw / kDeg;
        EXPECT_EQ(Position().z, c.z) << "yaw " << c.yaw / kDeg;
    }
}

// Sinking replaces steering and friction: the speed keeps its 30000 and the dirty flag stays 1.
// After 601 updates of 6553 the craft is about 60 units down.
TEST_F(PlayerTest, SunkCraftOnlyFallsAndKeepsFallingPastMinusThirty) {
    player.mSunk = 1;
    player.mSpeed = 30000;
    player.Turn(45 * kDeg);
    player.Update(&world.trig);
    EXPECT_EQ(Position().x, 983040);
    EXPECT_EQ(Position().z, 983040);
    EXPECT_EQ(Position().y, -6553);
    EXPECT_EQ(player.mSpeed, 30000);
    EXPECT_EQ(player.mHeadingDirty, 1);
    for (int i = 0; i < 600; ++i) player.Update(&world.trig);
    EXPECT_EQ(Position().y, -601 * 6553);  // well below -30
    EXPECT_EQ(Position().x, 983040);
    EXPECT_EQ(Position().z, 983040);
}

// A step is taken only while y - 6553 still fits in 32 bits. Wrapping would throw the craft from
// the lowest value to a great positive height, which the check for y below 0 would catch.
TEST_F(PlayerTest, SinkingStopsOnlyWhereTheNextStepWouldWrap) {
    struct Case {
        GLfixed y, after;
    };
    const Case cases[] = {
        {-1966080, -1966080 - 6553},           // the old floor is passed
        {INT32_MIN + 6554, INT32_MIN + 1},     // one step still fits
        {INT32_MIN + 6553, INT32_MIN},         // the last step lands on the lowest value
        {INT32_MIN + 6552, INT32_MIN + 6552},  // the next step would wrap: stays put
        {INT32_MIN + 1, INT32_MIN + 1},
        {INT32_MIN, INT32_MIN},
    };
    player.mSunk = 1;
    for (const Case& c : cases) {
        Position().y = c.y;
        player.Update(&world.trig);
        EXPECT_EQ(Position().y, c.after) << "from " << c.y;
        player.Update(&world.trig);
        EXPECT_LE(Position().y, c.after) << "from " << c.y << ", a second frame";
        EXPECT_LT(Position().y, 0) << "from " << c.y << ", a second frame";
    }
}

// The mirror image is the same mesh with its y scale negated, so one glVertexPointer call serves
// both drawings. The scale kept in the object must be 1.0 again afterwards.
TEST_F(PlayerTest, DrawShowsTheCraftThenItsMirrorImage) {
    player.Draw(&world.render);
    const auto scales = world.platform.recorder.Calls("glScalex");
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_EQ(scales[0].args, (std::vector<uint64_t>{65536, 65536, 65536}));
    // Arguments are stored unsigned, so the negative scale is read back through Int.
    EXPECT_EQ(scales[1].Int(0), 65536);
    EXPECT_EQ(scales[1].Int(1), -65536);
    EXPECT_EQ(scales[1].Int(2), 65536);
    EXPECT_EQ(world.platform.recorder.Count("glDrawElements"), 2u);
    EXPECT_EQ(world.platform.recorder.Count("glVertexPointer"), 1u);
    EXPECT_EQ(player.mObject->mScale.y, 65536);
}

TEST(PlayerInit, AllocationFailuresAreReportedAndLeaveNothing) {
    ExpectCleanAllocationFailures<Player>("Player", [](Player& p, World& w) { return p.Init(&w.shared); });
}

}  // namespace
