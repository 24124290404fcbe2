// The shadowing GL table alone, over a GL that does nothing and gives the
// errors a test asks for: what each sequence of the applet's calls leaves
// in the shadow, and that a call GL refuses leaves nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/base/null_gl.h"

namespace hsim {
namespace {

// Makes a 16.16 fixed-point number: X(0.5) is 32768 and X(-1) is -65536. The value must fit a
// signed 16-bit integer part. Enums are passed to GL without it.
constexpr GLfixed X(double v) { return static_cast<GLfixed>(v * 65536.0); }

std::vector<GLenum> gErrors;  // what the real glGetError gives next, in turn

// Gives each queued error once and then GL_NO_ERROR. A test queues an error before a call so that
// the shadow finds it when it asks whether GL accepted that call.
GLenum NextError() {
    if (gErrors.empty()) return GL_NO_ERROR;
    const GLenum error = gErrors.front();
    gErrors.erase(gErrors.begin());
    return error;
}

// Matrices within a rounding of each other, everything else the same.
bool Same(const GLShadow& a, const GLShadow& b, std::string* why) {
    // Depths are compared first, so stacks of different depth differ and the loop never reads past
    // the shorter one.
    auto near = [](const std::vector<GLShadow::Matrix>& x, const std::vector<GLShadow::Matrix>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            for (size_t k = 0; k < 16; ++k)
                if (std::fabs(x[i][k] - y[i][k]) > 1e-5f) return false;
        return true;
    };
    // The comma expression stores the reason and then returns false, so why names the first
    // difference found and stays untouched when there is none.
    if (!near(a.modelview, b.modelview)) return *why = "modelview", false;
    if (!near(a.projection, b.projection)) return *why = "projection", false;
    for (size_t u = 0; u < a.units.size(); ++u)
        if (!near(a.units[u].textureStack, b.units[u].textureStack)) return *why = "texture matrix", false;
    // Working copies: the fields already compared with a tolerance are blanked in both, so that
    // the exact comparison at the end judges only the rest.
    GLShadow x = a, y = b;
    x.modelview = y.modelview = {};
    x.projection = y.projection = {};
    for (size_t u = 0; u < a.units.size(); ++u) x.units[u].textureStack = y.units[u].textureStack = {};
    for (size_t i = 0; i < x.lights.size(); ++i) {
        // Positions and spot directions have been multiplied by a matrix, so they carry rounding
        // too and get the same tolerance as the matrices.
        for (size_t k = 0; k < 4; ++k)
            if (std::fabs(x.lights[i].position[k] - y.lights[i].position[k]) > 1e-5f) return *why = "light position", false;
        for (size_t k = 0; k < 3; ++k)
            if (std::fabs(x.lights[i].spotDirection[k] - y.lights[i].spotDirection[k]) > 1e-5f)
                return *why = "spot direction", false;
        x.lights[i].position = y.lights[i].position = {};
        x.lights[i].spotDirection = y.lights[i].spotDirection = {};
    }
    // Exact equality covers what has not been blanked, so a field added to the shadow's own
    // comparison is checked here without any change to this function.
    if (!(x == y)) return *why = "a value other than the matrices and the lights' positions", false;
    return true;
}

// Calls go through gl_, the shadowing table, to real_, which does nothing but answer a few
// queries. Tests then compare the process-wide shadow with one they build by hand.
class GLShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gErrors.clear();
        real_ = NullGLTable();
        real_.glGetError = NextError;
        real_.glGetIntegerv = [](GLenum pname, GLint* data) {
            // The boxes depend on the window and not on GL's fixed defaults, so the shadow has to
            // ask for them. These are the numbers that initial_ expects below.
            if (pname == GL_VIEWPORT || pname == GL_SCISSOR_BOX) {
                const GLint box[4] = {0, 0, 240, 320};
                std::memcpy(data, box, sizeof box);
            }
            if (pname == GL_MAX_TEXTURE_UNITS) *data = 4;
        };
        GLShadowLayer::Fill(&gl_);
        GLShadowLayer::SetTarget(&real_);
        // The window's boxes, as a fresh context has them.
        initial_ = GLShadow();
        // A default shadow does not have the boxes yet; the expected one must say they are known,
        // or every comparison would fail on this flag.
        initial_.boxesKnown = true;
        initial_.viewport = initial_.scissor = {0, 0, 240, 320};
    }
    // The shadow belongs to the process, so it is reset for whatever test runs next.
    void TearDown() override { ResetGfxState(); }
    // Refers to the live state, which later calls change; a test that needs the state of one
    // moment has to copy it.
    const GLShadow& Shadow() const { return GLShadowLayer::Process().State(); }

