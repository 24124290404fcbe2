// The display's text: a sans font found through fontconfig, rendered
// anti-aliased by FreeType, white with a dark outline so it reads over the
// game's light sky as well as over dark ground.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/image.h"

namespace hsim {

class TextRenderer {
public:
    // A font sized for a screen `screenHeight` pixels tall. Null with
    // `error` set when no font can be found or loaded.
    static std::unique_ptr<TextRenderer> Create(int screenHeight, std::string* error);
    ~TextRenderer();

    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Draws UTF-16 `text` with the top of its line at `y`, clipped to the
    // canvas.
    void Draw(const MutableRgbView& canvas, int x, int y, std::u16string_view text);

    int PixelSize() const { return pixelSize_; }
    int LineHeight() const { return lineHeight_; }
    const std::string& FontFile() const { return fontFile_; }

    int Ascender() const { return ascender_; }

    // One character's masks, made once: the web build's glyph atlas is
    // made from these at build time.
    struct Glyph {
        int left = 0, top = 0;  // from the pen position on the baseline
        int width = 0, rows = 0;
        int advance = 0;
        std::vector<uint8_t> coverage;  // width * rows
        std::vector<uint8_t> outline;   // (width + 2) * (rows + 2)
    };
    const Glyph& GlyphFor(char32_t c);

private:
    struct FreeTypeState;

    TextRenderer() = default;

    std::unique_ptr<FreeTypeState> ft_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::string fontFile_;
    int pixelSize_ = 0;
    int ascender_ = 0;
    int lineHeight_ = 0;
};

// The renderer made when the first text is drawn, not before: finding a
// font through fontconfig costs milliseconds that runs whose pictures are
// never read back, or carry no text, should not pay. A font that cannot be
// found is said once in the log, and text is then left out of the pictures.
class LazyTextRenderer {
public:
    explicit LazyTextRenderer(int screenHeight) : screenHeight_(screenHeight) {}
    // The renderer, made on the first call; null when it cannot be.
    TextRenderer* Get();
    bool Made() const { return renderer_ != nullptr; }

private:
    int screenHeight_;
    bool tried_ = false;
    std::unique_ptr<TextRenderer> renderer_;
};

}  // namespace hsim
