// Display bring-up, teardown, the fixed render state and the projection,
// against the in-memory platform and the recording GL/EGL objects.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "render/gl_binding.h"
#include "render/render_context.h"
#include "support/fake_platform.h"

namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint64_t>;

// The fake EGL's default objects.
const uint64_t kDisplay = 0x1, kConfig = 0x2, kSurface = 0x3, kContext = 0x4;

// Every field the bring-up sets is back to null.
void ExpectCleared(const RenderContext& render) {
    // mGLConfig is not checked here, because the teardown leaves it in place.
    EXPECT_EQ(render.mGL, nullptr);
    EXPECT_EQ(render.mEGL, nullptr);
    EXPECT_EQ(render.mGLDisplay, EGL_NO_DISPLAY);
    EXPECT_EQ(render.mGLSurface, EGL_NO_SURFACE);
    EXPECT_EQ(render.mGLContext, EGL_NO_CONTEXT);
}

class BringUp : public ::testing::Test {
protected:
    // Leaves binding the GL and EGL interfaces to the bring-up itself.
    bool Run() { return BringUpDisplay(&render, platform.shell(), platform.display()); }
    fake::GLRecorder& gl() { return platform.recorder; }

    fake::Platform platform;
    RenderContext render{};
};

TEST_F(BringUp, BindsCreatesAndMakesCurrentInOrder) {
    Words attribs;
    const DibView* window = nullptr;
    int viewsAtSurface = -1;
    // The handler runs inside the call, while the attribute list and the view still exist; both
    // may be gone once the bring-up returns, so their contents are read here.
    gl().On("eglCreateWindowSurface", [&](const fake::GLCall& c) -> uint64_t {
        const EGLint* list = c.Ptr<const EGLint>(3);
        for (int i = 0; list && i < 5; ++i) attribs.push_back(static_cast<uint64_t>(list[i]));
        // Later only compared with null: the view has been released by then and must not be read.
        window = c.Ptr<const DibView>(2);
        viewsAtSurface = platform.liveViews;
        if (window) {
            EXPECT_EQ(window->width, platform.deviceImage.width);
        }
        // The handler replaces the fake's default answer, so it has to return the surface itself.
        return kSurface;
    });
    // Calls can only reach the recorder if the bring-up binds it itself.
    SetGLInterface(nullptr);
    SetEGLInterface(nullptr);

    ASSERT_TRUE(Run());

    // GL is requested before EGL, which is why a missing EGL interface leaves a GL reference to
    // give back.
    EXPECT_EQ(platform.createdClasses, (std::vector<uint32_t>{PF_CLASS_GL, PF_CLASS_EGL}));
    EXPECT_EQ(gl().Names(), (Names{"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglCreateWindowSurface",
                                   "eglCreateContext", "eglMakeCurrent"}));
    const auto& calls = gl().calls();
    EXPECT_EQ(calls[0].args, (Words{reinterpret_cast<uintptr_t>(platform.display())}));
    EXPECT_EQ(calls[1].Int(0), 1);
    EXPECT_NE(calls[1].args[1], 0u);
    EXPECT_NE(calls[1].args[2], 0u);
    EXPECT_EQ(calls[2].args[0], kDisplay);
    // EGL writes the config straight into the render context, with room for one entry.
    EXPECT_EQ(calls[2].Ptr<EGLConfig>(1), &render.mGLConfig);
    EXPECT_EQ(calls[2].Int(2), 1);
    EXPECT_EQ(calls[3].args[0], kDisplay);
    EXPECT_EQ(calls[3].args[1], kConfig);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(viewsAtSurface, 1);
    EXPECT_EQ(attribs, Words(5, EGL_NONE));
    // The two zeros are no shared context and no attribute list.
    EXPECT_EQ(calls[4].args, (Words{kDisplay, kConfig, 0, 0}));
    // The one surface serves for both drawing and reading.
    EXPECT_EQ(calls[5].args, (Words{kDisplay, kSurface, kSurface, kContext}));

    EXPECT_EQ(render.mGL, gl().gl());
    EXPECT_EQ(render.mEGL, gl().egl());
    EXPECT_EQ(render.mGLDisplay, reinterpret_cast<EGLDisplay>(kDisplay));
    EXPECT_EQ(render.mGLConfig, reinterpret_cast<EGLConfig>(kConfig));
    EXPECT_EQ(render.mGLSurface, reinterpret_cast<EGLSurface>(kSurface));
    EXPECT_EQ(render.mGLContext, reinterpret_cast<EGLContext>(kContext));
    EXPECT_EQ(platform.lines, (Names{" *** ES version 1.4"}));
    // Neither the device bitmap nor its view is kept.
    EXPECT_EQ(platform.liveViews, 0);
    EXPECT_EQ(platform.liveBitmaps, 0);
}

