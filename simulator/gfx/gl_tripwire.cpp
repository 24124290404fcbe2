// The wire's entries, one for each GL and EGL function of the lists.
#include "gfx/gl_tripwire.h"

namespace hsim {
namespace {

GLInterfaceOps gGL{};
EGLInterfaceOps gEGL{};
GLTripwire::Fire gFire = nullptr;
void* gContext = nullptr;

// The branch is all an unarmed call pays.
inline void Check() {
    if (gFire) [[unlikely]]
        GLTripwire::Trip();
}

#define HSIM_WIRE(table, ret, name, params, args) \
    ret W_##name params {                         \
        Check();                                  \
        return table.name args;                   \
    }
#define HSIM_WIRE_GL(ret, name, params, args) HSIM_WIRE(gGL, ret, name, params, args)
#define HSIM_WIRE_EGL(ret, name, params, args) HSIM_WIRE(gEGL, ret, name, params, args)
PF_GL_FUNCTIONS(HSIM_WIRE_GL)
PF_EGL_FUNCTIONS(HSIM_WIRE_EGL)
#undef HSIM_WIRE_EGL
#undef HSIM_WIRE_GL
#undef HSIM_WIRE

}  // namespace

void GLTripwire::Arm(Fire fire, void* context) {
    gFire = fire;
    gContext = context;
}

void GLTripwire::Trip() {
    // Disarmed first: what fires may call GL itself.
    const Fire fire = gFire;
    void* context = gContext;
    Disarm();
    if (fire) fire(context);
}

void GLTripwire::Disarm() {
    gFire = nullptr;
    gContext = nullptr;
}

bool GLTripwire::Armed() { return gFire != nullptr; }

void GLTripwire::Wrap(GLInterfaceOps* gl) {
    gGL = *gl;
#define HSIM_FILL(ret, name, params, args) gl->name = W_##name;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
}

void GLTripwire::Wrap(EGLInterfaceOps* egl) {
    gEGL = *egl;
#define HSIM_FILL(ret, name, params, args) egl->name = W_##name;
    PF_EGL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
}

}  // namespace hsim
