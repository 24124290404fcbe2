// The GL shadow on real Mesa (surfaceless): what Mesa refuses leaves the
// shadow as it was, and a shadow and the surface's pixels taken between
// draws and put back, after everything was scrambled, draw the same pixels
// as a run that was never interrupted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/graphics_factory.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/mesa/gl_restore.h"
#include "gfx/mesa/mesa_library.h"
#include "objects/bitmap.h"

namespace hsim {
namespace {

constexpr int kWidth = 240, kHeight = 320;
constexpr GLfixed X(double v) { return static_cast<GLfixed>(v * 65536.0); }

// A cube of 16.16 vertices, normals and texture coordinates, two triangles
// a face; and a second shape for the scrambling.
struct Geometry {
    std::vector<GLfixed> vertices, normals, texCoords;
    std::vector<GLubyte> colors;
};

Geometry Cube() {
    Geometry g;
    const int faces[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const int corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& n : faces) {
        // Two axes across the face.
        const int u[3] = {n[1] != 0 || n[2] != 0 ? 1 : 0, n[0] != 0 ? 1 : 0, 0};
        const int v[3] = {0, n[2] != 0 ? 1 : 0, n[2] == 0 ? 1 : 0};
        for (const auto& c : corners) {
            for (int k = 0; k < 3; ++k) g.vertices.push_back(X(n[k] + c[0] * u[k] + c[1] * v[k]));
            for (int k = 0; k < 3; ++k) g.normals.push_back(X(n[k]));
            g.texCoords.push_back(X(c[0] > 0 ? 1 : 0));
            g.texCoords.push_back(X(c[1] > 0 ? 1 : 0));
            for (int k = 0; k < 3; ++k) g.colors.push_back(static_cast<GLubyte>(80 + 50 * (n[k] + 1) + 20 * c[0]));
            g.colors.push_back(200);
        }
    }
    return g;
}

std::vector<uint8_t> Checker(int side, int cell, uint8_t a, uint8_t b) {
    std::vector<uint8_t> texels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t v = ((x / cell) + (y / cell)) % 2 ? a : b;
            texels.insert(texels.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 255});
        }
    return texels;
}

const Geometry& TheCube() {
    static const Geometry g = Cube();
    return g;
}

// The texture names DrawA was given, for DrawB.
GLuint gNames[3] = {};