TEST_F(BringUp, NoGLInterfaceFailsSilentlyWithoutEGLCalls) {
    platform.failCreateGL = true;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(platform.lines.empty());
    EXPECT_TRUE(gl().calls().empty());
    // The bring-up stops at the first missing interface and never asks for EGL.
    EXPECT_EQ(platform.createdClasses, (std::vector<uint32_t>{PF_CLASS_GL}));
    ExpectCleared(render);
}

TEST_F(BringUp, NoEGLInterfaceReleasesTheGLInterfaceOnly) {
    platform.failCreateEGL = true;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(platform.lines.empty());
    // Without an EGL interface the teardown makes no EGL call at all.
    EXPECT_EQ(gl().Names(), (Names{"GL.Release"}));
    EXPECT_EQ(gl().glRefs, 0);
    ExpectCleared(render);
}

// One failing step: how to make it fail, the lines printed and every call
// made, the teardown's included.
struct FailureCase {
    const char* name;
    // Applied to a fresh platform before the bring-up starts.
    std::function<void(fake::Platform&)> arrange;
    Names lines;
    Names calls;
    int deviceBitmapReleases;
};

// googletest finds this by overload and uses it in failure messages instead of dumping the
// parameter's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Printed once eglInitialize has succeeded, so it precedes the error line of every later step.
const char* const kVersion = " *** ES version 1.4";

// Rows follow the order of the bring-up, so each call list is the steps reached followed by the
// teardown. The teardown unbinds with eglMakeCurrent in every row, but destroys only what exists:
// with no display there is no eglTerminate, while a failed eglInitialize still gets one. The
// device bitmap and its view come from the platform, not EGL, so those two rows have equal calls
// and differ in their line and release count. In the last row eglMakeCurrent appears twice, first
// failing and then unbinding, and its failure does not stop the teardown.
const FailureCase kFailures[] = {
    {"GetDisplay", [](fake::Platform& p) { p.recorder.Return("eglGetDisplay", 0); },
     {" *** eglGetDisplay failed"},
     {"eglGetDisplay", "eglMakeCurrent", "EGL.Release", "GL.Release"}, 0},
    {"Initialize", [](fake::Platform& p) { p.recorder.Return("eglInitialize", EGL_FALSE); },
     {" *** eglInitialize failed"},
     {"eglGetDisplay", "eglInitialize", "eglMakeCurrent", "eglTerminate", "EGL.Release", "GL.Release"}, 0},
    {"GetConfigs", [](fake::Platform& p) { p.recorder.Return("eglGetConfigs", EGL_FALSE); },
     {kVersion, " *** eglGetConfigs failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglMakeCurrent", "eglTerminate", "EGL.Release",
      "GL.Release"}, 0},
    {"DeviceBitmap", [](fake::Platform& p) { p.failDeviceBitmap = true; },
     {kVersion, " *** IDISPLAY_GetDeviceBitmap failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglMakeCurrent", "eglTerminate", "EGL.Release",
      "GL.Release"}, 0},
    {"DeviceView", [](fake::Platform& p) { p.failDeviceQuery = true; },
     {kVersion, " *** IBITMAP_QueryInterface failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglMakeCurrent", "eglTerminate", "EGL.Release",
      "GL.Release"}, 1},
    // The view's release lets go of its bitmap too, hence two releases.
    {"WindowSurface", [](fake::Platform& p) { p.recorder.Return("eglCreateWindowSurface", 0); },
     {kVersion, " *** eglCreateWindowSurface failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglCreateWindowSurface", "eglMakeCurrent",
      "eglTerminate", "EGL.Release", "GL.Release"}, 2},
    {"Context", [](fake::Platform& p) { p.recorder.Return("eglCreateContext", 0); },
     {kVersion, " *** eglCreateContext failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglCreateWindowSurface", "eglCreateContext",
      "eglMakeCurrent", "eglDestroySurface", "eglTerminate", "EGL.Release", "GL.Release"}, 2},
    {"MakeCurrent", [](fake::Platform& p) { p.recorder.Return("eglMakeCurrent", EGL_FALSE); },
     {kVersion, " *** eglMakeCurrent failed"},
     {"eglGetDisplay", "eglInitialize", "eglGetConfigs", "eglCreateWindowSurface", "eglCreateContext",
      "eglMakeCurrent", "eglMakeCurrent", "eglDestroyContext", "eglDestroySurface", "eglTerminate", "EGL.Release",
      "GL.Release"}, 2},
};

class BringUpFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BringUpFailure, PrintsItsLineAndTearsEverythingDown) {
    const FailureCase& failure = GetParam();
    fake::Platform platform;
    failure.arrange(platform);
    RenderContext render{};

    EXPECT_FALSE(BringUpDisplay(&render, platform.shell(), platform.display()));

    EXPECT_EQ(platform.lines, failure.lines);
    EXPECT_EQ(platform.recorder.Names(), failure.calls);
    // The last call is the teardown's, which unbinds with all arguments zero, the display
    // included.
    EXPECT_EQ(platform.recorder.Calls("eglMakeCurrent").back().args, (Words{0, 0, 0, 0}));
    // The display must still be held while these calls are made; clearing the field first would
    // pass 0 here.
    for (const auto& call : platform.recorder.calls())
        if (call.name == "eglTerminate" || call.name == "eglDestroySurface" || call.name == "eglDestroyContext") {
            EXPECT_EQ(call.args[0], kDisplay) << call.name;
        }
    // The live counts below cannot tell a bitmap that was never obtained from one that was
    // released; this count can.
    EXPECT_EQ(platform.deviceBitmapReleases, failure.deviceBitmapReleases);
    EXPECT_EQ(platform.liveBitmaps, 0);
    EXPECT_EQ(platform.liveViews, 0);
    EXPECT_EQ(platform.recorder.glRefs, 0);
    EXPECT_EQ(platform.recorder.eglRefs, 0);
    ExpectCleared(render);
}

// The case name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EachStep, BringUpFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& step) { return step.param.name; });

// Debug lines with the platform's live views and bitmaps at the moment each
// is printed.
struct PrintedLine {
    std::string text;
    int liveViews, liveBitmaps;
};
// Global because the print hook gets no user pointer. It outlives a test, so a test must clear it
// before use.
std::vector<PrintedLine> gPrinted;

void RecordingPrint(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Output beyond 255 characters is cut off, never written past the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The counts are taken at the moment of printing; after the bring-up returns they would no
    // longer show whether the release came before or after the line.
    gPrinted.push_back({buffer, fake::Platform::current->liveViews, fake::Platform::current->liveBitmaps});
}

TEST_F(BringUp, AFailedSurfaceReleasesViewAndBitmapBeforeItsLine) {
    gPrinted.clear();
    platform.table.debugPrint = RecordingPrint;
    gl().Return("eglCreateWindowSurface", 0);
    EXPECT_FALSE(Run());
    // Entry 0 is the version line and entry 1 the failure.
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[1].text, " *** eglCreateWindowSurface failed");
    EXPECT_EQ(gPrinted[1].liveViews, 0);
    EXPECT_EQ(gPrinted[1].liveBitmaps, 0);
}

TEST_F(BringUp, ReportsTheVersionEGLGives) {
    // Writes major 1 and minor 0 through the out pointers, so the printed version must come from
    // EGL and not from a constant.
    gl().On("eglInitialize", [](const fake::GLCall& c) -> uint64_t {
        *c.Ptr<EGLint>(1) = 1;
        *c.Ptr<EGLint>(2) = 0;
        return EGL_TRUE;
    });
    EXPECT_TRUE(Run());
    EXPECT_EQ(platform.lines, (Names{" *** ES version 1.0"}));
}

