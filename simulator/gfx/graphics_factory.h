// Picks the graphics a run goes by: Mesa's, or the null ones.
#pragma once

#include <memory>
#include <string>

#include "objects/graphics.h"

namespace hsim {

// Mesa's graphics, or the null ones with `options.nullGL`; one a process.
// Null with `error` set when that is not possible.
std::unique_ptr<Graphics> CreateGraphics(const GraphicsOptions& options, std::string* error);

}  // namespace hsim