// The draws before the snapshot: lit, textured, fogged, blended cubes at
// several depths, matrices pushed, textures made, updated and deleted.
void DrawA(const GLInterfaceOps& gl) {
    const Geometry& g = TheCube();
    static const std::vector<uint8_t> texA = Checker(8, 2, 240, 20);
    static const std::vector<uint8_t> texB = Checker(4, 1, 30, 200);
    static const uint8_t patch[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    gl.glClearColorx(X(0.1), X(0.2), X(0.3), X(1));
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glFrustumx(X(-0.75), X(0.75), X(-1), X(1), X(1), X(20));
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();

    GLuint* names = gNames;
    gl.glGenTextures(3, names);
    gl.glBindTexture(GL_TEXTURE_2D, names[0]);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texA.data());
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 3, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    gl.glBindTexture(GL_TEXTURE_2D, names[1]);
    gl.glDeleteTextures(1, &names[1]);  // a gap in the names
    gl.glBindTexture(GL_TEXTURE_2D, names[2]);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texB.data());
    // Of another type than the image: kept beside it.
    static const uint16_t blue[4] = {0x00FF, 0x00FF, 0x00FF, 0x00FF};
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, blue);

    // A light placed under one modelview, drawn under others.
    gl.glRotatex(X(30), X(0.3), X(1), 0);
    const GLfixed position[4] = {X(2), X(3), X(4), X(1)};
    gl.glLightxv(GL_LIGHT1, GL_POSITION, position);
    const GLfixed warm[4] = {X(1), X(0.8), X(0.5), X(1)};
    gl.glLightxv(GL_LIGHT1, GL_DIFFUSE, warm);
    gl.glLightx(GL_LIGHT1, GL_LINEAR_ATTENUATION, X(0.05));
    gl.glLoadIdentity();
    gl.glEnable(GL_LIGHTING);
    gl.glEnable(GL_LIGHT0);
    gl.glEnable(GL_LIGHT1);
    const GLfixed shiny[4] = {X(0.9), X(0.9), X(0.9), X(1)};
    gl.glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, shiny);
    gl.glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, X(20));
    const GLfixed ambient[4] = {X(0.3), X(0.1), X(0.1), X(1)};
    gl.glLightModelxv(GL_LIGHT_MODEL_AMBIENT, ambient);

    gl.glVertexPointer(3, GL_FIXED, 0, g.vertices.data());
    gl.glNormalPointer(GL_FIXED, 0, g.normals.data());
    gl.glTexCoordPointer(2, GL_FIXED, 0, g.texCoords.data());
    gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, g.colors.data());
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_NORMAL_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, names[0]);

    gl.glTranslatex(0, 0, X(-6));
    gl.glPushMatrix();
    gl.glRotatex(X(37), X(1), X(1), 0);
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glPopMatrix();
    gl.glPushMatrix();
    gl.glTranslatex(X(1.2), X(-1), X(-1.5));
    gl.glScalex(X(0.8), X(1.3), X(0.8));
    gl.glRotatex(X(-20), 0, X(1), X(0.5));
    gl.glBindTexture(GL_TEXTURE_2D, names[2]);
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);

    // Left as the snapshot finds it: a pushed matrix, blending, fog, a
    // colour array with colour material, another shade model.
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnable(GL_FOG);
    gl.glFogx(GL_FOG_MODE, GL_LINEAR);
    gl.glFogx(GL_FOG_START, X(4));
    gl.glFogx(GL_FOG_END, X(9));
    const GLfixed fog[4] = {X(0.6), X(0.6), X(0.7), X(1)};
    gl.glFogxv(GL_FOG_COLOR, fog);
    gl.glEnable(GL_COLOR_MATERIAL);
    gl.glColor4x(X(0.7), X(0.9), X(0.4), X(0.8));
    gl.glShadeModel(GL_FLAT);
    gl.glDepthFunc(GL_LEQUAL);
}

// The draws after it: they read everything DrawA left, the depth and
// colour of its pixels included.
void DrawB(const GLInterfaceOps& gl) {
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.glRotatex(X(15), 0, 0, X(1));
    gl.glTranslatex(X(-0.8), X(0.5), X(1));
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glPopMatrix();
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glDisable(GL_TEXTURE_2D);
    gl.glTranslatex(X(-1), X(1.5), X(-2));
    gl.glRotatex(X(60), X(1), 0, X(1));
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glLoadIdentity();
    gl.glTranslatex(X(0.3), X(-0.2), X(-6.5));
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glBindTexture(GL_TEXTURE_2D, gNames[0]);
    gl.glDisable(GL_FOG);
    gl.glTranslatex(X(-0.9), X(-1.6), X(2.5));
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glFinish();
}

