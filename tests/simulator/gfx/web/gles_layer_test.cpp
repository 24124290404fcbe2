// The GL ES layer over a float-only GL, against a GL that records the calls
// it gets: fixed-point entries in float, enumerants kept as integers, fixed
// client arrays converted at the draws over the vertices they reach.
#include "gfx/web/gles_layer.h"

#include <gtest/gtest.h>

#include "recording_gl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hsim {
namespace {

// Calls go in through the layer's table and come out in gCalls, a list shared by the tests, where
// each recorded call holds its name, its arguments as doubles and, for vector entries, the values
// read from memory. Pointer calls for arrays needing conversion are withheld until a draw, so
// those tests set up arrays, draw, and then follow the recorded pointer to the converted floats.
// Since state calls are recorded too, tests clear the list between set-up and draw when they count
// or order calls.
class GlesLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layer is given the address of the fixture's own table, so an entry changed later in
        // a test is seen when the layer next looks it up. The list is cleared after this, so
        // nothing recorded before the test body counts.
        UseFloatGL(&gl_);
        gCalls.clear();
    }
    // gl_ dies with the fixture, so the layer must let go of its address here or it would be left
    // pointing at a destroyed object.
    void TearDown() override { UseFloatGL(nullptr); }
    const GLInterfaceOps& L() { return GlesLayerTable(); }
    // The result points into gCalls and keeps call order. Clearing the list or recording another
    // call can invalidate the pointers, so take them after the last layer call whose record is
    // wanted.
    std::vector<const Call*> Named(const std::string& name) {
        std::vector<const Call*> out;
        for (const Call& c : gCalls)
            if (c.name == name) out.push_back(&c);
        return out;
    }
    FloatGL gl_ = RecordingGL();
};

// GLfixed is 16.16: the value is the integer divided by 65536, so 0x8000 is 0.5 and 0x10000 is 1.
// The 0x4000 used below is likewise 0.25.
constexpr GLfixed kHalf = 0x8000, kOne = 0x10000;

// One entry call and the single float call it must become. Doubles hold both the enumerants and
// the converted values exactly, so one list can mix them.
struct ScalarCase {
    const char* what;
    std::function<void(const GLInterfaceOps&)> call;
    std::string expect;
    std::vector<double> args;
};

