// Whether a Graphics exists in the process.
#include "gfx/graphics_claim.h"

namespace hsim {
namespace {
bool gTaken = false;
}  // namespace

bool GraphicsClaim::Taken() { return gTaken; }
GraphicsClaim::GraphicsClaim() { gTaken = true; }
GraphicsClaim::~GraphicsClaim() { gTaken = false; }

}  // namespace hsim
