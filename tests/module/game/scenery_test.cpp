/*
 * Tests the scenery on a fake platform whose recorder logs GL calls: where scripted random bytes
 * put the shore objects, what the water mesh holds, what Draw sends to GL and what Destroy frees.
 * The fixture builds the scenery from fixed bytes and then empties the recorder, so a test that
 * draws sees Draw's calls alone. The tests outside the fixture build their own world, because they
 * need other bytes or a failing allocation. The scenery is destroyed before the model library
 * whose meshes it borrows, and then no block may be left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "game/scenery.h"
#include "world_fixture.h"

namespace {

// 1.0 in the 16.16 fixed-point format of GLfixed. Angles are degrees in the same format.
const GLfixed kUnit = 65536;

using CallList = std::vector<std::pair<std::string, std::vector<int64_t>>>;

// The calls of one DrawObject of the water at height y, after `state` (the
// array and texture calls it makes first); each rotation is by 0.
void AppendDraw(CallList& out, const std::vector<std::string>& state, GLfixed y) {
    // An empty argument list means that only the call's name is compared.
    for (const std::string& name : state) out.push_back({name, {}});
    out.insert(out.end(), {{"glPushMatrix", {}},
                           {"glTranslatex", {0, y, 0}},
                           {"glScalex", {65536, 65536, 65536}},
                           {"glRotatex", {0}},
                           {"glRotatex", {0}},
                           {"glRotatex", {0}},
                           {"glDrawElements", {GL_TRIANGLES, 6}},
                           {"glPopMatrix", {}}});
}

class SceneryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Init consumes these bytes, so they must be in place before it runs.
        world.platform.randomBytes = {1, 40, 200, 7, 0, 255, 29, 1, 100};
        ASSERT_TRUE(scenery.Init(world.platform.shell(), &world.models));
        world.platform.recorder.Clear();
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, and one test destroys the
        // scenery itself, so Destroy must accept both a partly built and an already destroyed
        // object.
        scenery.Destroy();
        world.Finish();
    }

    World world;
    Scenery scenery{};
};

TEST_F(SceneryTest, NineRandomBytesPlaceTheShoreObjectsInOrder) {
    EXPECT_EQ(world.platform.randomTaken, 9);
    ASSERT_EQ(scenery.mShoreCount, 3);
    struct Expected {
        Mesh* ModelLibrary::*model;
        Vec3 position;
        GLfixed yaw;
    };
    // Each object takes three bytes, the last being its yaw in whole degrees. Object 0 reads 1,
    // 40, 200: the odd 1 gives model B, and 40 % 30 gives z 10 beside a fixed x of -2. Objects 1
    // and 2 read the position first and the model second: 7, 0, 255 gives x 7 and, 0 being even,
    // model A; 29, 1, 100 gives z 29 and model B.
    const Expected expected[] = {
        {&ModelLibrary::mShoreModelB, {-2 * kUnit, 0, 10 * kUnit}, 200 * kUnit},
        {&ModelLibrary::mShoreModelA, {7 * kUnit, 0, -3 * kUnit}, 255 * kUnit},
        {&ModelLibrary::mShoreModelB, {32 * kUnit, 0, 29 * kUnit}, 100 * kUnit},
    };
    for (int i = 0; i < 3; ++i) {
        const SceneObject& shore = scenery.mShore[i];
        const Expected& e = expected[i];
        EXPECT_EQ(shore.mMesh, world.models.*e.model) << "object " << i;
        EXPECT_EQ(shore.mPosition.x, e.position.x) << "object " << i;
        EXPECT_EQ(shore.mPosition.y, 0) << "object " << i;
        EXPECT_EQ(shore.mPosition.z, e.position.z) << "object " << i;
        // -90 degrees about x.
        EXPECT_EQ(shore.mRotation.x, -5898240) << "object " << i;
        EXPECT_EQ(shore.mRotation.y, e.yaw) << "object " << i;
        EXPECT_EQ(shore.mRotation.z, 0) << "object " << i;
        EXPECT_EQ(shore.mScale.y, kUnit) << "object " << i;
    }
    // Object 1's mesh comparison above would also hold for two null pointers.
    EXPECT_NE(world.models.mShoreModelA, nullptr);
    EXPECT_EQ(scenery.mWaterOffset, 0);
    EXPECT_EQ(scenery.mOffsetFalling, 1);
}

TEST_F(SceneryTest, WaterIsItsOwnTexturedQuad) {
    ASSERT_NE(scenery.mWater, nullptr);
    const Mesh* water = scenery.mWater->mMesh;
    ASSERT_NE(water, nullptr);
    // The quad runs from -5 to 35 units in x and z.
    const Vec3 corners[4] = {{-327680, 0, -327680}, {-327680, 0, 2293760}, {2293760, 0, -327680},
                             {2293760, 0, 2293760}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(water->mVertices[i].x, corners[i].x) << i;
        EXPECT_EQ(water->mVertices[i].y, 0) << i;
        EXPECT_EQ(water->mVertices[i].z, corners[i].z) << i;
    }
    const GLfixed st[8] = {0, 0, 983040, 0, 0, 983040, 983040, 983040};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(water->mTexCoords[i], st[i]) << i;
    // Two triangles share the edge 1-2 and wind the same way, so back-face culling treats both
    // alike.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(water->mIndices[i], indices[i]) << i;
    EXPECT_EQ(water->mVertexCount, 4);
    EXPECT_EQ(water->mTexCoordCount, 4);
    EXPECT_EQ(water->mIndexCount, 6);
    EXPECT_EQ(water->mIndexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(water->mColors, nullptr);
    ASSERT_NE(water->mTexture, nullptr);
    // The water's texture is the last one Init loads.
    EXPECT_EQ(world.platform.loadedIds.back(), 5001);
    for (Mesh* shared : {world.models.mShoreModelA, world.models.mShoreModelB}) EXPECT_NE(water, shared);
    // The OR is 0 only if all three coordinates are 0.
    EXPECT_EQ(scenery.mWater->mPosition.x | scenery.mWater->mPosition.y | scenery.mWater->mPosition.z, 0);
}

TEST_F(SceneryTest, FirstFrameDrawsShoresMirroredThenTwoDriftingLayers) {
    scenery.Draw(&world.render);
    const auto& calls = world.platform.recorder.calls();

    // Six shore draws, each mirrored one with scale y -1.
    std::vector<int64_t> shoreScales;
    // This index carries on past the shore loop, which stops at the first glEnable, and then marks
    // where the water's calls begin.
    size_t i = 0;
    ASSERT_EQ(calls[i++].name, "glPushMatrix");
    for (; i < calls.size() && calls[i].name != "glEnable"; ++i)
        if (calls[i].name == "glScalex") shoreScales.push_back(calls[i].Int(1));
    EXPECT_EQ(shoreScales, (std::vector<int64_t>{65536, -65536, 65536, -65536, 65536, -65536}));

    // From here on, the water: names and the arguments that matter.
    CallList expected = {
        {"glEnable", {GL_BLEND}},
        {"glColor4x", {65536, 65536, 65536, 39321}},
        {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {"glMatrixMode", {GL_TEXTURE}},
        {"glTranslatex", {0, 0, 0}},
        {"glRotatex", {2293760, 0, 0, 1}},
    };
    // First layer: alpha 39321 is 0.6 and the texture turns by 35 degrees. Its shift is 0 because
    // the offset is used before this frame's step. The shore draws left other arrays and another
    // texture current, so all three must be set.
    AppendDraw(expected, {"glTexCoordPointer", "glVertexPointer", "glBindTexture"}, 0);
    // Second layer: texture scale 0.7, alpha 0.35 and height 0.1 (6553). The shift of 655 is the
    // negated new offset, so this layer drifts against the first.
    expected.insert(expected.end(), {{"glLoadIdentity", {}},
                                     {"glScalex", {45875, 45875, 45875}},
                                     {"glTranslatex", {655, 0, 0}},
                                     {"glColor4x", {65536, 65536, 65536, 22937}},
                                     {"glMatrixMode", {GL_MODELVIEW}}});
    AppendDraw(expected, {}, 6553);  // same mesh and texture: no arrays, no bind
    expected.insert(expected.end(), {
        {"glMatrixMode", {GL_TEXTURE}},
        {"glLoadIdentity", {}},
        {"glMatrixMode", {GL_MODELVIEW}},
        {"glDisable", {GL_BLEND}},
        {"glColor4x", {65536, 65536, 65536, 65536}},
        {"glPopMatrix", {}},
    });
    ASSERT_EQ(calls.size() - i, expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        const auto& call = calls[i + k];
        EXPECT_EQ(call.name, expected[k].first) << "water call " << k;
        for (size_t a = 0; a < expected[k].second.size(); ++a)
            EXPECT_EQ(call.Int(a), expected[k].second[a]) << call.name << " (water call " << k << ") arg " << a;
    }
    EXPECT_EQ(scenery.mWaterOffset, -655);
}

TEST_F(SceneryTest, DrawLeavesScalesAndWaterHeightAsTheyWere) {
    for (int frame = 0; frame < 3; ++frame) {
        scenery.Draw(&world.render);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(scenery.mShore[s].mScale.x, kUnit);
            EXPECT_EQ(scenery.mShore[s].mScale.y, kUnit);
            EXPECT_EQ(scenery.mShore[s].mScale.z, kUnit);
        }
        EXPECT_EQ(scenery.mWater->mPosition.y, 0);
    }
    EXPECT_EQ(world.platform.recorder.Count("glPushMatrix"), world.platform.recorder.Count("glPopMatrix"));
}

TEST_F(SceneryTest, OffsetSwingsWithinBoundsAndTurnsInTheFrameItPasses) {
    GLfixed previous = 0;
    GLfixed largest = 0;
    int firstTurn = 0;
    // Long enough to reach both ends: -983155 in frame 1501 and +983155 in frame 4503.
    for (int frame = 1; frame <= 7000; ++frame) {
        const uint8_t fallingBefore = scenery.mOffsetFalling;
        scenery.Draw(&world.render);
        world.platform.recorder.Clear();
        const GLfixed offset = scenery.mWaterOffset;
        ASSERT_EQ(std::abs(offset - previous), 655) << "frame " << frame;
        // The step follows the flag as it stood before Draw; the flag turns only after the step.
        ASSERT_EQ(offset < previous, fallingBefore == 1) << "frame " << frame;
        const bool passed = offset > 983040 || offset < -983040;
        if (passed) {
            ASSERT_EQ(scenery.mOffsetFalling, offset > 0 ? 1 : 0) << "frame " << frame;
            if (!firstTurn) firstTurn = frame;
        }
        largest = std::max(largest, std::abs(offset));
        previous = offset;
    }
    // 1500 steps of 655 reach 982500, still inside 983040 (15.0). Step 1501 reaches 983155, and
    // the offset is not clamped back to the bound.
    EXPECT_EQ(firstTurn, 1501);
    EXPECT_EQ(largest, 983155);
}

TEST_F(SceneryTest, DestroyLeavesTheSharedShoreMeshesToTheLibrary) {
    Mesh* b = world.models.mShoreModelB;  // shown by objects 0 and 2
    // TearDown repeats both this Destroy and the world's shutdown, so each must be harmless the
    // second time.
    scenery.Destroy();
    EXPECT_EQ(scenery.mShore, nullptr);
    EXPECT_EQ(scenery.mWater, nullptr);
    ASSERT_EQ(world.models.mShoreModelB, b);
    EXPECT_NE(b->mVertices, nullptr);
    EXPECT_NE(b->mTexture, nullptr);
    // Only the library's meshes remain; Release takes them and the table.
    world.Shutdown();
    EXPECT_TRUE(world.platform.live.empty());
}

TEST(SceneryShare, ThreeObjectsOnOneModelAreReleasedOnce) {
    World world;
    // The model bytes here are 2, 4 and 6, all even, so model B is never loaded.
    world.platform.randomBytes = {2, 1, 1, 1, 4, 1, 1, 6, 1};
    Scenery scenery{};
    ASSERT_TRUE(scenery.Init(world.platform.shell(), &world.models));
    EXPECT_EQ(world.models.mShoreModelB, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scenery.mShore[i].mMesh, world.models.mShoreModelA);
    scenery.Destroy();
    world.Shutdown();
    EXPECT_TRUE(world.platform.live.empty());
}

TEST(SceneryInit, AllocationFailuresAreReportedAndLeaveNothing) {
    ExpectCleanAllocationFailures<Scenery>(
        "Scenery", [](Scenery& s, World& w) { return s.Init(w.platform.shell(), &w.models); });
}

}  // namespace