// Whether a parameter is divided depends on its name, not on the entry: glFogx turns
// GL_FOG_DENSITY with 0x8000 into glFogf with 0.5, but passes GL_LINEAR whole to glFogi. Unit 0 of
// glMultiTexCoord4x becomes plain glTexCoord4f, so the unit drops out of the expected arguments.
TEST_F(GlesLayerTest, FixedPointEntriesReachTheirFloatForms) {
    const std::vector<ScalarCase> cases = {
        {"alpha", [](auto& l) { l.glAlphaFuncx(GL_GREATER, kHalf); }, "glAlphaFunc", {GL_GREATER, 0.5}},
        {"clear colour", [](auto& l) { l.glClearColorx(kHalf, kOne, 0, 0x4000); }, "glClearColor", {0.5, 1, 0, 0.25}},
        {"clear depth", [](auto& l) { l.glClearDepthx(kOne); }, "glClearDepthf", {1}},
        {"colour", [](auto& l) { l.glColor4x(kOne, kHalf, 0, -kOne); }, "glColor4f", {1, 0.5, 0, -1}},
        {"depth range", [](auto& l) { l.glDepthRangex(0, kHalf); }, "glDepthRangef", {0, 0.5}},
        {"fog density", [](auto& l) { l.glFogx(GL_FOG_DENSITY, kHalf); }, "glFogf", {GL_FOG_DENSITY, 0.5}},
        {"fog mode", [](auto& l) { l.glFogx(GL_FOG_MODE, GL_LINEAR); }, "glFogi", {GL_FOG_MODE, GL_LINEAR}},
        {"frustum", [](auto& l) { l.glFrustumx(-kOne, kOne, -kHalf, kHalf, kOne, 100 * kOne); }, "glFrustumf",
         {-1, 1, -0.5, 0.5, 1, 100}},
        {"ortho", [](auto& l) { l.glOrthox(0, 240 * kOne, 0, 320 * kOne, -kOne, kOne); }, "glOrthof",
         {0, 240, 0, 320, -1, 1}},
        {"light model", [](auto& l) { l.glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, kOne); }, "glLightModelf",
         {GL_LIGHT_MODEL_TWO_SIDE, 1}},
        {"line width", [](auto& l) { l.glLineWidthx(3 * kOne); }, "glLineWidth", {3}},
        {"normal", [](auto& l) { l.glNormal3x(0, -kOne, kHalf); }, "glNormal3f", {0, -1, 0.5}},
        {"point size", [](auto& l) { l.glPointSizex(2 * kOne + kHalf); }, "glPointSize", {2.5}},
        {"polygon offset", [](auto& l) { l.glPolygonOffsetx(kOne, 2 * kOne); }, "glPolygonOffset", {1, 2}},
        {"rotate", [](auto& l) { l.glRotatex(90 * kOne, 0, 0, kOne); }, "glRotatef", {90, 0, 0, 1}},
        {"sample coverage", [](auto& l) { l.glSampleCoveragex(kHalf, GL_TRUE); }, "glSampleCoverage", {0.5, 1}},
        {"scale", [](auto& l) { l.glScalex(2 * kOne, kHalf, -kOne); }, "glScalef", {2, 0.5, -1}},
        {"translate", [](auto& l) { l.glTranslatex(0, -3 * kOne, kHalf); }, "glTranslatef", {0, -3, 0.5}},
        {"multitexture coordinate", [](auto& l) { l.glMultiTexCoord4x(GL_TEXTURE0, kHalf, kOne, 0, kOne); },
         "glTexCoord4f", {0.5, 1, 0, 1}},
        // Enumerants and booleans go as the integers they are, never /65536.
        {"texture env mode", [](auto& l) { l.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
         "glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE}},
        {"texture env mode as vector",
         [](auto& l) {
             // The vector form carries an enumerant behind its pointer. Treated as fixed-point,
             // GL_REPLACE (0x1E01, 7681) would become about 0.117 and name no mode.
             const GLfixed mode = GL_REPLACE;
             l.glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
         },
         "glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE}},
        {"texture filter", [](auto& l) { l.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         "glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}},
        {"texture wrap", [](auto& l) { l.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT); },
         "glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT}},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing for each case makes index 0 this case's call and lets the count of one catch
        // extra calls as well as missing ones.
        gCalls.clear();
        c.call(L());
        // ASSERT rather than EXPECT, because the next lines index gCalls[0]. A failure leaves the
        // whole test, so the cases after it do not run.
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].name, c.expect);
        // The sizes must agree before the loop, which indexes the recorded arguments by the
        // expected count.
        ASSERT_EQ(gCalls[0].args.size(), c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i) EXPECT_DOUBLE_EQ(gCalls[0].args[i], c.args[i]) << "argument " << i;
    }
}

// A unit the float GL cannot address without an entry of its own is left
// alone rather than given to the first unit.
TEST_F(GlesLayerTest, OtherUnitsCurrentCoordinatesAreNotGivenToTheFirst) {
    L().glMultiTexCoord4x(GL_TEXTURE1, kOne, kOne, 0, kOne);
    EXPECT_TRUE(gCalls.empty());
}

// Like ScalarCase, but for calls that pass a pointer: what is compared is the floats found behind
// it, not the target or parameter name.
struct VectorCase {
    const char* what;
    std::function<void(const GLInterfaceOps&)> call;
    std::string expect;
    std::vector<float> values;  // four, zero-padded
};

TEST_F(GlesLayerTest, VectorEntriesGiveTheirValuesInFloat) {
    // Static so that the lambdas, which capture nothing, may take the address of these values.
    static const GLfixed kFour[] = {kOne, kHalf, 0, -kOne};
    static const GLfixed kShine = 10 * kOne;
    // The parameter name decides how many values are read. GL_SPOT_DIRECTION takes three, so the
    // -1 in fourth place must not appear and the padding stays 0. GL_SHININESS takes one, and
    // reading four from &kShine would run past it. The scalar entries also arrive at the vector
    // forms, with one value.
    const std::vector<VectorCase> cases = {
        {"light position", [](auto& l) { l.glLightxv(GL_LIGHT0, GL_POSITION, kFour); }, "glLightfv", {1, 0.5, 0, -1}},
        {"spot direction: three", [](auto& l) { l.glLightxv(GL_LIGHT0, GL_SPOT_DIRECTION, kFour); }, "glLightfv",
         {1, 0.5, 0, 0}},
        {"light scalar", [](auto& l) { l.glLightx(GL_LIGHT1, GL_SPOT_EXPONENT, 2 * kOne); }, "glLightfv", {2, 0, 0, 0}},
        {"material colour", [](auto& l) { l.glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, kFour); }, "glMaterialfv",
         {1, 0.5, 0, -1}},
        {"material shininess", [](auto& l) { l.glMaterialxv(GL_FRONT_AND_BACK, GL_SHININESS, &kShine); },
         "glMaterialfv", {10, 0, 0, 0}},
        {"material scalar", [](auto& l) { l.glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, kHalf); }, "glMaterialfv",
         {0.5, 0, 0, 0}},
        {"env colour", [](auto& l) { l.glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kFour); }, "glTexEnvfv",
         {1, 0.5, 0, -1}},
        {"fog colour", [](auto& l) { l.glFogxv(GL_FOG_COLOR, kFour); }, "glFogfv", {1, 0.5, 0, -1}},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        c.call(L());
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].name, c.expect);
        EXPECT_EQ(gCalls[0].values, c.values);
    }
}

