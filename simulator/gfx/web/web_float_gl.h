// The page's GL as the GL ES layer's float GL: emscripten's emscripten_gl*
// entry points, which reach the legacy GL emulation's versions of the calls
// and never clash with the module's own gl* forwarders.
#pragma once

#include "gfx/web/gles_layer.h"

namespace hsim {

const FloatGL& PageFloatGL();

}  // namespace hsim
