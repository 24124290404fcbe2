// What gfx keeps for the whole process, in one record: the GL and EGL
// entries the applet calls carry no object, so each layer finds what it
// keeps here, as do the backends' EGL entries their live graphics. The
// applet's tables outlive any one Graphics (an applet may hold its objects
// longer), so they are here too. ResetGfxState puts all of it back as a new
// process has it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "gfx/layers/egl_faults.h"
#include "gfx/layers/egl_handles.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/layers/gl_stats.h"
#include "gfx/layers/gl_tripwire.h"
#include "gfx/layers/handset_front.h"
#include "gfx/layers/interface_objects.h"
#include "gfx/layers/stray_calls.h"
#include "platform/platform.h"

namespace hsim {

struct MesaState;
struct NullObjects;
struct WebGLState;

// The tables of the stack (gfx/layers/gl_stack.h): the backend's at 0, each
// layer's above it, and the top ones, which the applet's objects get.
struct GLStackState {
    static constexpr size_t kMaxLayers = 16;
    std::array<GLInterfaceOps, kMaxLayers + 1> gl{};
    std::array<EGLInterfaceOps, kMaxLayers + 1> egl{};
    const GLInterfaceOps* appletGL = nullptr;
    const EGLInterfaceOps* appletEGL = nullptr;
};

// The backends' part: which graphics is live (one a process), and what each
// backend keeps beside it, of its own type (the layers know none of them).
struct BackendState {
    bool claimed = false;    // a Graphics exists
    void* active = nullptr;  // the live graphics, once installed (the backend's own type)
    std::shared_ptr<MesaState> mesa;   // gfx/mesa/mesa_state.h
    std::shared_ptr<NullObjects> null;  // null_gl.h's objects for runs without a Graphics
    std::shared_ptr<WebGLState> web;    // gfx/web/web_state.h
};

struct GfxState {
    GLStackState stack;
    BackendState backend;
    // The layers' parts.
    CountingState counting;
    GLCheck check;
    GLShadowLayer shadow;
    TripwireState tripwire;
    EglFaultsState faults;
    EglHandlesState handles;
    ReleasedObjects released;
    FrontState front;
    StrayCalls stray;
};

// The process's record, reached through ProcessGfx() only (inline: the
// layers' entries reach it on every call).
extern GfxState gProcessGfx;
inline GfxState& ProcessGfx() { return gProcessGfx; }

// Back to a new process's state, for the tests between cases: no Graphics,
// object or table of the applet's may be in use across it.
void ResetGfxState();

}  // namespace hsim