TEST_F(GlesLayerTest, MatrixIsGivenInFloat) {
    GLfixed m[16];
    // Sixteen different values from -4 to 3.5, so a transposed or shifted matrix would fail: m[0]
    // is -8 * 0x8000, which is -4.0, and m[15] is 7 * 0x8000, which is 3.5.
    for (int i = 0; i < 16; ++i) m[i] = (i - 8) * kHalf;
    L().glLoadMatrixx(m);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].name, "glLoadMatrixf");
    ASSERT_EQ(gCalls[0].values.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(gCalls[0].values[i], (i - 8) * 0.5f);
}

// Six vertices of x, y, z and a pad word (stride 16); the draw reaches 3..5.
TEST_F(GlesLayerTest, FixedVertexArrayIsConvertedOverTheIndicesDrawn) {
    GLfixed vertices[6][4];
    for (int i = 0; i < 6; ++i) {
        vertices[i][0] = i * kOne;
        vertices[i][1] = -i * kHalf;
        vertices[i][2] = kOne;
        // Converted by mistake it would read as about 32768, far from any expected coordinate.
        vertices[i][3] = 0x7fffffff;  // padding, never a coordinate
    }
    L().glEnableClientState(GL_VERTEX_ARRAY);
    L().glVertexPointer(3, GL_FIXED, sizeof vertices[0], vertices);
    EXPECT_TRUE(Named("glVertexPointer").empty()) << "a fixed array reached the GL as it is";
    // Out of order on purpose to the check: the range is the smallest to the largest index, 3 to
    // 5, not the first to the last.
    const GLushort indices[] = {5, 3, 4};
    L().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);

    const auto pointers = Named("glVertexPointer");
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_EQ(pointers[0]->args[0], 3);
    EXPECT_EQ(pointers[0]->args[1], GL_FLOAT);
    // The applet's stride of 16 becomes 0, since the converted vertices are packed three floats
    // each with the pad word dropped.
    EXPECT_EQ(pointers[0]->args[2], 0);
    // The recorder keeps pointers as doubles, exact for addresses below 2^53, so the cast gives
    // the address back. The floats are read after the draw has returned, so the converted storage
    // has to outlive the call.
    const auto* floats = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(pointers[0]->args[3]));
    // Converted vertices keep their original positions: vertex 3 starts at floats[9], with y of -3
    // * 0x8000 / 65536 = -1.5. That is why the applet's indices can go to the GL unchanged, as
    // checked below.
    for (int i = 3; i < 6; ++i) {
        EXPECT_FLOAT_EQ(floats[i * 3 + 0], static_cast<float>(i));
        EXPECT_FLOAT_EQ(floats[i * 3 + 1], -0.5f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(floats[i * 3 + 2], 1.0f);
    }
    // Vertices the indices do not reach are not converted.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(floats[i], 0.0f) << i;
    ASSERT_EQ(gCalls.back().name, "glDrawElements");
    EXPECT_EQ(gCalls.back().args[3], Number(indices));
}

