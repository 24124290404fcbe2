// The GL and EGL tables a Graphics hands its objects: a backend's entries
// behind the layers of gfx/layers/, in the one order gl_stack.cpp lists them
// (the applet's side first). An install walks the list from the backend up,
// each layer's table made from the one below it; a layer an install leaves
// out (no counting without --gl-stats, no checks without --gl-check, no
// shadow without its option) is skipped by the calls. The tables are the
// process's (gfx/layers/gfx_state.h): they outlive any one Graphics.
#pragma once

#include <span>

#include "gfx/layers/layer.h"
#include "platform/platform.h"

namespace hsim {

class GLStack {
public:
    // The layers, the applet's side first.
    static std::span<const GLLayer> Layers();

    // Makes the process's tables from `gl` and `egl` (their base entries
    // are not used) and `layers` (at most GLStackState::kMaxLayers) over
    // them.
    static void Install(const GLInterfaceOps& gl, const EGLInterfaceOps& egl, const StackOptions& options,
                        std::span<const GLLayer> layers = Layers());
    // Stops what the layers do only while a Graphics lives (the counting);
    // the tables stay as they are, and calls still go through.
    static void Uninstall(std::span<const GLLayer> layers = Layers());

    // The applet's tables: the top of the stack.
    static const GLInterfaceOps* GL();
    static const EGLInterfaceOps* EGL();
};

}  // namespace hsim
