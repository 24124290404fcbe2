/*
 * Checks how the backdrop box is placed and drawn, judging the drawing by the GL calls the fake
 * platform records. Init must set the geometry without touching GL; Draw must switch to coloured,
 * untextured drawing and then put back the state that textured meshes rely on. The fixture
 * destroys the backdrop before world.Finish, since its object points at a mesh held by world.
 */
#include <gtest/gtest.h>

#include "game/backdrop.h"
#include "game/player.h"
#include "world_fixture.h"

namespace {

class BackdropTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backdrop.Init(&world.shared)); }
    void TearDown() override {
        backdrop.Destroy();
        world.Finish();
    }

    World world;
    Backdrop backdrop{};
};

// In 16.16 fixed point the scale is 50 by 80 by 50, the position 30 units down and the z rotation
// 90 degrees.
TEST_F(BackdropTest, InitStretchesTheBoxAroundTheSceneWithoutGL) {
    const SceneObject* box = backdrop.mObject;
    EXPECT_EQ(box->mMesh, world.models.mBackdropModel);
    EXPECT_EQ(box->mScale.x, 3276800);
    EXPECT_EQ(box->mScale.y, 5242880);
    EXPECT_EQ(box->mScale.z, 3276800);
    EXPECT_EQ(box->mPosition.x, 0);
    EXPECT_EQ(box->mPosition.y, -1966080);
    EXPECT_EQ(box->mPosition.z, 0);
    EXPECT_EQ(box->mRotation.x, 0);
    EXPECT_EQ(box->mRotation.y, 0);
    EXPECT_EQ(box->mRotation.z, 5898240);
    EXPECT_TRUE(world.platform.recorder.calls().empty());
}

TEST_F(BackdropTest, DrawsUntexturedFromColoursAndRestoresTheState) {
    // As the render state leaves it: texturing and the two arrays on.
    GLStateTracker state;
    state.enabled = {GL_TEXTURE_2D};
    state.arrays = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY};
    backdrop.Draw(&world.render);

    bool drew = false;
    // Replays the recorded calls into the tracker. Each call is applied after the check, so at
    // glDrawElements the tracker holds what the earlier calls set up.
    for (const auto& call : world.platform.recorder.calls()) {
        if (call.name == "glDrawElements") {
            drew = true;
            EXPECT_FALSE(GLStateTracker::Has(state.enabled, GL_TEXTURE_2D));
            EXPECT_TRUE(GLStateTracker::Has(state.arrays, GL_COLOR_ARRAY));
            EXPECT_FALSE(GLStateTracker::Has(state.arrays, GL_TEXTURE_COORD_ARRAY));
            EXPECT_TRUE(GLStateTracker::Has(state.arrays, GL_VERTEX_ARRAY));
        }
        state.Apply(call);
    }
    EXPECT_TRUE(drew);
    EXPECT_TRUE(GLStateTracker::Has(state.enabled, GL_TEXTURE_2D));
    EXPECT_FALSE(GLStateTracker::Has(state.arrays, GL_COLOR_ARRAY));
    EXPECT_TRUE(GLStateTracker::Has(state.arrays, GL_TEXTURE_COORD_ARRAY));
    // GL leaves the current colour undefined after drawing with a colour array, so white must be
    // set again, and the last check wants that as the final call.
    EXPECT_EQ(state.color, (std::vector<int64_t>{65536, 65536, 65536, 65536}));

    const auto& r = world.platform.recorder;
    EXPECT_EQ(r.Count("glTexCoordPointer"), 0u);
    EXPECT_EQ(r.Count("glBindTexture"), 0u);
    EXPECT_EQ(r.Count("glColorPointer"), 1u);
    const std::vector<std::string> names = r.Names();
    const std::vector<std::string> head(names.begin(), names.begin() + 3);
    EXPECT_EQ(head, (std::vector<std::string>{"glDisable", "glEnableClientState", "glDisableClientState"}));
    EXPECT_EQ(names.back(), "glColor4x");
}

// The backdrop sets no texture coordinates, so the one call seen must come from the player.
// Argument 3 is the pointer, after size, type and stride.
TEST_F(BackdropTest, NextTexturedMeshGetsItsOwnTextureCoordinates) {
    Player player{};
    ASSERT_TRUE(player.Init(&world.shared));
    world.platform.recorder.Clear();
    backdrop.Draw(&world.render);
    player.Draw(&world.render);
    const auto texCoords = world.platform.recorder.Calls("glTexCoordPointer");
    ASSERT_EQ(texCoords.size(), 1u);
    EXPECT_EQ(texCoords[0].Ptr<GLfixed>(3), world.models.mPlayerModel->mTexCoords);
    EXPECT_EQ(world.platform.recorder.Count("glBindTexture"), 1u);
    // This player is local to the test, so TearDown does not release it; it has to go before
    // world.Finish runs.
    player.Destroy();
}

TEST(BackdropInit, AllocationFailuresAreReportedAndLeaveNothing) {
    ExpectCleanAllocationFailures<Backdrop>("Backdrop", [](Backdrop& b, World& w) { return b.Init(&w.shared); });
}

}  // namespace
