// The Graphics over Mesa's GL ES 1.x through EGL on the surfaceless platform:
// the display, the EGL bridge, the window surfaces and their frames, the text.
#pragma once

#include <memory>
#include <string>

#include "inputs/handset_gl.h"
#include "objects/graphics.h"

namespace hsim {

// Loads Mesa's EGL and GL ES 1.x (never linked into the simulator) and a
// font; the applet is told `told`. Null with `error` set when that is not
// possible (also when Mesa has no configuration to draw one of `told`'s).
std::unique_ptr<Graphics> CreateMesaGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error);

}  // namespace hsim
