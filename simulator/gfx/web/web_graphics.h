// The Graphics of the web build: the platform's GL ES 1.0 through the GL ES
// layer (gles_layer.h) onto the page's WebGL with emscripten's legacy GL
// emulation, EGL over one WebGL context on the page's canvas, and each
// picture read back with the display's text drawn on it, for the page to
// show and hash.
#pragma once

#include <memory>
#include <string>

#include "inputs/handset_gl.h"
#include "objects/graphics.h"

namespace hsim {

// Draws into the canvas the CSS selector `canvas` names; null with `error`
// set when no WebGL context can be made there.
std::unique_ptr<Graphics> CreateWebGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                            const std::string& canvas, std::string* error);

}  // namespace hsim