    GLInterfaceOps real_{};
    GLInterfaceOps gl_{};
    GLShadow initial_;
};

// The expectation edits a copy of the initial state, so it lists only what the calls change, and
// any other change fails the comparison.
struct Case {
    const char* name;
    std::function<void(const GLInterfaceOps&)> calls;
    std::function<void(GLShadow&)> expect;  // from the initial state
};

// Each byte is its index plus one, so the expected image shows at once which source bytes were
// kept and which were skipped.
const std::vector<uint8_t> kTexels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

const Case kCases[] = {
    {"translate, push, scale, pop",
     [](const GLInterfaceOps& gl) {
         gl.glTranslatex(X(1), X(2), X(3));
         gl.glPushMatrix();
         gl.glScalex(X(2), X(4), X(0.5));
         // This push and the pop after it cancel out; the stack must be left two deep with the
         // scaled matrix on top.
         gl.glPushMatrix();
         gl.glPopMatrix();
     },
     [](GLShadow& s) {
         GLShadow::Matrix t = GLShadow::kIdentity;
         // Matrices are stored by columns, so the translation sits in elements 12 to 14.
         t[12] = 1, t[13] = 2, t[14] = 3;
         GLShadow::Matrix ts = t;
         // The scale is multiplied on the right and so changes the first three columns only; the
         // translation keeps its 1, 2, 3.
         ts[0] = 2, ts[5] = 4, ts[10] = 0.5f;
         s.modelview = {t, ts};
     }},
    {"a pop takes the pushed matrix away",
     [](const GLInterfaceOps& gl) {
         gl.glPushMatrix();
         gl.glTranslatex(X(5), 0, 0);
         // Drops the translated copy and uncovers the identity beneath, which is why the
         // expectation changes nothing.
         gl.glPopMatrix();
     },
     [](GLShadow&) {}},
    {"rotate 90 degrees about z, then translate in the turned frame",
     [](const GLInterfaceOps& gl) {
         gl.glRotatex(X(90), 0, 0, X(1));
         gl.glTranslatex(X(1), 0, 0);
     },
     [](GLShadow& s) {
         // The turned x axis points along y, so the step of 1 in x ends up in element 13 and not
         // 12.
         s.modelview[0] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
     }},
    {"rotate 180 degrees about an axis not normalised",
     [](const GLInterfaceOps& gl) { gl.glRotatex(X(180), X(2), X(2), 0); },
     [](GLShadow& s) {
         // About (1,1,0)/sqrt(2): x and y swap, z turns over.
         s.modelview[0] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
     }},
    {"frustum and ortho on the projection and texture stacks",
     [](const GLInterfaceOps& gl) {
         gl.glMatrixMode(GL_PROJECTION);
         gl.glFrustumx(X(-1), X(1), X(-1), X(1), X(1), X(3));
         gl.glActiveTexture(GL_TEXTURE1);
         // The texture matrix mode works on the active unit's stack, so the glOrthox below goes to
         // unit 1 and leaves unit 0 at the identity.
         gl.glMatrixMode(GL_TEXTURE);
         gl.glOrthox(0, X(2), 0, X(4), X(-1), X(1));
     },
     [](GLShadow& s) {
         s.matrixMode = GL_TEXTURE;
         s.activeUnit = 1;
         // With near 1 and far 3, the depth terms are -(3+1)/(3-1) = -2 and -2*3*1/(3-1) = -3. The
         // x and y scales are 2*1/(1-(-1)) = 1.
         s.projection[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
         // A width of 2 gives the scale 2/2 = 1 and a height of 4 gives 2/4 = 0.5. The centre (1,
         // 2) moves to the origin, which is -1 in both after scaling.
         s.units[1].textureStack[0] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
     }},
    {"load and mult in 16.16",
     [](const GLInterfaceOps& gl) {
         GLfixed m[16] = {};
         // In a 4x4 matrix the diagonal elements are 0, 5, 10 and 15, so this is twice the
         // identity, w included; loaded and then multiplied by itself it gives 4 on the whole
         // diagonal.
         for (int i = 0; i < 16; ++i) m[i] = X(i % 5 == 0 ? 2 : 0);
         gl.glLoadMatrixx(m);
         gl.glMultMatrixx(m);
     },
     [](GLShadow& s) { s.modelview[0] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}; }},
    {"light positions and directions in eye space, at the time of the call",
     [](const GLInterfaceOps& gl) {
         gl.glTranslatex(0, 0, X(-5));
         const GLfixed point[4] = {X(1), X(2), X(3), X(1)};
         // The modelview matrix of this moment is applied: z becomes 3 - 5 = -2 and the rest
         // stays.
         gl.glLightxv(GL_LIGHT1, GL_POSITION, point);
         const GLfixed away[4] = {0, 0, X(1), 0};
         gl.glLightxv(GL_LIGHT2, GL_POSITION, away);
         gl.glRotatex(X(90), 0, X(1), 0);
         const GLfixed down[3] = {0, 0, X(-1)};
         // The quarter turn about y carries z onto x, so (0, 0, -1) becomes (-1, 0, 0). The
         // translation has no part in a direction.
         gl.glLightxv(GL_LIGHT1, GL_SPOT_DIRECTION, down);
         gl.glLightx(GL_LIGHT1, GL_SPOT_CUTOFF, X(45));
         gl.glLoadIdentity();  // later matrices move no light
     },
     [](GLShadow& s) {
         s.lights[1].position = {1, 2, -2, 1};
         s.lights[2].position = {0, 0, 1, 0};  // a direction: no translation
         s.lights[1].spotDirection = {-1, 0, 0};
         s.lights[1].spotCutoff = 45;
     }},
    {"colour material takes the colour into the material, and glMaterial does not win over it",
     [](const GLInterfaceOps& gl) {
         gl.glColor4x(X(0.5), X(0.25), 0, X(1));
         // From here on ambient and diffuse follow the current colour, while specular and
         // shininess still come from glMaterial.
         gl.glEnable(GL_COLOR_MATERIAL);
         const GLfixed red[4] = {X(1), 0, 0, X(1)};
         gl.glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
         gl.glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, red);
         gl.glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, X(10));
         gl.glColor4x(0, X(1), 0, X(1));
     },
     [](GLShadow& s) {
         s.color = {0, 1, 0, 1};
         s.caps[3] = true;  // GL_COLOR_MATERIAL
         // Both hold the last glColor4x, not the red given for diffuse in between.
         s.materialAmbient = s.materialDiffuse = {0, 1, 0, 1};
         s.materialSpecular = {1, 0, 0, 1};
         s.materialShininess = 10;
     }},
    {"capabilities, per-unit texturing and the lights' switches",
     [](const GLInterfaceOps& gl) {
         gl.glEnable(GL_BLEND);
         gl.glDisable(GL_DITHER);
         gl.glEnable(GL_LIGHT7);
         gl.glActiveTexture(GL_TEXTURE1);
         // Texturing is switched per unit, so it shows up in units[1] and not among the shared
         // capabilities.
         gl.glEnable(GL_TEXTURE_2D);
     },
     [](GLShadow& s) {
         s.caps[1] = true;   // GL_BLEND
         // Dithering is on in a fresh context, so it is the switch whose disabling leaves a
         // visible change.
         s.caps[6] = false;  // GL_DITHER
         s.lightEnabled[7] = true;
         s.activeUnit = 1;
         s.units[1].texture2D = true;
     }},
    {"client arrays per client unit, pointers as given",
     [](const GLInterfaceOps& gl) {
         gl.glVertexPointer(3, GL_FIXED, 12, reinterpret_cast<const void*>(0x1000));
         gl.glEnableClientState(GL_VERTEX_ARRAY);
         // The client unit is separate from the one glActiveTexture selects, so activeUnit stays 0
         // in the expectation.
         gl.glClientActiveTexture(GL_TEXTURE1);
         gl.glTexCoordPointer(2, GL_SHORT, 0, reinterpret_cast<const void*>(0x2000));
         gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         gl.glNormalPointer(GL_BYTE, 4, reinterpret_cast<const void*>(0x3000));
     },
     [](GLShadow& s) {
         s.vertexArray = {true, 3, GL_FIXED, 12, reinterpret_cast<const void*>(0x1000)};
         s.clientUnit = 1;
         s.units[1].texCoordArray = {true, 2, GL_SHORT, 0, reinterpret_cast<const void*>(0x2000)};
         // glNormalPointer takes no size because a normal has three components; the shadow stores
         // that 3. The array was given but never enabled, hence false.
         s.normalArray = {false, 3, GL_BYTE, 4, reinterpret_cast<const void*>(0x3000)};
     }},
    {"fixed-state values converted as GL does, enums not scaled",
     [](const GLInterfaceOps& gl) {
         gl.glClearColorx(X(0.5), X(0.25), X(0.125), X(1));
         gl.glDepthRangex(X(0.25), X(2));
         gl.glAlphaFuncx(GL_GREATER, X(0.5));
         // The mode is an enum passed as a plain integer. Divided by 65536 like a fixed-point
         // value, it would become a fraction and name no mode.
         gl.glFogx(GL_FOG_MODE, GL_LINEAR);
         gl.glFogx(GL_FOG_END, X(20));
         gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
         gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         gl.glViewport(1, 2, 30, 40);
         gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
         gl.glHint(GL_FOG_HINT, GL_NICEST);
     },
     [](GLShadow& s) {
         s.clearColor = {0.5f, 0.25f, 0.125f, 1};
         // GL keeps depth range values between 0 and 1, so the far value of 2 is stored as 1.
         s.depthNear = 0.25f, s.depthFar = 1;  // clamped
         s.alphaFunc = GL_GREATER, s.alphaRef = 0.5f;
         s.fogMode = GL_LINEAR, s.fogEnd = 20;
         s.units[0].envMode = GL_REPLACE;
         s.blendSrc = GL_SRC_ALPHA, s.blendDst = GL_ONE_MINUS_SRC_ALPHA;
         s.viewport = {1, 2, 30, 40};
         s.unpackAlignment = 1;
         s.hintFog = GL_NICEST;
     }},
    {"a texture's image kept without the rows' padding, a sub-image written into it",
     [](const GLInterfaceOps& gl) {
         GLuint name = 7;
         gl.glGenTextures(1, &name);  // the null GL leaves the name as it was
         gl.glBindTexture(GL_TEXTURE_2D, 7);
         gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         // 3 RGB texels a row: 9 bytes, 12 with the alignment of 4.
         gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, kTexels.data());
         const uint8_t patch[3] = {99, 98, 97};
         // The texel at x 2, y 1 begins at byte (1*3 + 2)*3 = 15 of the unpadded image, so the
         // patch replaces the last three bytes.
         gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, patch);
     },
     [](GLShadow& s) {
         s.units[0].bound = 7;
         GLShadow::Texture& t = s.textures[7];
         t.minFilter = GL_NEAREST;
         GLShadow::Level& l = t.levels[0];
         l.internalFormat = GL_RGB, l.width = 3, l.height = 2, l.format = GL_RGB, l.type = GL_UNSIGNED_BYTE;
         // Bytes 10 to 12 of the source pad the first row and are left out, so the second row
         // starts with 13.
         l.bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 99, 98, 97};
     }},
    {"a sub-image of another type is kept beside the image",
     [](const GLInterfaceOps& gl) {
         gl.glBindTexture(GL_TEXTURE_2D, 3);
         gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels.data());
         const uint16_t texel = 0xF00F;
         gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, &texel);
     },
     [](GLShadow& s) {
         s.units[0].bound = 3;
         GLShadow::Level& l = s.textures[3].levels[0];
         l.internalFormat = GL_RGBA, l.width = 2, l.height = 1, l.format = GL_RGBA, l.type = GL_UNSIGNED_BYTE;
         // The image keeps its own bytes, because a 4444 texel cannot be written into 8-bit data
         // without converting it.
         l.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
         // The two bytes are 0xF00F as it lies in memory on a little-endian machine, low byte
         // first.
         l.patches.push_back({false, 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {0x0F, 0xF0}});
     }},
    {"deleting a bound texture binds the default one",
     [](const GLInterfaceOps& gl) {
         gl.glBindTexture(GL_TEXTURE_2D, 4);
         gl.glActiveTexture(GL_TEXTURE1);
         gl.glBindTexture(GL_TEXTURE_2D, 4);
         gl.glBindTexture(GL_TEXTURE_2D, 5);
         // Texture 4 is still bound on unit 0, while unit 1 has moved on to 5. The 0 names the
         // default texture, which GL silently ignores here.
         const GLuint gone[2] = {4, 0};
         gl.glDeleteTextures(2, gone);
     },
     [](GLShadow& s) {
         s.activeUnit = 1;
         s.units[1].bound = 5;
         // Indexing creates an entry with default values: a bound texture is recorded even with no
         // image. Texture 4 must have none, and unit 0 is back to the initial binding of 0.
         s.textures[5];
     }},
};

