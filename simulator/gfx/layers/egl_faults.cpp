/*
 * Stands in front of an EGL table and refuses one chosen bring-up call, once. Each step's wrapper
 * asks Refuse() whether its step is the one set; if so it returns EGL's failure value without
 * calling the target, otherwise it passes the arguments on. A refusal clears the fault and leaves
 * an error code for the eglGetError wrapper to hand out. This state belongs to the process, so
 * SetTarget() has to supply the real entries before a wrapper is called.
 */
#include "gfx/layers/egl_faults.h"

#include "common/log.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/layer.h"

namespace hsim {
namespace {

EglFaultsState& Faults() { return ProcessGfx().faults; }

// True, once, when `fault` is the step chosen: the call is refused.
bool Refuse(BringUpFault fault, const char* function, EGLint error) {
    if (fault != Faults().fault) return false;
    // Cleared before the wrapper returns, so a second try at the same step reaches the backend. It
    // is also how Unreached() learns that the step was hit.
    Faults().fault = BringUpFault::kNone;
    Faults().refusalError = error;
    Log::Get().Printf("egl: %s refused (fault injection)", function);
    return true;
}

// EGL 1.0 sets no error when eglGetDisplay finds no display.
EGLDisplay GetDisplay(EGLNativeDisplayType native) {
    // With EGL_SUCCESS as the refusal's error, the next eglGetError falls through to the backend's
    // own.
    if (Refuse(BringUpFault::kGetDisplay, "eglGetDisplay", EGL_SUCCESS)) return EGL_NO_DISPLAY;
    return Faults().inner.eglGetDisplay(native);
}
EGLBoolean Initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    if (Refuse(BringUpFault::kInitialize, "eglInitialize", EGL_NOT_INITIALIZED)) return EGL_FALSE;
    return Faults().inner.eglInitialize(dpy, major, minor);
}
EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    // A call that only asks for the number of configurations uses up the fault too, and a refused
    // call leaves `count` unwritten.
    if (Refuse(BringUpFault::kGetConfigs, "eglGetConfigs", EGL_NOT_INITIALIZED)) return EGL_FALSE;
    return Faults().inner.eglGetConfigs(dpy, configs, size, count);
}
EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count) {
    if (Refuse(BringUpFault::kChooseConfig, "eglChooseConfig", EGL_NOT_INITIALIZED)) return EGL_FALSE;
    return Faults().inner.eglChooseConfig(dpy, attribs, configs, size, count);
}
EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                               const EGLint* attribs) {
    if (Refuse(BringUpFault::kCreateWindowSurface, "eglCreateWindowSurface", EGL_BAD_ALLOC)) return EGL_NO_SURFACE;
    return Faults().inner.eglCreateWindowSurface(dpy, config, window, attribs);
}
EGLContext CreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    if (Refuse(BringUpFault::kCreateContext, "eglCreateContext", EGL_BAD_ALLOC)) return EGL_NO_CONTEXT;
    return Faults().inner.eglCreateContext(dpy, config, share, attribs);
}
EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    // Any eglMakeCurrent counts as the step, including one that unbinds.
    if (Refuse(BringUpFault::kMakeCurrent, "eglMakeCurrent", EGL_BAD_ALLOC)) return EGL_FALSE;
    return Faults().inner.eglMakeCurrent(dpy, draw, read, context);
}
// Reports a refusal's error once; the backend's is read in any case so that
// it is reset too.
EGLint GetError() {
    const EGLint backend = Faults().inner.eglGetError();
    // After a refused eglInitialize the first call here gives EGL_NOT_INITIALIZED and the second
    // gives the backend's error. When both sides have an error, the refusal's wins and the
    // backend's is dropped.
    const EGLint refusal = Faults().refusalError;
    Faults().refusalError = EGL_SUCCESS;
    return refusal != EGL_SUCCESS ? refusal : backend;
}

}  // namespace

// The entries are copied, so later changes to the target's table are not seen here. A null target
// leaves them all null, and no wrapper may be called until another is set.
void EglFaults::SetTarget(const EGLInterfaceOps* target) { Faults().inner = target ? *target : EGLInterfaceOps{}; }

bool EglFaults::Configure(const StackOptions& options) {
    SetFault(options.fault);
    return true;
}

// Writes just the wrapped entries; the rest of the table stays as the caller had it.
void EglFaults::Fill(EGLInterfaceOps* table) {
    table->eglGetDisplay = GetDisplay;
    table->eglInitialize = Initialize;
    table->eglGetConfigs = GetConfigs;
    table->eglChooseConfig = ChooseConfig;
    table->eglCreateWindowSurface = CreateWindowSurface;
    table->eglCreateContext = CreateContext;
    table->eglMakeCurrent = MakeCurrent;
    table->eglGetError = GetError;
}

void EglFaults::SetFault(BringUpFault fault) {
    // The display's steps are the display's to refuse (objects/display.h).
    Faults().fault = IsDisplayStep(fault) ? BringUpFault::kNone : fault;
    // An error left from an earlier refusal must not show up under the new setting.
    Faults().refusalError = EGL_SUCCESS;
}

// Refuse() resets the fault when it strikes, so whatever is still set has not been reached.
BringUpFault EglFaults::Unreached() { return Faults().fault; }

}  // namespace hsim
