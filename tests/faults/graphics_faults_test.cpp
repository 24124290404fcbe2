// The graphics side of fault injection: each bring-up step fails at its
// first call only, the null backend still gives a display and its device
// bitmap, and calls through released GL and EGL objects are counted.
#include <gtest/gtest.h>

#include "gfx/graphics_factory.h"
#include "gfx/layers/stray_calls.h"
#include "objects/bitmap.h"
#include "objects/object.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

// Walks a Graphics object through display and EGL bring-up by hand, once per backend. Make builds
// it from options that arm at most one fault; BringUp takes a display, a GL and an EGL object from
// it and runs single steps, keeping the handles that later steps read. The steps therefore have to
// run in the order of kSteps. Live objects and stray calls are judged by their change from a count
// taken earlier in the test.
int LiveGraphicsObjects() { return ObjectRegistry::Process().Count({ObjectKind::kDisplay, ObjectKind::kGL, ObjectKind::kEGL}); }

// A failure is only recorded here and null is returned, so a caller has to ASSERT on the result
// before using it.
std::unique_ptr<Graphics> Make(const GraphicsOptions& options) {
    std::string error;
    auto graphics = CreateGraphics(options, &error);
    EXPECT_TRUE(graphics) << error;
    return graphics;
}

// The applet's side of the bring-up, up to the step under test.
struct BringUp {
    explicit BringUp(Graphics& graphics)
        : display(graphics.CreateDisplay()), gl(graphics.CreateGL()), egl(graphics.CreateEGL()) {}
    // Undoes only what was reached, since a test may stop after any step. The context and surface
    // are unbound first because EGL puts off destroying them while they are current. The EGL
    // object is released after the last call made through E().
    ~BringUp() {
        if (dpy != EGL_NO_DISPLAY) E().eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) E().eglDestroyContext(dpy, context);
        if (surface != EGL_NO_SURFACE) E().eglDestroySurface(dpy, surface);
        if (dpy != EGL_NO_DISPLAY) E().eglTerminate(dpy);
        egl->ops->Release(egl);
        gl->ops->Release(gl);
        display->ops->Release(display);
    }
    const EGLInterfaceOps& E() const { return *egl->ops; }

    // Runs one step; true when it succeeded.
    bool Step(BringUpFault step) {
        switch (step) {
            // The assignment is part of the test: a refusal leaves EGL_NO_DISPLAY in dpy, and the
            // destructor then makes no EGL call.
            case BringUpFault::kGetDisplay: return (dpy = E().eglGetDisplay(display)) != EGL_NO_DISPLAY;
            case BringUpFault::kInitialize: return E().eglInitialize(dpy, &major, &minor) == EGL_TRUE;
            case BringUpFault::kGetConfigs: {
                EGLint count = 0;
                return E().eglGetConfigs(dpy, &config, 1, &count) == EGL_TRUE;
            }
            // Writes the same config field as kGetConfigs, so in kSteps order the surface and
            // context are made with this step's answer.
            case BringUpFault::kChooseConfig: {
                EGLint count = 0;
                return E().eglChooseConfig(dpy, nullptr, &config, 1, &count) == EGL_TRUE;
            }
            case BringUpFault::kDeviceBitmap: {
                Bitmap* bitmap = nullptr;
                const bool ok = display->ops->GetDeviceBitmap(display, &bitmap) == 0 && bitmap;
                // The step only proves that a bitmap is handed out, so its reference is given back
                // at once.
                if (bitmap) bitmap->ops->Release(bitmap);
                return ok;
            }
            case BringUpFault::kQueryInterface:
            // Shares the path of kQueryInterface, then goes on to the surface. It asks for the
            // bitmap and its view again, which works because a fault armed for either would have
            // been used up by that step's own first call.
            case BringUpFault::kCreateWindowSurface: {
                Bitmap* bitmap = nullptr;
                if (display->ops->GetDeviceBitmap(display, &bitmap) != 0) return false;
                void* view = nullptr;
                bool ok = bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view) == 0;
                if (ok && step == BringUpFault::kCreateWindowSurface) {
                    const EGLint none[] = {EGL_NONE};
                    surface = E().eglCreateWindowSurface(dpy, config, reinterpret_cast<EGLNativeWindowType>(view), none);
                    ok = surface != EGL_NO_SURFACE;
                }
                // The view goes before the bitmap it came from. The surface is kept and made
                // current in a later step, after both references are gone.
                if (view) static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
                bitmap->ops->Release(bitmap);
                return ok;
            }
            case BringUpFault::kCreateContext:
                return (context = E().eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr)) != EGL_NO_CONTEXT;
            // Needs the display, surface and context stored by earlier steps; one surface serves
            // for both drawing and reading.
            case BringUpFault::kMakeCurrent: return E().eglMakeCurrent(dpy, surface, surface, context) == EGL_TRUE;
            case BringUpFault::kNone: break;
        }
        return false;
    }

    Display* display;
    GLInterface* gl;
    EGLInterface* egl;
    // The EGL_NO_ values mean "nothing to undo" to the destructor.
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

// The steps in bring-up order, each with what eglGetError says after its
// refusal (EGL 1.0 sets none for eglGetDisplay; the display and bitmap
// steps are not EGL's).
const struct {
    BringUpFault step;
    EGLint error;
} kSteps[] = {
    {BringUpFault::kGetDisplay, EGL_SUCCESS},          {BringUpFault::kInitialize, EGL_NOT_INITIALIZED},
    {BringUpFault::kGetConfigs, EGL_NOT_INITIALIZED},  {BringUpFault::kChooseConfig, EGL_NOT_INITIALIZED},
    {BringUpFault::kDeviceBitmap, EGL_SUCCESS},        {BringUpFault::kQueryInterface, EGL_SUCCESS},
    {BringUpFault::kCreateWindowSurface, EGL_BAD_ALLOC}, {BringUpFault::kCreateContext, EGL_BAD_ALLOC},
    {BringUpFault::kMakeCurrent, EGL_BAD_ALLOC},
};

