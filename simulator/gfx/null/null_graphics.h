// The Graphics of --gl null: a display with its device bitmap but no text,
// and GL and EGL objects on the entries that do nothing. No Mesa, no frames
// read back; the GL calls are still counted when asked.
#pragma once

#include <memory>
#include <string>

#include "inputs/handset_gl.h"
#include "objects/graphics.h"

namespace hsim {

// Telling the applet `told`; null with `error` set when the screen cannot
// be made.
std::unique_ptr<Graphics> CreateNullGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                             std::string* error);

}  // namespace hsim
