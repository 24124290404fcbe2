// The tripwire alone, over tables that record what reaches them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_tripwire.h"

namespace hsim {
namespace {

// Checks when an armed callback runs relative to the GL or EGL call that sets it off. The table
// stubs and the callback append to one shared log, gOrder, so its contents give the exact
// sequence. SetUp wraps both tables in place, and the tests then arm the wire, call through the
// tables and compare the log.
std::vector<std::string> gOrder;

class GLTripwireTest : public ::testing::Test {
protected:
    void SetUp() override {
        gOrder.clear();
        gl_.glClear = [](GLbitfield) { gOrder.push_back("glClear"); };
        gl_.glGetError = [] {
            gOrder.push_back("glGetError");
            return GLenum{GL_NO_ERROR};
        };
        egl_.eglGetError = [] {
            gOrder.push_back("eglGetError");
            return EGLint{EGL_SUCCESS};
        };
        egl_.eglMakeCurrent = [](EGLDisplay, EGLSurface, EGLSurface, EGLContext) {
            gOrder.push_back("eglMakeCurrent");
            return EGLBoolean{EGL_TRUE};
        };
        // In place: the wire's entries go on to the ones the tables had.
        GLTripwire::SetTarget(&gl_);
        // Fill must follow SetTarget: filled first, the table would offer the wire's own entries
        // as the ones to go on to, and a call would never reach the stubs.
        GLTripwire::Fill(&gl_);
        GLTripwire::SetTarget(&egl_);
        GLTripwire::Fill(&egl_);
    }
    void TearDown() override { ResetGfxState(); }

    // The context is the test's own int, so it must live for as long as the wire is armed.
    static void Fire(void* context) {
        ++*static_cast<int*>(context);
        gOrder.push_back("fired");
    }

    GLInterfaceOps gl_{};
    EGLInterfaceOps egl_{};
};

// Whichever GL or EGL call comes first, what is armed runs once, before the
// call's own work, and the calls after it run as they are.
TEST_F(GLTripwireTest, TheFirstCallAfterArmingRunsWhatIsArmedOnceBeforeItsOwnWork) {
    const struct {
        const char* first;
        // Takes both tables so that one loop can drive GL and EGL cases alike.
        void (*call)(const GLInterfaceOps&, const EGLInterfaceOps&);
    } cases[] = {
        {"glClear", [](const GLInterfaceOps& gl, const EGLInterfaceOps&) { gl.glClear(GL_COLOR_BUFFER_BIT); }},
        {"glGetError", [](const GLInterfaceOps& gl, const EGLInterfaceOps&) { gl.glGetError(); }},
        {"eglGetError", [](const GLInterfaceOps&, const EGLInterfaceOps& egl) { egl.eglGetError(); }},
        {"eglMakeCurrent",
         [](const GLInterfaceOps&, const EGLInterfaceOps& egl) {
             egl.eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
         }},
    };
    for (const auto& c : cases) {
        gOrder.clear();
        int fired = 0;
        GLTripwire::Arm(&GLTripwireTest::Fire, &fired);
        EXPECT_TRUE(GLTripwire::Armed());
        c.call(gl_, egl_);
        EXPECT_FALSE(GLTripwire::Armed()) << c.first;
        // One further call on each table shows that firing through either one disarms both. For
        // the glClear case the log reads fired, glClear, glClear, eglGetError.
        gl_.glClear(GL_COLOR_BUFFER_BIT);
        egl_.eglGetError();
        EXPECT_EQ(fired, 1) << c.first;
        EXPECT_EQ(gOrder, (std::vector<std::string>{"fired", c.first, "glClear", "eglGetError"})) << c.first;
    }
}

// Covers the two other ways out of the armed state: Disarm drops the callback without running it,
// and Trip runs it with no GL or EGL call.
TEST_F(GLTripwireTest, DisarmedOrTrippedByHandItDoesNotFireAgain) {
    int fired = 0;
    GLTripwire::Arm(&GLTripwireTest::Fire, &fired);
    GLTripwire::Disarm();
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(fired, 0);
    GLTripwire::Arm(&GLTripwireTest::Fire, &fired);
    GLTripwire::Trip();
    EXPECT_EQ(fired, 1);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    // Nothing is armed by now, so this Trip must leave both the count and the log alone.
    GLTripwire::Trip();
    EXPECT_EQ(fired, 1);
    // The first glClear ran while disarmed, "fired" comes from the first Trip, and the second
    // glClear found the wire already spent.
    EXPECT_EQ(gOrder, (std::vector<std::string>{"glClear", "fired", "glClear"}));
}

}  // namespace
}  // namespace hsim
