// The applet's EGL handles are hsim's own, numbered in order, and reach the
// backend as the backend's; an unknown or destroyed one reaches it as one
// it never made.
#include "gfx/layers/egl_handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hsim {
namespace {

// A backend whose handles are addresses that differ from any hsim gives.
char gDisplay, gSurfaceA, gContext;
std::vector<void*> gSeen;  // every handle the backend was given, in order
void* gNextSurface = &gSurfaceA;

EGLInterfaceOps Backend() {
    EGLInterfaceOps t{};
    t.eglGetDisplay = [](EGLNativeDisplayType) -> EGLDisplay { return &gDisplay; };
    t.eglCreatePbufferSurface = [](EGLDisplay dpy, EGLConfig, const EGLint*) -> EGLSurface {
        gSeen.push_back(dpy);
        return gNextSurface;
    };
    t.eglCreateContext = [](EGLDisplay dpy, EGLConfig, EGLContext share, const EGLint*) -> EGLContext {
        gSeen.push_back(dpy);
        gSeen.push_back(share);
        return &gContext;
    };
    t.eglDestroySurface = [](EGLDisplay, EGLSurface s) -> EGLBoolean {
        gSeen.push_back(s);
        return EGL_TRUE;
    };
    t.eglMakeCurrent = [](EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) -> EGLBoolean {
        gSeen.insert(gSeen.end(), {dpy, draw, read, ctx});
        return EGL_TRUE;
    };
    t.eglSwapBuffers = [](EGLDisplay dpy, EGLSurface s) -> EGLBoolean {
        gSeen.insert(gSeen.end(), {dpy, s});
        return EGL_TRUE;
    };
    t.eglGetCurrentSurface = [](EGLint) -> EGLSurface { return &gSurfaceA; };
    t.eglGetCurrentContext = []() -> EGLContext { return &gContext; };
    t.eglGetCurrentDisplay = []() -> EGLDisplay { return &gDisplay; };
    return t;
}

uintptr_t Value(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

TEST(EglHandlesTest, HandlesAreNumberedInOrderAndMappedBothWays) {
    EGLInterfaceOps t = Backend();
    EglHandles::SetTarget(&t);
    EglHandles::Fill(&t);
    gSeen.clear();
    const EGLDisplay dpy = t.eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EXPECT_EQ(Value(dpy), EglHandles::kDisplayBase + 1);
    EXPECT_EQ(t.eglGetDisplay(EGL_DEFAULT_DISPLAY), dpy);  // the same display, the same handle
    const EGLSurface surface = t.eglCreatePbufferSurface(dpy, nullptr, nullptr);
    const EGLContext context = t.eglCreateContext(dpy, nullptr, EGL_NO_CONTEXT, nullptr);
    EXPECT_EQ(Value(surface), EglHandles::kSurfaceBase + 1);
    EXPECT_EQ(Value(context), EglHandles::kContextBase + 1);
    EXPECT_TRUE(t.eglMakeCurrent(dpy, surface, surface, context));
    EXPECT_TRUE(t.eglSwapBuffers(dpy, surface));
    EXPECT_EQ(gSeen, (std::vector<void*>{&gDisplay, &gDisplay, nullptr, &gDisplay, &gSurfaceA, &gSurfaceA, &gContext,
                                         &gDisplay, &gSurfaceA}));
    // What is current comes back as the applet's.
    EXPECT_EQ(t.eglGetCurrentSurface(EGL_DRAW), surface);
    EXPECT_EQ(t.eglGetCurrentContext(), context);
    EXPECT_EQ(t.eglGetCurrentDisplay(), dpy);
}

TEST(EglHandlesTest, UnknownAndDestroyedHandlesNeverReachTheBackendAsOneOfItsOwn) {
    EGLInterfaceOps t = Backend();
    EglHandles::SetTarget(&t);
    EglHandles::Fill(&t);
    const EGLDisplay dpy = t.eglGetDisplay(EGL_DEFAULT_DISPLAY);
    gNextSurface = &gSurfaceA;
    const EGLSurface first = t.eglCreatePbufferSurface(dpy, nullptr, nullptr);
    ASSERT_TRUE(t.eglDestroySurface(dpy, first));
    // The backend makes its next surface at the address of the one gone:
    // the applet's new handle is a new one, and the old one stays dead.
    const EGLSurface second = t.eglCreatePbufferSurface(dpy, nullptr, nullptr);
    EXPECT_NE(second, first);
    gSeen.clear();
    t.eglSwapBuffers(dpy, first);
    t.eglSwapBuffers(reinterpret_cast<EGLDisplay>(uintptr_t{0x1234}), second);
    t.eglSwapBuffers(dpy, reinterpret_cast<EGLSurface>(Value(second) + EglHandles::kContextBase - EglHandles::kSurfaceBase));
    ASSERT_EQ(gSeen.size(), 6u);
    for (size_t i : {1u, 2u, 5u}) {
        EXPECT_NE(gSeen[i], &gSurfaceA) << i;
        EXPECT_NE(gSeen[i], &gDisplay) << i;
        EXPECT_NE(gSeen[i], nullptr) << i;  // not EGL_NO_*, which means something else
    }
    EXPECT_EQ(gSeen[3], &gSurfaceA);
    // No handle at all stays none.
    gSeen.clear();
    t.eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    EXPECT_EQ(gSeen, (std::vector<void*>{&gDisplay, nullptr, nullptr, nullptr}));
}

}  // namespace
}  // namespace hsim
