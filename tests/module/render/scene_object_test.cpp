/*
 * Checks the GL calls that DrawObject makes and the state it leaves in a RenderContext, then how
 * SceneObject and Mesh rotate, construct and destroy. The drawing tests send GL to a recorder,
 * wrap a TestMesh in a SceneObject, draw it, and count or compare the recorded calls. The last
 * mesh and texture carry over from draw to draw inside one test, so the order of draws decides
 * which calls are expected. Clearing the recorder between draws drops the earlier calls but leaves
 * that carried state alone.
 */
#include <gtest/gtest.h>

#include "base/base.h"
#include "render/gl_binding.h"
#include "render/render_context.h"
#include "render/scene.h"
#include "support/fake_platform.h"

namespace {

// A one-triangle mesh over caller-owned arrays.
struct TestMesh {
    // Coordinates are 16.16 fixed point, as GL_FIXED takes them: 65536 is 1.0.
    Vec3 vertices[3] = {{0, 0, 0}, {65536, 0, 0}, {0, 65536, 0}};
    GLfixed texCoords[6] = {0, 0, 65536, 0, 0, 65536};
    uint8_t colors[12] = {};
    uint16_t indices[3] = {0, 1, 2};
    Texture texture{};
    Mesh mesh{};

    // The mesh points into this object's own arrays, so a TestMesh must outlive its draws, and a
    // copy's mesh would still point at the original. Mesh::Destroy must not be called on it,
    // because these arrays were never allocated. `name` counts only when `textured` is true.
    TestMesh(GLuint name, bool textured, bool withColors) {
        mesh.Construct();
        mesh.mVertices = vertices;
        mesh.mIndices = indices;
        mesh.mVertexCount = 3;
        mesh.mIndexCount = 3;
        if (textured) {
            texture.mName = name;
            mesh.mTexture = &texture;
            mesh.mTexCoords = texCoords;
            // Counts coordinate pairs, not values: six numbers make three.
            mesh.mTexCoordCount = 3;
        }
        if (withColors) mesh.mColors = colors;
    }
};

// GoogleTest builds a new fixture for each test, so the recorder and the render state start fresh
// every time.
class DrawObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGLInterface(platform.recorder.gl());
        // The zero of a value-initialised context would look like texture name 0 already being
        // bound; -1 matches none of the names used here.
        render.mLastTexture = -1;  // as the render state leaves it
    }
    // The object only borrows the mesh, which must stay alive while the object is drawn.
    SceneObject Object(Mesh* mesh) {
        SceneObject object;
        object.Construct();
        object.mMesh = mesh;
        return object;
    }
    size_t PointerCalls() const {
        const auto& r = platform.recorder;
        return r.Count("glTexCoordPointer") + r.Count("glVertexPointer") + r.Count("glColorPointer");
    }

    fake::Platform platform;
    RenderContext render{};
};

TEST_F(DrawObjectTest, OneDrawMakesExactlyTheseCalls) {
    TestMesh m(7, true, false);
    SceneObject object = Object(&m.mesh);
    // These are raw fixed-point values, all different, so a swapped axis or a mixed-up field shows
    // in the recorded arguments.
    object.mPosition = {1, 2, 3};
    object.mScale = {4, 5, 6};
    object.mRotation = {10, 20, 30};
    DrawObject(&render, &object);

    using Args = std::vector<uint64_t>;
    const auto addr = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
    // The order is part of the check. GL applies the last matrix call to the vertices first, so
    // they turn about z, then x, then y, and are then scaled and moved. The y rotation of 20
    // becomes {20, 0, 65536, 0}: the angle, then the axis with 1.0 in y.
    const std::vector<std::pair<std::string, Args>> expected = {
        {"glTexCoordPointer", {2, GL_FIXED, 0, addr(m.texCoords)}},
        {"glVertexPointer", {3, GL_FIXED, 0, addr(m.vertices)}},
        {"glBindTexture", {GL_TEXTURE_2D, 7}},
        {"glPushMatrix", {}},
        {"glTranslatex", {1, 2, 3}},
        {"glScalex", {4, 5, 6}},
        {"glRotatex", {20, 0, 65536, 0}},
        {"glRotatex", {10, 65536, 0, 0}},
        {"glRotatex", {30, 0, 0, 65536}},
        {"glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, addr(m.indices)}},
        {"glPopMatrix", {}},
    };
    const auto& calls = platform.recorder.calls();
    // Must stop the test on a mismatch, since the loop below indexes `expected` by the number of
    // recorded calls.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, expected[i].first) << "call " << i;
        EXPECT_EQ(calls[i].args, expected[i].second) << calls[i].name << " (call " << i << ")";
    }
    EXPECT_EQ(render.mLastMesh, &m.mesh);
    EXPECT_EQ(render.mLastTexture, 7);
}

