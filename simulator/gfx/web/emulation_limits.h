// What emscripten's legacy GL emulation cannot take without throwing (which
// ends the page's program) kept from it: a float GL over another that leaves
// out, with one log line each, the light, light model and material
// parameters it has not got, a matrix mode it does not know and the
// current texture coordinates (immediate mode only there), and gives
// ambient-and-diffuse as the two it is. Everything else goes straight on.
#pragma once

#include "gfx/web/gles_layer.h"

namespace hsim {

// The float GL over `inner` (which must outlive its use); the same object
// every call, re-aimed at the newest `inner`.
const FloatGL& WithinEmulation(const FloatGL& inner);

}  // namespace hsim
