// The install and teardown the backends share.
#include "gfx/base/backend_graphics.h"

#include "gfx/layers/egl_faults.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_stack.h"
#include "gfx/layers/interface_objects.h"
#include "gfx/layers/stray_calls.h"

namespace hsim {

// Taken here, before the derived class has brought anything up, so Taken() answers true even while
// nothing is installed. Should a derived constructor throw, this base's destructor still gives the
// claim back.
BackendGraphics::BackendGraphics(const GraphicsOptions& options) : options_(options) {
    ProcessGfx().backend.claimed = true;
}

BackendGraphics::~BackendGraphics() {
    // An object whose bring-up ended before Install() has put no layers up, so it takes none down.
    if (installed_) {
        ProcessGfx().backend.active = nullptr;
        GLStack::Uninstall();
    }
    // Given back last, so the claim covers the whole teardown of the layers.
    ProcessGfx().backend.claimed = false;
}

void BackendGraphics::Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const HandsetGL& told,
                              const HandsetBackend& backend) {
    StackOptions stack;
    stack.told = &told;
    stack.backend = &backend;
    stack.fault = options_.bringUpFault;
    // The layers get a pointer into this object. The destructor's body uninstalls them before the
    // members go, so the pointer does not outlive `stats_`.
    stack.stats = options_.glStats ? &stats_ : nullptr;
    stack.check = options_.glCheck;
    stack.shadow = options_.glShadow;
    GLStack::Install(gl, egl, stack);
    // Live() casts this pointer back to BackendGraphics before its dynamic_cast, so it has to be
    // stored as exactly that type.
    ProcessGfx().backend.active = static_cast<BackendGraphics*>(this);
    installed_ = true;
}

GLInterface* BackendGraphics::CreateGL() { return NewGLObject(GLStack::GL()); }
EGLInterface* BackendGraphics::CreateEGL() { return NewEGLObject(GLStack::EGL()); }

void BackendGraphics::PrintGLStats(std::FILE* out) const {
    if (!options_.glStats) {
        std::fprintf(out, "GL calls were not counted (--gl-stats is off)\n");
        return;
    }
    stats_.Print(out);
}

std::optional<uint64_t> BackendGraphics::LastFrameGLCalls() const {
    // An empty result means not counted, which differs from a counted frame with 0 calls.
    return options_.glStats ? std::optional<uint64_t>(stats_.LastFrameCallsAll()) : std::nullopt;
}

void BackendGraphics::SetAppletMemory(const AppletMemory* memory) { GLCheck::Process().SetMemory(memory); }

StrayCalls BackendGraphics::StrayCallsSoFar() const { return StrayCallCounts(); }

BringUpFault BackendGraphics::UnreachedFault() const {
    // EglFaults::SetFault turns a display step into kNone, so only the display can tell whether
    // such a step was reached.
    if (IsDisplayStep(options_.bringUpFault)) return Host().UnreachedFault();
    return installed_ ? EglFaults::Unreached() : BringUpFault::kNone;
}

GLCheckFindings BackendGraphics::CheckFindings() const {
    if (!options_.glCheck) return {};
    const GLCheck& check = GLCheck::Process();
    return {check.Skipped(), check.Errors()};
}

}  // namespace hsim