TEST_F(DrawObjectTest, NewObjectIsDrawnAtTheOriginUnrotatedAtScaleOne) {
    TestMesh m(1, true, false);
    SceneObject object = Object(&m.mesh);
    DrawObject(&render, &object);
    EXPECT_EQ(platform.recorder.Calls("glTranslatex")[0].args, (std::vector<uint64_t>{0, 0, 0}));
    EXPECT_EQ(platform.recorder.Calls("glScalex")[0].args, (std::vector<uint64_t>{65536, 65536, 65536}));
    for (const auto& rotate : platform.recorder.Calls("glRotatex")) EXPECT_EQ(rotate.Int(0), 0);
}

// Reuse depends on the mesh and not on the object: `second` was never drawn before, yet it needs
// no pointer calls. The first draw makes three because this mesh has both texture coordinates and
// colours.
TEST_F(DrawObjectTest, RepeatedMeshSetsNoPointersAndBindsNothing) {
    TestMesh m(3, true, true);
    SceneObject first = Object(&m.mesh);
    SceneObject second = Object(&m.mesh);
    DrawObject(&render, &first);
    EXPECT_EQ(PointerCalls(), 3u);
    platform.recorder.Clear();
    DrawObject(&render, &first);   // the same object again
    DrawObject(&render, &second);  // another object with the same mesh
    EXPECT_EQ(PointerCalls(), 0u);
    EXPECT_EQ(platform.recorder.Count("glBindTexture"), 0u);
    EXPECT_EQ(platform.recorder.Count("glDrawElements"), 2u);
}

TEST_F(DrawObjectTest, MissingArraysAreNotHandedToGL) {
    TestMesh colouredOnly(0, false, true);
    TestMesh texturedOnly(5, true, false);
    SceneObject a = Object(&colouredOnly.mesh);
    SceneObject b = Object(&texturedOnly.mesh);
    DrawObject(&render, &a);
    EXPECT_EQ(platform.recorder.Count("glTexCoordPointer"), 0u);
    EXPECT_EQ(platform.recorder.Count("glVertexPointer"), 1u);
    EXPECT_EQ(platform.recorder.Count("glColorPointer"), 1u);
    platform.recorder.Clear();
    DrawObject(&render, &b);
    EXPECT_EQ(platform.recorder.Count("glTexCoordPointer"), 1u);
    EXPECT_EQ(platform.recorder.Count("glVertexPointer"), 1u);
    EXPECT_EQ(platform.recorder.Count("glColorPointer"), 0u);
}

// Drawing `a` binds 9, `b` has no texture and leaves that record alone, and `c` has another mesh
// but the same name. So `c` sets its pointers again without a second bind.
TEST_F(DrawObjectTest, UntexturedMeshKeepsTheLastBoundName) {
    TestMesh first(9, true, false);
    TestMesh box(0, false, true);
    TestMesh sameTexture(9, true, false);
    SceneObject a = Object(&first.mesh);
    SceneObject b = Object(&box.mesh);
    SceneObject c = Object(&sameTexture.mesh);
    DrawObject(&render, &a);
    DrawObject(&render, &b);
    EXPECT_EQ(render.mLastTexture, 9);
    DrawObject(&render, &c);
    EXPECT_EQ(platform.recorder.Count("glBindTexture"), 1u);
    EXPECT_EQ(platform.recorder.Count("glTexCoordPointer"), 2u);  // c's own arrays
}

// The two fields are reset for separate reasons: a null mLastMesh brings the pointer calls back,
// and -1 in mLastTexture brings the bind back.
TEST_F(DrawObjectTest, FirstTexturedDrawAfterResetBinds) {
    TestMesh m(1, true, false);
    SceneObject object = Object(&m.mesh);
    DrawObject(&render, &object);
    render.mLastMesh = nullptr;  // what the render state does
    render.mLastTexture = -1;
    platform.recorder.Clear();
    DrawObject(&render, &object);
    EXPECT_EQ(platform.recorder.Count("glBindTexture"), 1u);
    EXPECT_EQ(platform.recorder.Count("glVertexPointer"), 1u);
}

// The last name is kept in 16 signed bits, so 40000 is stored as -25536 and does not equal the
// mesh's name at the next draw. All three draws therefore bind, while the vertex pointer is still
// set once because the mesh is remembered separately.
TEST_F(DrawObjectTest, NamesFrom32768OnAreBoundAtEveryDraw) {
    TestMesh m(40000, true, false);
    SceneObject object = Object(&m.mesh);
    for (int i = 0; i < 3; ++i) DrawObject(&render, &object);
    EXPECT_EQ(platform.recorder.Count("glBindTexture"), 3u);
    EXPECT_EQ(render.mLastTexture, static_cast<int16_t>(40000 - 65536));
    EXPECT_EQ(platform.recorder.Count("glVertexPointer"), 1u);
}