TEST_F(GLShadowTest, EachSequenceLeavesItsValues) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The cases share one gl_ table, and this is the only reset between them: setting the
        // target has to bring the shadow back to its initial state, or one case would leak into
        // the next.
        GLShadowLayer::SetTarget(&real_);
        c.calls(gl_);
        GLShadow want = initial_;
        c.expect(want);
        std::string why;
        EXPECT_TRUE(Same(Shadow(), want, &why)) << why;
    }
}

// Calls GL refuses leave the shadow as it was; the applet reads each error
// once at its own glGetError, the first one first.
TEST_F(GLShadowTest, RefusedCallsChangeNothingAndTheirErrorsReachTheApplet) {
    gl_.glEnable(GL_BLEND);
    gl_.glTranslatex(X(1), 0, 0);
    // A copy and not a reference, since it must hold still while the refused calls run.
    const GLShadow before = Shadow();
    // The calls are valid in themselves; only the queued error makes them fail. They cover a
    // switch, a stack, a mode, a binding, a light and an image, each recorded in a different
    // place.
    const std::function<void()> refused[] = {
        [&] { gl_.glEnable(GL_DEPTH_TEST); },
        [&] { gl_.glPushMatrix(); },
        [&] { gl_.glMatrixMode(0x1234); },
        [&] { gl_.glBindTexture(GL_TEXTURE_2D, 9); },
        [&] {
            const GLfixed p[4] = {X(1), 0, 0, 0};
            gl_.glLightxv(GL_LIGHT0, GL_POSITION, p);
        },
        [&] { gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels.data()); },
    };
    for (const auto& call : refused) {
        // Assigned, not appended, so each call meets exactly one error whatever the call before it
        // left in the queue.
        gErrors = {GL_INVALID_ENUM};
        call();
    }
    // A different code from the ones before, to show that a later error does not displace the
    // first one still waiting.
    gErrors = {GL_STACK_OVERFLOW};
    gl_.glPushMatrix();
    GLShadow want = before;
    want.pendingError = GL_INVALID_ENUM;  // the first error, kept for the applet
    // Exact equality is right here: a refused call must not touch the matrices at all, so there is
    // no rounding to allow for.
    EXPECT_TRUE(Shadow() == want);
    EXPECT_EQ(gl_.glGetError(), GLenum{GL_INVALID_ENUM});
    // The queue of the real GL is empty by now, so both answers come from the pending error, which
    // the first read cleared.
    EXPECT_EQ(gl_.glGetError(), GLenum{GL_NO_ERROR});
    // An accepted call after them is recorded again.
    gl_.glEnable(GL_DEPTH_TEST);
    // Shows that the refusals left nothing behind that would stop recording, even for a capability
    // refused earlier.
    EXPECT_TRUE(Shadow().Enabled(GL_DEPTH_TEST));
}