TEST_F(GlesLayerTest, DrawArraysConvertsItsRangeOfEveryEnabledFixedArray) {
    GLfixed colours[5 * 4], coords[5 * 2];
    // Each step is 0x1000 / 65536, or 1/16, so element 8 is 0.5.
    for (int i = 0; i < 20; ++i) colours[i] = i * 0x1000;
    for (int i = 0; i < 10; ++i) coords[i] = i * kHalf;
    GLfloat positions[5 * 2] = {};
    L().glEnableClientState(GL_VERTEX_ARRAY);
    L().glEnableClientState(GL_COLOR_ARRAY);
    L().glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    L().glVertexPointer(2, GL_FLOAT, 0, positions);  // float: the GL's at once, untouched
    L().glColorPointer(4, GL_FIXED, 0, colours);
    L().glTexCoordPointer(2, GL_FIXED, 0, coords);
    // Drops the float glVertexPointer call already passed on, so the check after the draw shows
    // that it is not given a second time.
    gCalls.clear();
    // First 2 and count 3 reach vertices 2 to 4: colour elements 8 to 19 at four a vertex, and
    // coordinate elements 4 to 9 at two a vertex. The loops below check just those, counted from
    // vertex 0 of the converted array.
    L().glDrawArrays(GL_TRIANGLE_STRIP, 2, 3);

    EXPECT_TRUE(Named("glVertexPointer").empty());
    const auto colour = Named("glColorPointer");
    ASSERT_EQ(colour.size(), 1u);
    const auto* c = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(colour[0]->args[3]));
    for (int i = 8; i < 20; ++i) EXPECT_FLOAT_EQ(c[i], i / 16.0f) << i;
    const auto coord = Named("glTexCoordPointer");
    ASSERT_EQ(coord.size(), 1u);
    EXPECT_EQ(coord[0]->args[1], GL_FLOAT);
    const auto* t = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(coord[0]->args[3]));
    for (int i = 4; i < 10; ++i) EXPECT_FLOAT_EQ(t[i], i * 0.5f) << i;
    EXPECT_EQ(gCalls.back().name, "glDrawArrays");
}

// Byte positions and texture coordinates keep their values; byte normals
// are signed normalised; byte indices reach the GL as unsigned shorts.
TEST_F(GlesLayerTest, ByteArraysAndIndicesAreGivenAsTheEmulationDrawsThem) {
    const GLbyte positions[] = {-1, 2, 3, 4, -5, 6, 7, 8, 127};
    // Signed normalising here is (2c + 1) / 255: 127 gives 1 and -128 gives -1, while 0 gives
    // 1/255, about 0.0039. Zero is therefore not exact, hence the 0.005 tolerance below.
    const GLbyte normals[] = {0, 127, -128, 0, 0, 0, 1, -1, 0};
    L().glEnableClientState(GL_VERTEX_ARRAY);
    L().glEnableClientState(GL_NORMAL_ARRAY);
    L().glVertexPointer(3, GL_BYTE, 0, positions);
    L().glNormalPointer(GL_BYTE, 0, normals);
    // Both arrays are held back until a draw, when the range of vertices to convert is known.
    EXPECT_TRUE(Named("glVertexPointer").empty() && Named("glNormalPointer").empty());
    const GLubyte indices[] = {2, 0, 1};
    L().glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);

    const auto vertex = Named("glVertexPointer");
    ASSERT_EQ(vertex.size(), 1u);
    EXPECT_EQ(vertex[0]->args[1], GL_FLOAT);
    const auto* v = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(vertex[0]->args[3]));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(v[i], positions[i]) << i;
    const auto normal = Named("glNormalPointer");
    ASSERT_EQ(normal.size(), 1u);
    // glNormalPointer has no size argument, so its pointer is argument 2, where the other pointer
    // calls have it at 3.
    const auto* n = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(normal[0]->args[2]));
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_FLOAT_EQ(n[2], -1.0f);
    EXPECT_NEAR(n[0], 0.0f, 0.005f);

    ASSERT_EQ(gCalls.back().name, "glDrawElements");
    EXPECT_EQ(gCalls.back().args[2], GL_UNSIGNED_SHORT);
    // The widened indices lie in other storage than the applet's bytes, so their values are
    // compared and not the address.
    const auto* wide = reinterpret_cast<const GLushort*>(static_cast<uintptr_t>(gCalls.back().args[3]));
    EXPECT_EQ(wide[0], 2);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], 1);
}