TEST_F(BringUp, NoConfigListedGoesOnWithAZeroConfig) {
    // Starts from garbage, so the null config seen below has to be written by the bring-up and
    // cannot be left over from a zeroed context.
    memset(&render, 0xAB, sizeof render);
    // Success with a count of 0 and no config written: the bring-up checks the result, not the
    // count, and passes the zero config on to the surface and the context.
    gl().On("eglGetConfigs", [](const fake::GLCall& c) -> uint64_t {
        *c.Ptr<EGLint>(3) = 0;
        return EGL_TRUE;
    });
    EXPECT_TRUE(Run());
    EXPECT_EQ(render.mGLConfig, nullptr);
    ASSERT_EQ(gl().Count("eglCreateWindowSurface"), 1u);
    EXPECT_EQ(gl().Calls("eglCreateWindowSurface")[0].args[1], 0u);
    EXPECT_EQ(gl().Calls("eglCreateContext")[0].args[1], 0u);
}

TEST_F(BringUp, TeardownReleasesInOrderAndASecondRunCallsNothing) {
    ASSERT_TRUE(Run());
    // Drops the bring-up's calls so that the list below holds the teardown's alone.
    gl().Clear();
    TearDownDisplay(&render);
    // The context is unbound before it and its surface are destroyed, and both go before the
    // display. The EGL interface is released after the last EGL call that needs it, and GL last,
    // the reverse of their creation.
    EXPECT_EQ(gl().Names(), (Names{"eglMakeCurrent", "eglDestroyContext", "eglDestroySurface", "eglTerminate",
                                   "EGL.Release", "GL.Release"}));
    const auto& calls = gl().calls();
    EXPECT_EQ(calls[0].args, (Words{0, 0, 0, 0}));
    EXPECT_EQ(calls[1].args, (Words{kDisplay, kContext}));
    EXPECT_EQ(calls[2].args, (Words{kDisplay, kSurface}));
    EXPECT_EQ(calls[3].args, (Words{kDisplay}));
    ExpectCleared(render);
    // The config is left as it was.
    EXPECT_EQ(render.mGLConfig, reinterpret_cast<EGLConfig>(kConfig));

    gl().Clear();
    // The first run nulled the fields that guard each step, so nothing is released twice.
    TearDownDisplay(&render);
    EXPECT_TRUE(gl().calls().empty());
}

TEST_F(BringUp, AFailedTerminateIsReportedAndTheTeardownGoesOn) {
    ASSERT_TRUE(Run());
    gl().Return("eglTerminate", EGL_FALSE);
    platform.lines.clear();
    TearDownDisplay(&render);
    // The failure costs one line; the references are still released and the fields still cleared.
    EXPECT_EQ(platform.lines, (Names{" *** Could not eglTerminate(mGLDisplay)"}));
    EXPECT_EQ(gl().glRefs, 0);
    EXPECT_EQ(gl().eglRefs, 0);
    ExpectCleared(render);
}

