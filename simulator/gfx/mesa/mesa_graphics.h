// The Graphics over Mesa's GL ES 1.x through EGL on the surfaceless platform:
// the display, the EGL bridge, the window surfaces and their frames, the text.
#pragma once

#include <memory>
#include <string>

#include "objects/graphics.h"

namespace hsim {

// Loads Mesa's EGL and GL ES 1.x (never linked into the simulator) and a
// font. Null with `error` set when that is not possible.
std::unique_ptr<Graphics> CreateMesaGraphics(const GraphicsOptions& options, std::string* error);

}  // namespace hsim