// Short positions keep their values, read at their stride; short normals
// are signed normalised over 16 bits (32767 is 1, -32768 is -1), not 8.
TEST_F(GlesLayerTest, ShortArraysAreReadAtTheirStrideAndShortNormalsNormalisedOverSixteenBits) {
    // Three shorts of position and one of padding a vertex: stride 8.
    const GLshort positions[] = {-300, 2, 1000, 99, 4, -5, 32767, 99};
    const GLshort normals[] = {32767, -32768, 0, 16383, -1, 1};
    L().glEnableClientState(GL_VERTEX_ARRAY);
    L().glEnableClientState(GL_NORMAL_ARRAY);
    // Stride 8 is four shorts, so the second vertex starts at positions[4]. Ignoring the stride
    // would put the 99 of padding in its x.
    L().glVertexPointer(3, GL_SHORT, 8, positions);
    L().glNormalPointer(GL_SHORT, 0, normals);
    L().glDrawArrays(GL_LINES, 0, 2);

    const auto vertex = Named("glVertexPointer");
    ASSERT_EQ(vertex.size(), 1u);
    EXPECT_EQ(vertex[0]->args[1], GL_FLOAT);
    EXPECT_EQ(vertex[0]->args[2], 0u);
    const auto* v = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(vertex[0]->args[3]));
    const GLfloat wantV[] = {-300, 2, 1000, 4, -5, 32767};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(v[i], wantV[i]) << i;
    const auto normal = Named("glNormalPointer");
    ASSERT_EQ(normal.size(), 1u);
    const auto* n = reinterpret_cast<const GLfloat*>(static_cast<uintptr_t>(normal[0]->args[2]));
    // The rule is (2c + 1) / 65535: 32767 gives 1, 0 gives 1/65535, 16383 gives 32767/65535 and -1
    // gives -1/65535. Dividing by the 8-bit 255 instead would be far out.
    const GLfloat wantN[] = {1.0f, -1.0f, 1.0f / 65535, 32767.0f / 65535, -1.0f / 65535, 3.0f / 65535};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(n[i], wantN[i]) << i;
}

// Unsigned byte colours are WebGL's own: given as they are, at once.
TEST_F(GlesLayerTest, UnsignedByteColoursPassOnAsTheyAre) {
    const GLubyte colours[] = {255, 0, 0, 255};
    // No client state is enabled and nothing is drawn: a type the GL takes itself is passed on by
    // the pointer call alone.
    L().glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].name, "glColorPointer");
    EXPECT_EQ(gCalls[0].args[3], Number(colours));
}

TEST_F(GlesLayerTest, DisabledFixedArrayIsLeftAlone) {
    GLfixed normals[9] = {};
    L().glNormalPointer(GL_FIXED, 0, normals);
    L().glEnableClientState(GL_NORMAL_ARRAY);
    // Enabled and then disabled, so the layer must follow both calls; remembering that the array
    // was once enabled would convert it at the draw.
    L().glDisableClientState(GL_NORMAL_ARRAY);
    gCalls.clear();
    L().glDrawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].name, "glDrawArrays");
}

// The second unit's coordinates are set with that unit active, and the
// applet's active unit is put back.
TEST_F(GlesLayerTest, SecondUnitsFixedCoordinatesAreSetOnThatUnit) {
    GLfixed coords[3 * 2] = {kOne, kOne, kOne, kOne, kOne, kOne};
    L().glClientActiveTexture(GL_TEXTURE1);
    L().glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    L().glTexCoordPointer(2, GL_FIXED, 0, coords);
    // Unit 0 is active again before the draw, so the layer has to remember which unit the
    // coordinates were given for.
    L().glClientActiveTexture(GL_TEXTURE0);
    gCalls.clear();
    L().glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<std::string> names;
    for (const Call& c : gCalls) names.push_back(c.name);
    // The order matters: glTexCoordPointer applies to the active client unit, so the switch comes
    // first, and the restore comes before the draw so that the applet's later pointer calls land
    // on the unit it chose.
    EXPECT_EQ(names, (std::vector<std::string>{"glClientActiveTexture", "glTexCoordPointer", "glClientActiveTexture",
                                               "glDrawArrays"}));
    EXPECT_EQ(gCalls[0].args[0], GL_TEXTURE1);
    EXPECT_EQ(gCalls[2].args[0], GL_TEXTURE0);
}

TEST_F(GlesLayerTest, OtherEntriesPassOnUnchanged) {
    L().glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    L().glViewport(1, 2, 240, 320);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].name, "glBlendFunc");
    // Whole lists are compared, so a dropped, added or reordered argument fails as well as a
    // changed one.
    EXPECT_EQ(gCalls[0].args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(gCalls[1].name, "glViewport");
    EXPECT_EQ(gCalls[1].args, (std::vector<double>{1, 2, 240, 320}));
}

// A float GL without an entry: the call is left out, nothing breaks.
TEST_F(GlesLayerTest, MissingFloatEntryIsLeftOut) {
    // Removed after SetUp has installed the table, so the layer has to test the entry when the
    // call is made, not just when the table is given to it.
    gl_.glPolygonOffset = nullptr;
    L().glPolygonOffsetx(kOne, kOne);
    EXPECT_TRUE(gCalls.empty());
}

}  // namespace
}  // namespace hsim