TEST(RenderState, SetsTheBaseStateInOrder) {
    fake::Platform platform;
    SetGLInterface(platform.recorder.gl());
    std::vector<GLfixed> loaded;
    // The recorder keeps just the matrix's address, so the 16 values are copied during the call.
    platform.recorder.On("glLoadMatrixx", [&](const fake::GLCall& c) -> uint64_t {
        const GLfixed* m = c.Ptr<const GLfixed>(0);
        loaded.assign(m, m + 16);
        return 0;
    });
    RenderContext render{};
    // Any value other than -1 will do: it shows that the reset really happens. With -1 stored, no
    // texture counts as bound and the first draw has to bind its own.
    render.mLastTexture = 7;

    SetRenderState(&render, 176, 208);

    EXPECT_EQ(render.mLastTexture, -1);
    const std::vector<std::pair<std::string, Words>> expected = {
        {"glEnable", {GL_DEPTH_TEST}},
        {"glViewport", {0, 0, 176, 208}},
        {"glMatrixMode", {GL_PROJECTION}},
        {"glLoadIdentity", {}},
        {"glDisable", {GL_LIGHTING}},
        {"glDisable", {GL_BLEND}},
        {"glCullFace", {GL_BACK}},
        {"glEnable", {GL_CULL_FACE}},
        {"glEnable", {GL_TEXTURE_2D}},
        {"glMatrixMode", {GL_PROJECTION}},
        {"glLoadMatrixx", {}},
        {"glMatrixMode", {GL_MODELVIEW}},
        {"glLoadIdentity", {}},
        {"glEnableClientState", {GL_VERTEX_ARRAY}},
        {"glEnableClientState", {GL_TEXTURE_COORD_ARRAY}},
    };
    const auto& calls = platform.recorder.calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].name, expected[i].first);
        // The argument is an address that cannot be predicted; the copied values are checked after
        // the loop instead.
        if (calls[i].name != "glLoadMatrixx") {
            EXPECT_EQ(calls[i].args, expected[i].second);
        }
    }
    ASSERT_EQ(loaded.size(), 16u);
    // 2.41421 * 65536 * 208 / 176 is 186984.5, cut to 186984. Entry 5 is the same product without
    // the ratio, 158217.
    EXPECT_EQ(loaded[0], 186984);
    EXPECT_EQ(loaded[5], 158217);
}

struct ProjectionCase {
    // 16 bits each, so 65535 is the largest side a case can give.
    uint16_t width, height;
    GLfixed xScale;
};

void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class Projection : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(Projection, ScalesXByTheAspectAndFixesTheRest) {
    const ProjectionCase& c = GetParam();
    GLfixed m[16];
    // Fills the matrix with a nonzero pattern, so an entry that BuildProjection fails to write
    // cannot pass for a zero.
    memset(m, 0x5A, sizeof m);
    BuildProjection(c.width, c.height, m);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        switch (i) {
            case 0: EXPECT_EQ(m[i], c.xScale); break;
            case 5: EXPECT_EQ(m[i], 158217); break;
            case 10: EXPECT_EQ(m[i], -65549); break;
            // -1.0 here makes the clip w equal to -z, which gives the perspective divide.
            case 11: EXPECT_EQ(m[i], -65536); break;
            case 14: EXPECT_EQ(m[i], -131085); break;
            default: EXPECT_EQ(m[i], 0);
        }
    }
}

// The x scale is 2.41421 * height / width in 16.16, cut to an integer: 240x320 gives 210956 and
// 320x240 gives 118663. A result that does not fit a signed 32-bit integer, infinity and NaN
// included, falls back to 158217, the scale of a square screen. At width 1 the height 13572 gives
// 2147330170, just below 2147483647, and 13573 goes past it. Likewise 65535 / 5 still fits and
// 65535 / 4 does not. Zero height is no fallback case, since 0 converts normally.
INSTANTIATE_TEST_SUITE_P(Screens, Projection,
                         ::testing::Values(ProjectionCase{176, 208, 186984}, ProjectionCase{240, 320, 210956},
                                           ProjectionCase{320, 240, 118663}, ProjectionCase{128, 128, 158217},
                                           // No width: the quotient is infinite.
                                           ProjectionCase{0, 320, 158217},
                                           // 0x0: the quotient is NaN.
                                           ProjectionCase{0, 0, 158217},
                                           // No height: the quotient is 0, which converts.
                                           ProjectionCase{240, 0, 0},
                                           // Tall screens: the last ratio that fits 32 bits, then past it.
                                           ProjectionCase{1, 13572, 2147330170}, ProjectionCase{1, 13573, 158217},
                                           ProjectionCase{5, 65535, 2073758955}, ProjectionCase{4, 65535, 158217},
                                           ProjectionCase{1, 65535, 158217}),
                         [](const ::testing::TestParamInfo<ProjectionCase>& screen) {
                             // Yields names such as Screen176x208, built from letters and digits
                             // alone as googletest requires; each size may appear only once, or
                             // two tests would share a name.
                             return "Screen" + std::to_string(screen.param.width) + "x" +
                                    std::to_string(screen.param.height);
                         });

}  // namespace
