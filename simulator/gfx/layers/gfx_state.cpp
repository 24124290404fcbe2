/*
 * Defines the process's gfx record; a reset assigns a default-built one over it.
 */
#include "gfx/layers/gfx_state.h"

namespace hsim {

GfxState gProcessGfx;

void ResetGfxState() { gProcessGfx = GfxState{}; }

}  // namespace hsim
