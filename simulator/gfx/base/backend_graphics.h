// What the three backends (mesa/, null/, web/) share: the claim on the
// process's one Graphics (the tables it installs and the EGL entries that
// find it are process-wide), the install of the layers (gfx/layers/) over
// the backend's GL and EGL and its teardown, the counting of the GL calls,
// and the checking GL's memory and findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_stats.h"
#include "gfx/layers/handset_front.h"
#include "inputs/handset_gl.h"
#include "objects/display.h"
#include "objects/graphics.h"

namespace hsim {

class BackendGraphics : public Graphics {
public:
    // Whether a Graphics exists in the process.
    static bool Taken() { return ProcessGfx().backend.claimed; }
    // The live graphics, for a backend's EGL entries (they carry no
    // object): null when none is, or it is another backend's.
    template <class T>
    static T* Live() {
        return dynamic_cast<T*>(static_cast<BackendGraphics*>(ProcessGfx().backend.active));
    }

    GLInterface* CreateGL() override;
    EGLInterface* CreateEGL() override;
    void PrintGLStats(std::FILE* out) const override;
    std::optional<uint64_t> LastFrameGLCalls() const override;
    void SetAppletMemory(const AppletMemory* memory) override;
    GLCheckFindings CheckFindings() const override;
    StrayCalls StrayCallsSoFar() const override;
    BringUpFault UnreachedFault() const override;

    BackendGraphics(const BackendGraphics&) = delete;
    BackendGraphics& operator=(const BackendGraphics&) = delete;

protected:
    explicit BackendGraphics(const GraphicsOptions& options);
    // Uninstalls, when installed.
    ~BackendGraphics() override;

    // The layers over the backend's `gl` and `egl` (their base entries are
    // not used), the applet told `told`, drawn through `backend`: from now
    // on the applet's objects get these tables and this is the live
    // graphics, the one Live() finds.
    void Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const HandsetGL& told,
                 const HandsetBackend& backend);
    bool Installed() const { return installed_; }
    // The backend's display, whose steps of the bring-up are its own.
    virtual const DisplayHost& Host() const = 0;
    // A frame of the counted calls has ended.
    void EndCountedFrame() {
        if (options_.glStats) stats_.EndFrame();
    }

    const GraphicsOptions options_;

private:
    GLStats stats_;
    bool installed_ = false;
};

}  // namespace hsim