// A copy is a snapshot: later calls change the shadow, not the copy.
TEST_F(GLShadowTest, ACopyIsASnapshot) {
    gl_.glBindTexture(GL_TEXTURE_2D, 2);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels.data());
    const GLShadow snapshot = Shadow();
    const uint8_t texel[4] = {0, 0, 0, 0};
    // Writes into the stored bytes of the image. If the copy shared them with the live shadow, the
    // snapshot's first byte would turn from 1 into 0.
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    gl_.glRotatex(X(30), X(1), 0, 0);
    EXPECT_FALSE(Shadow() == snapshot);
    EXPECT_EQ(snapshot.textures.at(2).levels.at(0).bytes[0], 1);
    EXPECT_EQ(Shadow().textures.at(2).levels.at(0).bytes[0], 0);
    EXPECT_TRUE(snapshot.modelview[0] == GLShadow::kIdentity);
}

// A shadow through a state file's fields: the same shadow comes back, and
// fields the restore could not hand the driver safely are refused.
TEST(GLShadowFieldsTest, AShadowComesBackWholeAndAnImageShorterThanItsSizeIsRefused) {
    // No GL table is needed: the fields are filled in directly, with values that differ from the
    // defaults so that a field lost on the way shows up.
    GLShadow shadow;
    shadow.matrixMode = GL_PROJECTION;
    shadow.modelview.push_back(glmath::Rotation(30, 0, 1, 0));
    shadow.lights[2].position = {1, 2, 3, 0};
    shadow.fogEnd = 7.5f;
    // The address needs more than 32 bits, so it comes back equal only if the full width of the
    // pointer is written.
    shadow.vertexArray = {true, 3, GL_FIXED, 12, reinterpret_cast<const void*>(uintptr_t{0x3e0000001000})};
    // The sizes agree with the data, as decoding requires: 2 x 2 texels of 4 bytes are 16, and the
    // 1 x 1 RGB patch added next has 3.
    GLShadow::Level level{false, false, GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<uint8_t>(16, 9), {}};
    level.patches.push_back({false, 1, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, {1, 2, 3}});
    shadow.textures[5].levels[0] = level;
    shadow.units[1].bound = 5;
    StateWriter out;
    EncodeShadow(shadow, out);
    GLShadow back;
    StateReader in(out.Data());
    ASSERT_TRUE(DecodeShadow(in, &back));
    // The reader must have used up just what the writer put out; a field written but not read
    // would leave bytes over.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_TRUE(back == shadow);

    const struct {
        const char* name;
        // Each breaks one rule in an otherwise valid shadow: 15 bytes of 16, 2 of 3, a stack
        // without its top matrix, and a unit equal to kUnits, the first index out of range.
        void (*spoil)(GLShadow&);
    } cases[] = {
        {"level shorter", [](GLShadow& s) { s.textures[5].levels[0].bytes.resize(15); }},
        {"patch shorter", [](GLShadow& s) { s.textures[5].levels[0].patches[0].bytes.resize(2); }},
        {"no stack top", [](GLShadow& s) { s.projection.clear(); }},
        {"unit out of range", [](GLShadow& s) { s.activeUnit = GLShadow::kUnits; }},
    };
    for (const auto& c : cases) {
        GLShadow spoilt = shadow;
        c.spoil(spoilt);
        StateWriter w;
        // Encoding writes the spoilt values as they are; the refusal is expected from the decoder.
        EncodeShadow(spoilt, w);
        StateReader r(w.Data());
        GLShadow read;
        EXPECT_FALSE(DecodeShadow(r, &read)) << c.name;
    }
    // Cut anywhere, the fields fail to read.
    for (size_t cut : {size_t{0}, size_t{10}, out.Data().size() / 2, out.Data().size() - 1}) {
        // Reads only the first cut bytes. The lengths run from nothing at all to a single byte
        // missing at the end, so even the last field has to be checked for its full size.
        StateReader r(out.Data().data(), cut);
        GLShadow read;
        EXPECT_FALSE(DecodeShadow(r, &read)) << cut;
    }
}

}  // namespace
}  // namespace hsim
