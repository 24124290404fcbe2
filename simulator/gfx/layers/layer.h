// One layer of the GL and EGL stack between the applet and a backend
// (gfx/layers/gl_stack.h): a class of static functions, any of
//   Fill(GLInterfaceOps*), Fill(EGLInterfaceOps*)
//       puts the layer's entries in a table that starts as a copy of the
//       one below it (so the base entries carry up);
//   SetTarget(const GLInterfaceOps*), SetTarget(const EGLInterfaceOps*)
//       where those entries go on to: the table below, or null when the
//       layer is left out of this install;
//   Configure(const StackOptions&)
//       takes its part of the install's options; false leaves its GL side
//       out of the applet's tables;
//   Stop()
//       at the uninstall.
// The entries carry no object: what a layer keeps is its part of the
// process's gfx state (gfx/layers/gfx_state.h).
#pragma once

#include "common/faults.h"
#include "platform/platform.h"

namespace hsim {

struct HandsetBackend;
struct HandsetGL;
class GLStats;

// What an install tells the layers.
struct StackOptions {
    const HandsetGL* told = nullptr;             // what the applet is told
    const HandsetBackend* backend = nullptr;     // the backend's side of it
    BringUpFault fault = BringUpFault::kNone;    // the bring-up step to fail
    GLStats* stats = nullptr;                    // counts the GL calls, when set
    bool check = false;                          // --gl-check
    bool shadow = false;                         // the GL state's shadow
};

// A layer as a row of the stack.
struct GLLayer {
    const char* name;
    bool (*configure)(const StackOptions&) = nullptr;  // null: always in
    void (*fillGL)(GLInterfaceOps*) = nullptr;          // null: no GL side
    void (*targetGL)(const GLInterfaceOps*) = nullptr;
    void (*fillEGL)(EGLInterfaceOps*) = nullptr;        // null: no EGL side
    void (*targetEGL)(const EGLInterfaceOps*) = nullptr;
    void (*stop)() = nullptr;
};

// The row of layer class `L`: what it has of the shape.
template <class L>
constexpr GLLayer LayerRow(const char* name) {
    GLLayer row{name};
    if constexpr (requires(const StackOptions& o) { L::Configure(o); })
        row.configure = [](const StackOptions& o) { return L::Configure(o); };
    if constexpr (requires(GLInterfaceOps* t) { L::Fill(t); }) row.fillGL = [](GLInterfaceOps* t) { L::Fill(t); };
    if constexpr (requires(const GLInterfaceOps* t) { L::SetTarget(t); })
        row.targetGL = [](const GLInterfaceOps* t) { L::SetTarget(t); };
    if constexpr (requires(EGLInterfaceOps* t) { L::Fill(t); }) row.fillEGL = [](EGLInterfaceOps* t) { L::Fill(t); };
    if constexpr (requires(const EGLInterfaceOps* t) { L::SetTarget(t); })
        row.targetEGL = [](const EGLInterfaceOps* t) { L::SetTarget(t); };
    if constexpr (requires { L::Stop(); }) row.stop = [] { L::Stop(); };
    return row;
}

}  // namespace hsim