// A sum beyond 359 degrees either way is replaced by the step alone, not wrapped by 360. So 358 +
// 2 gives 2, 357 + 2 stays at 359, and one raw unit past 359 degrees leaves 1.
TEST(SceneObjectRotate, SumsOutsidePlusMinus359RestartFromZero) {
    struct Case {
        GLfixed angle, step, result;
    };
    const GLfixed deg = 65536;
    const Case cases[] = {
        {359 * deg, 0, 359 * deg},
        {359 * deg, 1, 1},
        {-358 * deg, -2 * deg, -2 * deg},
        {358 * deg, 2 * deg, 2 * deg},
        {357 * deg, 2 * deg, 359 * deg},
        {-357 * deg, -2 * deg, -359 * deg},
        {0, 90 * deg, 90 * deg},
    };
    for (const Case& c : cases) {
        SceneObject object;
        object.Construct();
        object.mRotation = {c.angle, c.angle, c.angle};
        object.Rotate(Vec3{c.step, c.step, c.step});
        EXPECT_EQ(object.mRotation.x, c.result) << c.angle << " + " << c.step;
        EXPECT_EQ(object.mRotation.y, c.result) << c.angle << " + " << c.step;
        EXPECT_EQ(object.mRotation.z, c.result) << c.angle << " + " << c.step;
    }
}

// One call gives three outcomes: x reaches 360 and restarts at 2, y simply becomes 12, and z sits
// exactly on the limit and stays.
TEST(SceneObjectRotate, EachAxisIsTestedOnItsOwnValues) {
    const GLfixed deg = 65536;
    SceneObject object;
    object.Construct();
    object.mRotation = {358 * deg, 10 * deg, -359 * deg};
    object.Rotate(Vec3{2 * deg, 2 * deg, 0});
    EXPECT_EQ(object.mRotation.x, 2 * deg);
    EXPECT_EQ(object.mRotation.y, 12 * deg);
    EXPECT_EQ(object.mRotation.z, -359 * deg);
}

TEST(SceneObjectLife, ConstructAndDestroy) {
    SceneObject object;
    // Nonzero values first, so the zeros and the 65536 scale checked below can only come from
    // Construct.
    object.mPosition = {1, 1, 1};
    object.mRotation = {1, 1, 1};
    object.mScale = {1, 1, 1};
    object.Construct();
    // The OR is zero only when all three components are zero.
    EXPECT_EQ(object.mPosition.x | object.mPosition.y | object.mPosition.z, 0);
    EXPECT_EQ(object.mRotation.x | object.mRotation.y | object.mRotation.z, 0);
    EXPECT_EQ(object.mScale.x, 65536);
    EXPECT_EQ(object.mScale.y, 65536);
    EXPECT_EQ(object.mScale.z, 65536);
    Mesh mesh{};
    // The mesh is a local variable, so Destroy may only drop the pointer, not free what it points
    // to.
    object.mMesh = &mesh;
    object.Destroy();
    EXPECT_EQ(object.mMesh, nullptr);
}

TEST(MeshLife, DestroyReleasesTheTextureRecordAndEveryArray) {
    // Declared before the allocations so that they are entered in its `live` record.
    fake::Platform platform;
    Mesh* mesh = BASE_NEW(Mesh);
    mesh->Construct();
    EXPECT_EQ(mesh->mIndexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    mesh->mTexture = BASE_NEW(Texture);
    mesh->mVertices = BASE_NEW_ARRAY(Vec3, 3);
    mesh->mIndices = BASE_NEW_ARRAY(uint16_t, 3);
    mesh->mColors = BASE_NEW_ARRAY(uint8_t, 12);
    mesh->mTexCoords = BASE_NEW_ARRAY(GLfixed, 6);
    mesh->Destroy();
    // Six blocks were allocated: the mesh, its texture record and four arrays. Destroy frees five,
    // and the mesh itself is left to BaseFree.
    EXPECT_EQ(platform.live.size(), 1u);  // only the record itself
    EXPECT_EQ(mesh->mTexture, nullptr);
    EXPECT_EQ(mesh->mVertices, nullptr);
    EXPECT_EQ(mesh->mIndices, nullptr);
    EXPECT_EQ(mesh->mColors, nullptr);
    EXPECT_EQ(mesh->mTexCoords, nullptr);
    mesh->Destroy();  // a second teardown finds nothing to free
    BaseFree(mesh);
    EXPECT_TRUE(platform.live.empty());
}

}  // namespace
