// The display's queued text composed onto a picture: each text's background
// rectangle, then the text itself.
#pragma once

#include "common/image.h"
#include "objects/display.h"
#include "text/text_renderer.h"

namespace hsim {

// Draws every queued text on `canvas`, in order, and empties the queue. The
// renderer is made only when a text has letters to draw.
void ComposeText(TextQueue& queue, LazyTextRenderer& renderer, const MutableRgbView& canvas);

}  // namespace hsim
