// Composing the display's text queue onto a frame or the screen.
#include "text/text_layer.h"

#include <algorithm>
#include <cstring>

namespace hsim {

// Backgrounds and texts alternate in queue order, so a later entry's black rectangle can cover
// earlier text. Rectangles are clipped first: x = -5 with width 20 clears columns 0 to 14.
void ComposeText(TextQueue& queue, LazyTextRenderer& renderer, const MutableRgbView& canvas) {
    for (const QueuedText& entry : queue.Entries()) {
        if (entry.background) {
            const Rect& r = *entry.background;
            const int x0 = std::max<int>(0, r.x), x1 = std::min<int>(canvas.width, r.x + r.width);
            const int y0 = std::max<int>(0, r.y), y1 = std::min<int>(canvas.height, r.y + r.height);
            for (int yy = y0; yy < y1; ++yy)
                if (x1 > x0) std::memset(canvas.Pixel(x0, yy), 0, static_cast<size_t>(x1 - x0) * 3);
        }
        if (entry.text.empty()) continue;
        // Without a renderer the backgrounds are still painted and the queue is still emptied.
        if (TextRenderer* text = renderer.Get()) text->Draw(canvas, entry.x, entry.y, entry.text);
    }
    queue.Clear();
}

}  // namespace hsim
