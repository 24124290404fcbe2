// Drawing the display's text from the renderer's glyphs, wherever the
// glyphs come from (FreeType here, a glyph atlas in the web build).
#include <algorithm>
#include <cstdint>

#include "common/log.h"
#include "text/text_renderer.h"

namespace hsim {
namespace {

// Pixel `p` covered by `alpha` (0..255) of `colour`.
inline void Blend(uint8_t* p, const uint8_t colour[3], unsigned alpha) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((colour[c] * alpha + p[c] * (255 - alpha) + 127) / 255);
}

void BlendMask(const MutableRgbView& canvas, int x0, int y0, int width, int rows, const uint8_t* mask,
               const uint8_t colour[3]) {
    const int xa = std::max(0, -x0), xb = std::min(width, canvas.width - x0);
    const int ya = std::max(0, -y0), yb = std::min(rows, canvas.height - y0);
    for (int y = ya; y < yb; ++y) {
        uint8_t* row = canvas.Row(y0 + y);
        const uint8_t* m = mask + static_cast<ptrdiff_t>(y) * width;
        for (int x = xa; x < xb; ++x)
            if (m[x]) Blend(row + (x0 + x) * 3, colour, m[x]);
    }
}

char32_t NextCodePoint(std::u16string_view text, size_t* i) {
    const char16_t u = text[(*i)++];
    if (u >= 0xD800 && u < 0xDC00 && *i < text.size()) {
        const char16_t low = text[*i];
        if (low >= 0xDC00 && low < 0xE000) {
            ++*i;
            return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u;
}

constexpr uint8_t kTextColour[3] = {255, 255, 255};
constexpr uint8_t kOutlineColour[3] = {16, 16, 24};

}  // namespace

TextRenderer* LazyTextRenderer::Get() {
    if (tried_) return renderer_.get();
    tried_ = true;
    std::string error;
    renderer_ = TextRenderer::Create(screenHeight_, &error);
    if (!renderer_) Log::Get().Line("text: " + error + "; the display's text is left out of the pictures");
    return renderer_.get();
}

void TextRenderer::Draw(const MutableRgbView& canvas, int x, int y, std::u16string_view text) {
    // The applet's position is any 32-bit value: in 64 bits nothing below
    // wraps. A glyph reaches at most a font size beyond its line box and its
    // pen, so text that far off the canvas shows nothing and is dropped.
    const int64_t margin = pixelSize_ + 2;
    const int64_t baseline = int64_t{y} + ascender_;
    if (int64_t{y} >= canvas.height + margin || int64_t{y} + lineHeight_ + margin <= 0) return;
    if (int64_t{x} >= canvas.width + margin) return;
    // Every outline first, so that no glyph's outline covers its
    // neighbour's fill.
    for (int pass = 0; pass < 2; ++pass) {
        int64_t pen = x;
        for (size_t i = 0; i < text.size() && pen < canvas.width + margin;) {
            const Glyph& g = GlyphFor(NextCodePoint(text, &i));
            const int64_t left = pen + g.left, top = baseline - g.top;
            pen += g.advance;
            // Wholly left of the canvas (and so small enough for an int
            // once it is not).
            if (left + g.width + 1 <= 0) continue;
            if (pass == 0 && !g.outline.empty())
                BlendMask(canvas, static_cast<int>(left - 1), static_cast<int>(top - 1), g.width + 2, g.rows + 2,
                          g.outline.data(), kOutlineColour);
            if (pass == 1 && !g.coverage.empty())
                BlendMask(canvas, static_cast<int>(left), static_cast<int>(top), g.width, g.rows, g.coverage.data(),
                          kTextColour);
        }
    }
}

}  // namespace hsim