// Everything DrawA set, set otherwise, and other pixels drawn.
void Scramble(const GLInterfaceOps& gl) {
    static const std::vector<uint8_t> other = Checker(16, 4, 10, 250);
    static const GLfixed tri[9] = {X(-1), X(-1), 0, X(1), X(-1), 0, 0, X(1), 0};
    gl.glPopMatrix();
    gl.glPushMatrix();
    gl.glPushMatrix();
    gl.glRotatex(X(123), X(1), X(2), X(3));
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrthox(X(-2), X(2), X(-2), X(2), X(-5), X(5));
    GLuint names[4] = {1, 2, 3, 4};
    gl.glDeleteTextures(4, names);
    gl.glGenTextures(2, names);
    gl.glBindTexture(GL_TEXTURE_2D, names[0]);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, other.data());
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, names[1]);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glMatrixMode(GL_TEXTURE);
    gl.glScalex(X(3), X(3), X(1));
    gl.glActiveTexture(GL_TEXTURE0);
    const GLfixed position[4] = {X(-5), 0, 0, 0};
    gl.glLightxv(GL_LIGHT1, GL_POSITION, position);
    gl.glDisable(GL_LIGHT0);
    gl.glDisable(GL_FOG);
    gl.glDisable(GL_COLOR_MATERIAL);
    gl.glDisable(GL_CULL_FACE);
    gl.glBlendFunc(GL_ONE, GL_ONE);
    gl.glDepthFunc(GL_ALWAYS);
    gl.glShadeModel(GL_SMOOTH);
    gl.glColor4x(X(1), 0, X(1), X(1));
    gl.glClearColorx(X(1), X(1), 0, X(1));
    gl.glClearDepthx(X(0.3));
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glVertexPointer(3, GL_FIXED, 0, tri);
    gl.glDisableClientState(GL_NORMAL_ARRAY);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glViewport(10, 10, 50, 50);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, 0, 100, 100);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    gl.glFinish();
}

// What the applet holds after its bring-up, and the pictures read back.
struct Applet {
    Display* display = nullptr;
    GLInterface* glObject = nullptr;
    EGLInterface* eglObject = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    const GLInterfaceOps& gl() const { return *glObject->ops; }
    const EGLInterfaceOps& egl() const { return *eglObject->ops; }

    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        gl().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

class GLRestoreTest : public ::testing::Test {
protected:
    // A fresh Graphics with the shadow on, and the applet's bring-up.
    void BringUp(Applet* a) {
        graphics_.reset();
        GraphicsOptions options{kWidth, kHeight, false};
        options.glShadow = true;
        std::string error;
        graphics_ = CreateGraphics(options, &error, HandsetGL{});
        ASSERT_TRUE(graphics_) << error;
        a->display = graphics_->CreateDisplay();
        a->glObject = graphics_->CreateGL();
        a->eglObject = graphics_->CreateEGL();
        ASSERT_TRUE(a->display && a->glObject && a->eglObject);
        a->dpy = a->egl().eglGetDisplay(a->display);
        ASSERT_TRUE(a->egl().eglInitialize(a->dpy, nullptr, nullptr));
        EGLint count = 0;
        ASSERT_TRUE(a->egl().eglGetConfigs(a->dpy, &a->config, 1, &count));
        Bitmap* bitmap = nullptr;
        ASSERT_EQ(a->display->ops->GetDeviceBitmap(a->display, &bitmap), 0);
        void* view = nullptr;
        ASSERT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), 0);
        a->surface = a->egl().eglCreateWindowSurface(a->dpy, a->config, reinterpret_cast<EGLNativeWindowType>(view),
                                                     nullptr);
        auto* dib = static_cast<DibView*>(view);
        dib->ops->Release(dib);
        bitmap->ops->Release(bitmap);
        ASSERT_NE(a->surface, EGL_NO_SURFACE);
        a->context = a->egl().eglCreateContext(a->dpy, a->config, EGL_NO_CONTEXT, nullptr);
        ASSERT_NE(a->context, EGL_NO_CONTEXT);
        ASSERT_TRUE(a->egl().eglMakeCurrent(a->dpy, a->surface, a->surface, a->context));
    }

    void TearDown(Applet* a) {
        a->egl().eglMakeCurrent(a->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        a->egl().eglDestroyContext(a->dpy, a->context);
        a->egl().eglDestroySurface(a->dpy, a->surface);
        a->egl().eglTerminate(a->dpy);
        a->eglObject->ops->Release(a->eglObject);
        a->glObject->ops->Release(a->glObject);
        a->display->ops->Release(a->display);
        *a = Applet{};
    }
    void TearDown() override { graphics_.reset(); }

    static const GLShadow& Shadow() { return GLShadowLayer::Process().State(); }

    // The pixels of A then B, never interrupted.
    std::vector<uint8_t> Uninterrupted() {
        Applet a;
        BringUp(&a);
        if (HasFatalFailure()) return {};
        DrawA(a.gl());
        DrawB(a.gl());
        std::vector<uint8_t> pixels = a.Pixels();
        TearDown(&a);
        return pixels;
    }

    std::unique_ptr<Graphics> graphics_;
};

