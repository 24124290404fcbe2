// The wire's entries, one for each GL and EGL function of the lists.
#include "gfx/layers/gl_tripwire.h"

#include "common/applet_thread.h"
#include "gfx/layers/gfx_state.h"

namespace hsim {
namespace {

TripwireState& Wire() { return ProcessGfx().tripwire; }

// The branch is all an unarmed call pays.
inline void Check() {
    if (Wire().fire) [[unlikely]]
        GLTripwire::Trip();
}

// The order matters: the thread is checked first, then the deferred work runs, and only then the
// call itself, which so finds that work done.
#define HSIM_WIRE(table, ret, name, params, args) \
    ret W_##name params {                         \
        AppletThread::Check(#name);               \
        Check();                                  \
        return table.name args;                   \
    }
#define HSIM_WIRE_GL(ret, name, params, args) HSIM_WIRE(Wire().gl, ret, name, params, args)
#define HSIM_WIRE_EGL(ret, name, params, args) HSIM_WIRE(Wire().egl, ret, name, params, args)
PF_GL_FUNCTIONS(HSIM_WIRE_GL)
PF_EGL_FUNCTIONS(HSIM_WIRE_EGL)
#undef HSIM_WIRE_EGL
#undef HSIM_WIRE_GL
#undef HSIM_WIRE

}  // namespace

// Replaces whatever was armed before, without running it.
void GLTripwire::Arm(Fire fire, void* context) {
    Wire().fire = fire;
    Wire().context = context;
}

void GLTripwire::Trip() {
    // Disarmed first: what fires may call GL itself.
    const Fire fire = Wire().fire;
    // Both are copied out before Disarm nulls them. As the disarming precedes the call, `fire` may
    // arm the wire again and that arming stands.
    void* context = Wire().context;
    Disarm();
    // Trip can also be called directly, with nothing armed.
    if (fire) fire(context);
}

void GLTripwire::Disarm() {
    Wire().fire = nullptr;
    Wire().context = nullptr;
}

bool GLTripwire::Armed() { return Wire().fire != nullptr; }

void GLTripwire::Fill(GLInterfaceOps* gl) {
#define HSIM_FILL(ret, name, params, args) gl->name = W_##name;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
}

void GLTripwire::Fill(EGLInterfaceOps* egl) {
#define HSIM_FILL(ret, name, params, args) egl->name = W_##name;
    PF_EGL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
}

// The table is copied, so later changes to `*gl` do not reach the wire. Null leaves an empty
// table, whose entries must not be called.
void GLTripwire::SetTarget(const GLInterfaceOps* gl) { Wire().gl = gl ? *gl : GLInterfaceOps{}; }
void GLTripwire::SetTarget(const EGLInterfaceOps* egl) { Wire().egl = egl ? *egl : EGLInterfaceOps{}; }

}  // namespace hsim