// Each TEST_P body runs once per backend, and Options carries the choice into the graphics it
// makes.
class GraphicsFaults : public ::testing::TestWithParam<bool> {  // true: the null backend
protected:
    test::LogCapture log;
    GraphicsOptions Options(BringUpFault fault = BringUpFault::kNone) const {
        GraphicsOptions options;
        options.nullGL = GetParam();
        options.bringUpFault = fault;
        return options;
    }
};

TEST_P(GraphicsFaults, EachStepFailsAtItsFirstCallOnlyAndSaysSo) {
    for (const auto& [step, error] : kSteps) {
        SCOPED_TRACE(static_cast<int>(step));
        auto graphics = Make(Options(step));
        ASSERT_TRUE(graphics);
        // One log serves all the passes of the loop, so it is restarted here for the count below
        // to cover this step alone.
        log.Restart();
        {
            // The inner scope tears the applet down before the log is counted, so a line logged
            // during teardown would fail the test as well.
            BringUp applet(*graphics);
            // The steps before it work, and do not reach it.
            for (const auto& before : kSteps) {
                if (before.step == step) break;
                ASSERT_TRUE(applet.Step(before.step)) << static_cast<int>(before.step);
            }
            // The fault stays listed as unreached until the call it is meant for; reading it on
            // both sides of the step shows that this very call used it up.
            EXPECT_EQ(graphics->UnreachedFault(), step);
            EXPECT_FALSE(applet.Step(step));
            EXPECT_EQ(graphics->UnreachedFault(), BringUpFault::kNone);
            // Has to come straight after the refusal: eglGetError speaks of the latest EGL call
            // and resets the error to EGL_SUCCESS.
            EXPECT_EQ(applet.E().eglGetError(), error);
            EXPECT_EQ(applet.E().eglGetError(), EGL_SUCCESS);  // reported once
            EXPECT_TRUE(applet.Step(step)) << "a second call goes through";
        }
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("(fault injection)"), std::string::npos) << log.Lines()[0];
    }
}

TEST_P(GraphicsFaults, WithoutAFaultEveryStepWorks) {
    auto graphics = Make(Options());
    ASSERT_TRUE(graphics);
    BringUp applet(*graphics);
    for (const auto& [step, error] : kSteps) EXPECT_TRUE(applet.Step(step)) << static_cast<int>(step);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_P(GraphicsFaults, CallsThroughReleasedObjectsAreCountedAndReachNothing) {
    auto graphics = Make(Options());
    ASSERT_TRUE(graphics);
    // Taken after Make, so whatever the backend holds for itself is in the baseline.
    const int objects = LiveGraphicsObjects();
    GLInterface* gl = graphics->CreateGL();
    EGLInterface* egl = graphics->CreateEGL();
    const StrayCalls before = StrayCallCounts();
    gl->ops->glClearColorx(0, 0, 0, 0);  // live objects: not stray
    EXPECT_EQ(egl->ops->eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(StrayCallCounts().gl, before.gl);
    EXPECT_EQ(StrayCallCounts().egl, before.egl);
    // Release returns the references left; 0 means the object is gone and the calls further down
    // are stray.
    EXPECT_EQ(gl->ops->Release(gl), 0u);
    EXPECT_EQ(egl->ops->Release(egl), 0u);
    EXPECT_EQ(LiveGraphicsObjects(), objects);
    // What a teardown that forgot its binding would do next.
    gl->ops->glClear(GL_COLOR_BUFFER_BIT);
    gl->ops->glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(egl->ops->eglSwapBuffers(reinterpret_cast<EGLDisplay>(1), nullptr), EGL_FALSE);
    EXPECT_EQ(gl->ops->Release(gl), 0u);  // a second release is a stray call too
    // Three GL calls were stray: glClear, glDrawElements and the second Release. On the EGL side
    // only eglSwapBuffers was.
    EXPECT_EQ(StrayCallCounts().gl, before.gl + 3);
    EXPECT_EQ(StrayCallCounts().egl, before.egl + 1);
    // The second Release must not take another object off the count.
    EXPECT_EQ(LiveGraphicsObjects(), objects);
}

// The size given in the options has to reach the bitmap, and drawing text has to succeed on the
// null backend too.
TEST_P(GraphicsFaults, TheDisplayHasTheScreensDeviceBitmap) {
    GraphicsOptions options = Options();
    options.width = 176;
    options.height = 208;
    auto graphics = Make(options);
    ASSERT_TRUE(graphics);
    Display* display = graphics->CreateDisplay();
    Bitmap* bitmap = nullptr;
    ASSERT_EQ(display->ops->GetDeviceBitmap(display, &bitmap), 0);
    EXPECT_EQ(BitmapWidth(bitmap), 176);
    EXPECT_EQ(BitmapHeight(bitmap), 208);
    const uint16_t text[] = {'h', 'i', 0};
    EXPECT_EQ(display->ops->DrawText(display, PF_FONT_NORMAL, text, -1, 5, 5, nullptr, 0), 0);
    display->ops->Update(display, 1);
    bitmap->ops->Release(bitmap);
    display->ops->Release(display);
}

// The names replace gtest's numbering: false becomes Mesa and true becomes Null, as in
// Backends/GraphicsFaults.WithoutAFaultEveryStepWorks/Null.
INSTANTIATE_TEST_SUITE_P(Backends, GraphicsFaults, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Null" : "Mesa"; });

}  // namespace
}  // namespace hsim
