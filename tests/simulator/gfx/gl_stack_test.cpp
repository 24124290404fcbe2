// The stack's declared order is the order a call takes: a recording layer put
// before each row in turn sees a call only after the rows listed above it
// have seen it, and before those below. Three rows show where a call is:
// the checks skip a draw that points outside the applet's memory, the
// bring-up faults refuse the chosen step, and the tripwire fires first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_stack.h"
#include "gfx/layers/gl_stats.h"
#include "gfx/layers/gl_tripwire.h"
#include "gfx/layers/handset_front.h"
#include "gfx/base/null_gl.h"
#include "inputs/handset_gl.h"

namespace hsim {
namespace {

std::vector<std::string> gEvents;

// Notes the calls that reach it, then goes on.
struct Recorder {
    static inline GLInterfaceOps gl{};
    static inline EGLInterfaceOps egl{};
    static void Fill(GLInterfaceOps* t) {
        t->glClear = [](GLbitfield mask) {
            gEvents.push_back("recorder glClear");
            gl.glClear(mask);
        };
        t->glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            gEvents.push_back("recorder glDrawArrays");
            gl.glDrawArrays(mode, first, count);
        };
    }
    static void Fill(EGLInterfaceOps* t) {
        t->eglMakeCurrent = [](EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
            gEvents.push_back("recorder eglMakeCurrent");
            return egl.eglMakeCurrent(dpy, draw, read, context);
        };
    }
    static void SetTarget(const GLInterfaceOps* t) { gl = t ? *t : GLInterfaceOps{}; }
    static void SetTarget(const EGLInterfaceOps* t) { egl = t ? *t : EGLInterfaceOps{}; }
};

size_t IndexOf(std::span<const GLLayer> layers, const char* name) {
    for (size_t i = 0; i < layers.size(); ++i)
        if (std::strcmp(layers[i].name, name) == 0) return i;
    ADD_FAILURE() << "no row " << name;
    return layers.size();
}

class GLStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::Get().SetQuiet(true);
        Log::Get().SetCapture(true);
    }
    void TearDown() override {
        ResetGfxState();
        Log::Get().SetCapture(false);
        Log::Get().SetQuiet(false);
    }
    // The declared rows with the recorder before row `at` (at the bottom
    // when `at` is their count), installed over the null GL and EGL.
    void InstallWithRecorderAt(size_t at) {
        const std::span<const GLLayer> declared = GLStack::Layers();
        rows_.assign(declared.begin(), declared.end());
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), LayerRow<Recorder>("recorder"));
        const HandsetBackend backend{std::vector<EGLConfig>(told_.configs.size(), nullptr), &NullGLExtensions()};
        StackOptions options;
        options.told = &told_;
        options.backend = &backend;
        options.fault = BringUpFault::kMakeCurrent;
        options.stats = &stats_;
        options.check = true;
        GLStack::Install(NullGLTable(), NullEGLTable(), options, rows_);
    }
    static void Fire(void*) { gEvents.push_back("tripwire fired"); }

    HandsetGL told_;
    GLStats stats_;
    std::vector<GLLayer> rows_;
};

TEST_F(GLStackTest, ARowBetweenTwoSeesTheCallAfterTheRowsAboveIt) {
    const std::span<const GLLayer> declared = GLStack::Layers();
    const size_t checks = IndexOf(declared, "checks");
    const size_t tripwire = IndexOf(declared, "tripwire");
    const size_t faults = IndexOf(declared, "bring-up faults");
    const GLfloat vertices[6] = {};
    for (size_t at = 0; at <= declared.size(); ++at) {
        SCOPED_TRACE(at < declared.size() ? std::string("before ") + declared[at].name : "at the bottom");
        InstallWithRecorderAt(at);
        const GLInterfaceOps& gl = *GLStack::GL();
        const EGLInterfaceOps& egl = *GLStack::EGL();

        // The wire fires before the rows below it see the call.
        gEvents.clear();
        GLTripwire::Arm(&GLStackTest::Fire, nullptr);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<std::string> recordedFirst = {"recorder glClear", "tripwire fired"};
        const std::vector<std::string> firedFirst = {"tripwire fired", "recorder glClear"};
        EXPECT_EQ(gEvents, at <= tripwire ? recordedFirst : firedFirst);

        // No applet memory is known: the checks skip the draw, and no row
        // below them sees it.
        gEvents.clear();
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glVertexPointer(2, GL_FLOAT, 0, vertices);
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(gEvents.size(), at <= checks ? 1u : 0u);

        // The faults refuse the chosen step; the rows below never see it.
        gEvents.clear();
        EXPECT_EQ(egl.eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_FALSE);
        EXPECT_EQ(gEvents.size(), at <= faults ? 1u : 0u);
        ResetGfxState();
    }
}

TEST_F(GLStackTest, ALayerLeftOutIsPassedByAndTheUninstallStopsTheCounting) {
    // Without --gl-check the draw the checks would skip goes on down.
    const std::span<const GLLayer> declared = GLStack::Layers();
    rows_.assign(declared.begin(), declared.end());
    rows_.push_back(LayerRow<Recorder>("recorder"));
    const HandsetBackend backend{std::vector<EGLConfig>(told_.configs.size(), nullptr), &NullGLExtensions()};
    StackOptions options;
    options.told = &told_;
    options.backend = &backend;
    options.stats = &stats_;
    GLStack::Install(NullGLTable(), NullEGLTable(), options, rows_);
    const GLfloat vertices[6] = {};
    const GLInterfaceOps& gl = *GLStack::GL();
    gEvents.clear();
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glVertexPointer(2, GL_FLOAT, 0, vertices);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(gEvents, std::vector<std::string>{"recorder glDrawArrays"});
    stats_.EndFrame();
    EXPECT_EQ(stats_.LastFrameCallsAll(), 3u);

    GLStack::Uninstall(rows_);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    stats_.EndFrame();
    EXPECT_EQ(stats_.LastFrameCallsAll(), 0u);
    EXPECT_EQ(gEvents.size(), 2u);  // the call still went through
}

}  // namespace
}  // namespace hsim