// How many pixels of two pictures differ.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
    return n;
}

TEST_F(GLRestoreTest, CallsMesaRefusesLeaveTheShadowAndTheirErrorReachesTheApplet) {
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const GLInterfaceOps& gl = a.gl();
    gl.glEnable(GL_BLEND);
    EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    const GLShadow before = Shadow();
    const GLfixed value[4] = {X(1), X(2), X(3), X(1)};
    const std::function<void()> refused[] = {
        [&] { gl.glEnable(0x1234); },
        [&] { gl.glMatrixMode(GL_TEXTURE_2D); },
        [&] { gl.glPopMatrix(); },  // the stack has one matrix
        [&] { gl.glLightxv(GL_LIGHT0 + 8, GL_POSITION, value); },
        [&] { gl.glLightxv(GL_LIGHT0, GL_TEXTURE_2D, value); },
        [&] { gl.glMaterialxv(GL_FRONT, GL_DIFFUSE, value); },  // the profile has only both faces
        [&] { gl.glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA_SATURATE + 1); },
        [&] { gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
        [&] { gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_REPEAT); },
        [&] { gl.glDepthFunc(GL_ONE); },
        // Mesa takes units beyond GL_MAX_TEXTURE_UNITS; the profile and the
        // shadow do not.
        [&] { gl.glActiveTexture(GL_TEXTURE0 + 8); },
        [&] { gl.glActiveTexture(GL_TEXTURE0 + 31); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        refused[i]();
        GLShadow want = before;
        want.pendingError = Shadow().pendingError;
        EXPECT_NE(want.pendingError, GLenum{GL_NO_ERROR});
        EXPECT_TRUE(Shadow() == want);
        EXPECT_EQ(gl.glGetError(), want.pendingError);  // once, then no more
        EXPECT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    }
    TearDown(&a);
}

