/*
 * Two constant tables, one for GL and one for EGL, are stamped out of the platform's function
 * lists. Each entry passes its name to AppletThread::Check, adds one to its kind's counter in the
 * process's gfx state, and returns without touching the object it was called through.
 */
#include "gfx/layers/stray_calls.h"

#include <type_traits>

#include "common/applet_thread.h"
#include "gfx/layers/gfx_state.h"

namespace hsim {
namespace {

StrayCalls& Calls() { return ProcessGfx().stray; }

// R{} gives 0, false or a null pointer; for void the body is empty, so one macro body serves every
// return type.
template <typename R>
R Zero() {
    if constexpr (!std::is_void_v<R>) return R{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define HSIM_STRAY_GL(ret, name, params, args) \
    ret StrayGL_##name params {                \
        AppletThread::Check(#name);             \
        ++Calls().gl;                           \
        return Zero<ret>();                    \
    }
#define HSIM_STRAY_EGL(ret, name, params, args) \
    ret StrayEGL_##name params {                \
        AppletThread::Check(#name);              \
        ++Calls().egl;                           \
        return Zero<ret>();                     \
    }
PF_GL_FUNCTIONS(HSIM_STRAY_GL)
PF_EGL_FUNCTIONS(HSIM_STRAY_EGL)
#undef HSIM_STRAY_GL
#undef HSIM_STRAY_EGL
#pragma GCC diagnostic pop

template <class Interface, uint64_t StrayCalls::*kCount>
struct Base {
    static uint32_t AddRef(Interface*) {
        AppletThread::Check("AddRef");
        // The comma operator counts first, then yields 0, whatever the counter holds.
        return ++(Calls().*kCount), 0;
    }
    static uint32_t Release(Interface*) {
        AppletThread::Check("Release");
        return ++(Calls().*kCount), 0;
    }
    static int32_t QueryInterface(Interface*, uint32_t, void** out) {
        AppletThread::Check("QueryInterface");
        ++(Calls().*kCount);
        // The caller's pointer is cleared, so a failed query (the non-zero 1) leaves no stale
        // interface behind.
        if (out) *out = nullptr;
        return 1;
    }
};
using GLBase = Base<GLInterface, &StrayCalls::gl>;
using EGLBase = Base<EGLInterface, &StrayCalls::egl>;

#define HSIM_SLOT_GL(ret, name, params, args) StrayGL_##name,
#define HSIM_SLOT_EGL(ret, name, params, args) StrayEGL_##name,
// Initialised by position: the three base entries come first, then the functions in list order,
// which must match the struct's member order.
const GLInterfaceOps kGL = {GLBase::AddRef, GLBase::Release, GLBase::QueryInterface,
                            PF_GL_FUNCTIONS(HSIM_SLOT_GL)};
const EGLInterfaceOps kEGL = {EGLBase::AddRef, EGLBase::Release, EGLBase::QueryInterface,
                              PF_EGL_FUNCTIONS(HSIM_SLOT_EGL)};
#undef HSIM_SLOT_GL
#undef HSIM_SLOT_EGL

}  // namespace

const GLInterfaceOps* StrayGLTable() { return &kGL; }
const EGLInterfaceOps* StrayEGLTable() { return &kEGL; }
StrayCalls StrayCallCounts() { return Calls(); }

}  // namespace hsim
