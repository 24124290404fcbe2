// The stack's layers, listed once, and the install that walks them.
#include "gfx/layers/gl_stack.h"

#include <iterator>

#include "gfx/layers/egl_faults.h"
#include "gfx/layers/egl_handles.h"
#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/layers/gl_stats.h"
#include "gfx/layers/gl_tripwire.h"
#include "gfx/layers/handset_front.h"
#include "gfx/layers/interface_objects.h"

namespace hsim {
namespace {

// The order an applet's call passes through them. GL: counted, then
// checked, then shadowed (a call the checks skip never reaches the shadow),
// then the wire (every layer above ends there, so it sees each call the
// applet makes) and the front. EGL: the wire first, then the bring-up
// faults, the applet's own handles and the front. The objects' own base
// entries sit above the front in both.
constexpr GLLayer kLayers[] = {
    LayerRow<GLStats>("counting"),
    LayerRow<GLCheck>("checks"),
    LayerRow<GLShadowLayer>("shadow"),
    LayerRow<GLTripwire>("tripwire"),
    LayerRow<EglFaults>("bring-up faults"),
    LayerRow<EglHandles>("EGL handles"),
    LayerRow<ObjectEntries>("object entries"),
    LayerRow<HandsetFront>("handset front"),
};
static_assert(std::size(kLayers) <= GLStackState::kMaxLayers);

// One side of a layer put on `top`: its table starts as a copy of the one
// below, so the base entries carry up. The new top.
template <class Ops>
const Ops* Put(Ops& table, const Ops* top, void (*fill)(Ops*), void (*target)(const Ops*), bool in) {
    if (!fill) return top;
    table = *top;
    fill(&table);
    if (target) target(in ? top : nullptr);
    return in ? &table : top;
}

}  // namespace

std::span<const GLLayer> GLStack::Layers() { return kLayers; }

void GLStack::Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const StackOptions& options,
                      std::span<const GLLayer> layers) {
    GLStackState& stack = ProcessGfx().stack;
    stack.gl[0] = gl;
    stack.egl[0] = egl;
    const GLInterfaceOps* topGL = &stack.gl[0];
    const EGLInterfaceOps* topEGL = &stack.egl[0];
    size_t slot = 1;
    // From the backend up: each layer's table is made from the one below.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const GLLayer& layer = *it;
        const bool in = !layer.configure || layer.configure(options);
        topGL = Put(stack.gl[slot], topGL, layer.fillGL, layer.targetGL, in);
        topEGL = Put(stack.egl[slot], topEGL, layer.fillEGL, layer.targetEGL, in);
        ++slot;
    }
    stack.appletGL = topGL;
    stack.appletEGL = topEGL;
}

void GLStack::Uninstall(std::span<const GLLayer> layers) {
    for (const GLLayer& layer : layers)
        if (layer.stop) layer.stop();
}

const GLInterfaceOps* GLStack::GL() { return ProcessGfx().stack.appletGL; }
const EGLInterfaceOps* GLStack::EGL() { return ProcessGfx().stack.appletEGL; }

}  // namespace hsim