// The shadow computes the matrices and the lights' eye-space positions as
// Mesa does, to the last bit: what is put back is what Mesa had (read here
// with GL ES 1.1's getters, which the profile has not).
TEST_F(GLRestoreTest, MatricesAndLightsAreMesasToTheBit) {
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const MesaLibrary* mesa = LoadMesaLibrary(nullptr);
    ASSERT_TRUE(mesa);
    const auto getFloat =
        reinterpret_cast<void (*)(GLenum, GLfloat*)>(mesa->egl.eglGetProcAddress("glGetFloatv"));
    const auto getLight =
        reinterpret_cast<void (*)(GLenum, GLenum, GLfloat*)>(mesa->egl.eglGetProcAddress("glGetLightfv"));
    ASSERT_TRUE(getFloat && getLight);
    const GLInterfaceOps& gl = a.gl();
    const GLfixed m[16] = {X(0.9), X(0.1), 0, 0, X(-0.1), X(0.9), X(0.05), 0, 0, X(0.3), X(1.1), 0, X(0.5), X(-2), X(-4), X(1)};
    const GLfixed position[4] = {X(1.3), X(-2.7), X(0.4), X(1)};
    const GLfixed direction[3] = {X(0.2), X(-0.9), X(-0.4)};
    gl.glMatrixMode(GL_PROJECTION);
    gl.glFrustumx(X(-0.7), X(0.65), X(-1.1), X(0.9), X(1.5), X(37));
    gl.glOrthox(X(-3), X(2.5), X(-1), X(4), X(-2), X(9));
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glMatrixMode(GL_TEXTURE);
    gl.glRotatex(X(-33.3), 0, 0, X(2));
    gl.glScalex(X(1.5), X(0.25), X(1));
    gl.glMatrixMode(GL_MODELVIEW);
    for (int k = 0; k < 60; ++k) {
        gl.glRotatex(X(7 + k * 0.37), X(0.2), X(1), X(0.1 * (k % 3)));
        gl.glRotatex(X(13), X(k % 2), 0, 0);
        gl.glTranslatex(X(0.3), X(-0.11 * k), X(0.05));
        gl.glPushMatrix();
        gl.glScalex(X(1.01), X(0.99), X(1.02));
        gl.glMultMatrixx(m);
        if (k % 10 == 0) gl.glLightxv(GL_LIGHT0 + k / 10, GL_POSITION, position);
        if (k % 10 == 5) gl.glLightxv(GL_LIGHT0 + k / 10, GL_SPOT_DIRECTION, direction);
        if (k % 2) gl.glPopMatrix();
    }
    ASSERT_EQ(gl.glGetError(), GLenum{GL_NO_ERROR});
    auto expectSame = [&](GLenum name, const GLShadow::Matrix& shadow) {
        GLfloat mesaMatrix[16];
        getFloat(name, mesaMatrix);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(mesaMatrix[i], shadow[i]) << "0x" << std::hex << name << " [" << i << "]";
    };
    expectSame(GL_MODELVIEW_MATRIX, Shadow().modelview.back());
    EXPECT_EQ(Shadow().modelview.size(), 31u);
    expectSame(GL_TEXTURE_MATRIX, Shadow().units[1].textureStack.back());
    gl.glMatrixMode(GL_PROJECTION);
    expectSame(GL_PROJECTION_MATRIX, Shadow().projection.back());
    for (int i = 0; i < GLShadow::kLights - 2; ++i) {
        GLfloat p[4], d[3];
        getLight(static_cast<GLenum>(GL_LIGHT0 + i), GL_POSITION, p);
        getLight(static_cast<GLenum>(GL_LIGHT0 + i), GL_SPOT_DIRECTION, d);
        const GLShadow::Light& l = Shadow().lights[static_cast<size_t>(i)];
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(p[k], l.position[k]) << "light " << i;
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(d[k], l.spotDirection[k]) << "light " << i;
    }
    TearDown(&a);
}

// The pixels of a surface go out and back exactly: colour and depth (the
// depth is checked by reading it again).
TEST_F(GLRestoreTest, TheSurfacesPixelsComeBackExactly) {
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    DrawA(a.gl());
    a.gl().glFinish();
    FramebufferImage taken;
    std::string error;
    ASSERT_TRUE(CaptureFramebuffer(&taken, &error)) << error;
    ASSERT_EQ(taken.width, kWidth);
    ASSERT_FALSE(taken.depth.empty());
    // The picture has several depths, not only the clear value.
    EXPECT_NE(std::count(taken.depth.begin(), taken.depth.end(), taken.depth[0]),
              static_cast<long>(taken.depth.size()));
    EXPECT_NE(taken.depth[static_cast<size_t>(kWidth * kHeight / 2 + kWidth / 2)], taken.depth[0]);
    const std::vector<uint8_t> picture = a.Pixels();
    Scramble(a.gl());
    ASSERT_NE(Differing(a.Pixels(), picture), 0);
    ASSERT_TRUE(RestoreFramebuffer(taken, &error)) << error;
    EXPECT_EQ(Differing(a.Pixels(), picture), 0);
    FramebufferImage again;
    ASSERT_TRUE(CaptureFramebuffer(&again, &error)) << error;
    EXPECT_TRUE(again.color == taken.color);
    EXPECT_TRUE(again.depth == taken.depth);
    EXPECT_TRUE(again.stencil == taken.stencil);
    // The applet's context is current again, its state as it was.
    EXPECT_EQ(a.gl().glGetError(), GLenum{GL_NO_ERROR});
    TearDown(&a);
}

