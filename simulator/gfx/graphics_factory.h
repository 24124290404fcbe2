// Picks the graphics a run goes by: Mesa's, or the null ones.
#pragma once

#include <memory>
#include <string>

#include "inputs/handset_gl.h"
#include "objects/graphics.h"

namespace hsim {

// Mesa's graphics, or the null ones with `options.nullGL`; one a process.
// The applet is told `told` (the device profile's GL and EGL). Null with
// `error` set when that is not possible.
std::unique_ptr<Graphics> CreateGraphics(const GraphicsOptions& options, std::string* error,
                                         const HandsetGL& told = HandsetGL{});

}  // namespace hsim
