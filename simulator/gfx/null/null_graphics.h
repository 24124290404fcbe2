// The Graphics of --gl null: a display with its device bitmap but no text,
// and GL and EGL objects on the entries that do nothing. No Mesa, no frames
// read back; the GL calls are still counted when asked.
#pragma once

#include <memory>
#include <string>

#include "objects/graphics.h"

namespace hsim {

// Null with `error` set when the screen cannot be made.
std::unique_ptr<Graphics> CreateNullGraphics(const GraphicsOptions& options, std::string* error);

}  // namespace hsim