// A snapshot after A, everything scrambled, the snapshot put back: B draws
// what it draws after A alone. Into the same context, and into a fresh one
// on the same surface (where the textures come back under their names).
TEST_F(GLRestoreTest, PutBackStateDrawsWhatAnUninterruptedRunDraws) {
    const std::vector<uint8_t> want = Uninterrupted();
    ASSERT_FALSE(want.empty());
    for (const bool freshContext : {false, true}) {
        SCOPED_TRACE(freshContext ? "a fresh context" : "the same context");
        Applet a;
        ASSERT_NO_FATAL_FAILURE(BringUp(&a));
        DrawA(a.gl());
        const GLShadow snapshot = Shadow();
        FramebufferImage pixels;
        std::string error;
        ASSERT_TRUE(CaptureFramebuffer(&pixels, &error)) << error;
        EXPECT_EQ(snapshot.modelview.size(), 2u);
        EXPECT_EQ(snapshot.textures.size(), 3u);  // the default one, and two of the three made

        Scramble(a.gl());
        if (freshContext) {
            ASSERT_TRUE(a.egl().eglMakeCurrent(a.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            ASSERT_TRUE(a.egl().eglDestroyContext(a.dpy, a.context));
            a.context = a.egl().eglCreateContext(a.dpy, a.config, EGL_NO_CONTEXT, nullptr);
            ASSERT_TRUE(a.egl().eglMakeCurrent(a.dpy, a.surface, a.surface, a.context));
        }
        ASSERT_FALSE(Shadow() == snapshot);
        ASSERT_TRUE(RestoreGLState(snapshot, &error)) << error;
        ASSERT_TRUE(RestoreFramebuffer(pixels, &error)) << error;
        EXPECT_TRUE(Shadow() == snapshot);
        DrawB(a.gl());
        EXPECT_EQ(a.gl().glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(Differing(a.Pixels(), want), 0);
        TearDown(&a);
    }
}

// Without the snapshot put back, B draws something else: the comparison
// above can fail.
TEST_F(GLRestoreTest, WithoutTheRestoreTheDrawsDiffer) {
    const std::vector<uint8_t> want = Uninterrupted();
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    DrawA(a.gl());
    FramebufferImage pixels;
    std::string error;
    ASSERT_TRUE(CaptureFramebuffer(&pixels, &error)) << error;
    Scramble(a.gl());
    ASSERT_TRUE(RestoreFramebuffer(pixels, &error)) << error;  // the pixels alone
    DrawB(a.gl());
    EXPECT_GT(Differing(a.Pixels(), want), 1000);
    TearDown(&a);
}

// One frame of a small game of direct calls that carries its state from
// frame to frame: the texture matrix turns on from where the last frame
// left it, a texture row is rewritten, a light and blending come and go,
// and the picture is cleared only every fourth frame. The modelview is
// made anew each frame, as the game makes it: Mesa sorts a matrix it is
// given whole by its values and one it built by its steps, and lights
// normals with the inverse it finds by that sort, so a modelview that
// turned on for many frames and is put back with glLoadMatrixf can light
// a rare pixel one step apart.
void Frame(const GLInterfaceOps& gl, int k) {
    const Geometry& g = TheCube();
    if (k == 0) {
        static const std::vector<uint8_t> tex = Checker(8, 2, 200, 40);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glFrustumx(X(-0.75), X(0.75), X(-1), X(1), X(1), X(30));
        gl.glMatrixMode(GL_MODELVIEW);
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
        gl.glEnable(GL_TEXTURE_2D);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glEnable(GL_LIGHTING);
        gl.glEnable(GL_LIGHT0);
        gl.glVertexPointer(3, GL_FIXED, 0, g.vertices.data());
        gl.glNormalPointer(GL_FIXED, 0, g.normals.data());
        gl.glTexCoordPointer(2, GL_FIXED, 0, g.texCoords.data());
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_NORMAL_ARRAY);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (k % 4 == 0) gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    uint8_t row[8 * 4];
    for (int i = 0; i < 32; ++i) row[i] = static_cast<uint8_t>(k * 37 + i * 11);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, k % 8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    gl.glMatrixMode(GL_TEXTURE);
    gl.glRotatex(X(3), X(0.1), 0, X(1));
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glTranslatex(0, 0, X(-7));
    gl.glRotatex(X(7 * (k % 50)), X(0.2), X(1), X(0.1));
    if (k % 10 == 3) (k % 20 == 3 ? gl.glEnable : gl.glDisable)(GL_LIGHT1);
    const GLfixed position[4] = {X(k % 5 - 2), X(2), X(3), X(1)};
    if (k % 6 == 0) gl.glLightxv(GL_LIGHT1, GL_POSITION, position);
    if (k % 9 == 0) (k % 18 == 0 ? gl.glEnable : gl.glDisable)(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    gl.glPushMatrix();
    gl.glTranslatex(X((k % 7 - 3) * 0.4), X((k % 5 - 2) * 0.3), 0);
    gl.glDrawArrays(GL_TRIANGLES, 0, 36);
    gl.glPopMatrix();
    gl.glFinish();
}

uint64_t Hash(const std::vector<uint8_t>& pixels) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : pixels) h = (h ^ b) * 1099511628211ull;
    return h;
}

// What cannot be done is said, and nothing is changed.
TEST_F(GLRestoreTest, WithoutAContextOrWithAPictureOfAnotherSizeNothingHappens) {
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    DrawA(a.gl());
    FramebufferImage taken;
    std::string error;
    ASSERT_TRUE(CaptureFramebuffer(&taken, &error)) << error;
    FramebufferImage other = taken;
    other.width = kWidth / 2;
    EXPECT_FALSE(RestoreFramebuffer(other, &error));
    EXPECT_EQ(error, "the surface is 240x320, the picture to put back 120x320");
    const GLShadow snapshot = Shadow();
    ASSERT_TRUE(a.egl().eglMakeCurrent(a.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    for (const auto& attempt : std::vector<std::function<bool()>>{
             [&] { return CaptureFramebuffer(&other, &error); },
             [&] { return RestoreFramebuffer(taken, &error); },
             [&] { return RestoreGLState(GLShadow(), &error); },
         }) {
        error.clear();
        EXPECT_FALSE(attempt());
        EXPECT_EQ(error, "no GL context is current");
    }
    EXPECT_TRUE(Shadow() == snapshot);
    ASSERT_TRUE(a.egl().eglMakeCurrent(a.dpy, a.surface, a.surface, a.context));
    FramebufferImage again;
    ASSERT_TRUE(CaptureFramebuffer(&again, &error)) << error;
    EXPECT_TRUE(again == taken);
    TearDown(&a);
}

// 100 frames, a snapshot, 50 frames, the snapshot put back, the same 50
// again: each frame after the restore is the frame it was the first time.
// (The module itself cannot be driven this way yet: its heap and data are
// not restorable, so the game is stood in for by direct calls.)
TEST_F(GLRestoreTest, FramesAfterARestoreAreTheFramesOfTheFirstTime) {
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    for (int k = 0; k < 100; ++k) Frame(a.gl(), k);
    const GLShadow snapshot = Shadow();
    FramebufferImage pixels;
    std::string error;
    ASSERT_TRUE(CaptureFramebuffer(&pixels, &error)) << error;
    std::vector<uint64_t> first, again;
    for (int k = 100; k < 150; ++k) {
        Frame(a.gl(), k);
        first.push_back(Hash(a.Pixels()));
    }
    ASSERT_TRUE(RestoreGLState(snapshot, &error)) << error;
    ASSERT_TRUE(RestoreFramebuffer(pixels, &error)) << error;
    for (int k = 100; k < 150; ++k) {
        Frame(a.gl(), k);
        again.push_back(Hash(a.Pixels()));
    }
    EXPECT_EQ(again, first);
    // The frames differ among themselves: the comparison means something.
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(a.gl().glGetError(), GLenum{GL_NO_ERROR});
    TearDown(&a);
}

// A lit frame: a point for every pixel, each with a normal of its own, on
// a square turned by `k` and stretched in a modelview made anew from the
// identity, so that the lighting of many normals shows (stretched, the
// inverse Mesa finds for a matrix built by steps and the one for a general
// matrix part in their last bits). The light is placed before the
// modelview is made, under the last frame's, as the chaos applet places
// it.
void LitPoints(const GLInterfaceOps& gl, int k) {
    static const std::vector<GLfixed> points = [] {
        std::vector<GLfixed> p;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                p.insert(p.end(), {X(2.0 * x / kWidth - 1), X(2.0 * y / kHeight - 1), 0});
        return p;
    }();
    static const std::vector<GLbyte> normals = [] {
        std::vector<GLbyte> n;
        uint32_t r = 12345;
        for (size_t i = 0; i < points.size(); ++i) {
            r = r * 1103515245u + 12345u;
            n.push_back(static_cast<GLbyte>(r >> 24));
        }
        return n;
    }();
    if (k == 0) {
        gl.glMatrixMode(GL_PROJECTION);
        gl.glOrthox(X(-1.5), X(1.5), X(-1.5), X(1.5), X(-2), X(2));
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glEnable(GL_LIGHTING);
        gl.glEnable(GL_LIGHT0);
        gl.glVertexPointer(3, GL_FIXED, 0, points.data());
        gl.glNormalPointer(GL_BYTE, 0, normals.data());
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_NORMAL_ARRAY);
    }
    const GLfixed position[4] = {X(0.3 * (k % 5) - 0.6), X(0.5), X(1), 0};
    gl.glLightxv(GL_LIGHT0, GL_POSITION, position);
    gl.glLoadIdentity();
    gl.glTranslatex(X(0.05), X(-0.1), X(-0.2));
    gl.glRotatex(X(17 + 23 * k), X(0.3), X(1), X(0.6));
    gl.glScalex(X(0.8), X(1.1), X(1));
    const GLfixed diffuse[4] = {X(0.9), X(0.7), X(0.8), X(1)};
    gl.glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDrawArrays(GL_POINTS, 0, kWidth * kHeight);
    gl.glFinish();
}

// A snapshot between lit frames, put back: the frames after it light every
// normal as they did the first time. Mesa inverts the modelview for the
// normals by the kind of matrix it holds it for, and a matrix put back
// whole must not stay a general one through the glLoadIdentity of the
// next frame.
TEST_F(GLRestoreTest, LitFramesAfterARestoreAreTheFramesOfTheFirstTime) {
    constexpr int kLitFrames = 12;
    Applet a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    LitPoints(a.gl(), 0);
    const GLShadow snapshot = Shadow();
    FramebufferImage pixels;
    std::string error;
    ASSERT_TRUE(CaptureFramebuffer(&pixels, &error)) << error;
    std::vector<std::vector<uint8_t>> first;
    for (int k = 1; k < kLitFrames; ++k) {
        LitPoints(a.gl(), k);
        first.push_back(a.Pixels());
    }
    ASSERT_TRUE(RestoreGLState(snapshot, &error)) << error;
    ASSERT_TRUE(RestoreFramebuffer(pixels, &error)) << error;
    for (int k = 1; k < kLitFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        LitPoints(a.gl(), k);
        EXPECT_EQ(Differing(a.Pixels(), first[static_cast<size_t>(k - 1)]), 0);
    }
    EXPECT_NE(Differing(first[0], first[1]), 0);  // the frames are not all one
    EXPECT_EQ(a.gl().glGetError(), GLenum{GL_NO_ERROR});
    TearDown(&a);
}

}  // namespace
}  // namespace hsim
