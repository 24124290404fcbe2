// The display's text in the web build: the glyphs come from the atlas the
// native build made with FreeType from the same font (glyph_atlas_gen.cpp),
// drawn by the same code as natively (text/text_draw.cpp).
#include <string>

#include "text/text_renderer.h"

namespace hsim {
namespace {

struct AtlasGlyph {
    char32_t c;
    int left, top, width, rows, advance;
    const char* coverage;  // width * rows bytes
    const char* outline;   // (width + 2) * (rows + 2) bytes
};

#include HSIM_GLYPH_ATLAS

}  // namespace

struct TextRenderer::FreeTypeState {};

std::unique_ptr<TextRenderer> TextRenderer::Create(int screenHeight, std::string* error) {
    if (screenHeight != kAtlasScreenHeight) {
        if (error) *error = "the glyph atlas is for a screen " + std::to_string(kAtlasScreenHeight) + " pixels tall";
        return nullptr;
    }
    std::unique_ptr<TextRenderer> renderer(new TextRenderer);
    renderer->pixelSize_ = kAtlasPixelSize;
    renderer->ascender_ = kAtlasAscender;
    renderer->lineHeight_ = kAtlasLineHeight;
    renderer->fontFile_ = "glyph atlas";
    for (const AtlasGlyph& a : kAtlas) {
        Glyph g;
        g.left = a.left;
        g.top = a.top;
        g.width = a.width;
        g.rows = a.rows;
        g.advance = a.advance;
        const auto* coverage = reinterpret_cast<const uint8_t*>(a.coverage);
        const auto* outline = reinterpret_cast<const uint8_t*>(a.outline);
        if (a.width > 0 && a.rows > 0) {
            g.coverage.assign(coverage, coverage + static_cast<size_t>(a.width) * a.rows);
            g.outline.assign(outline, outline + static_cast<size_t>(a.width + 2) * (a.rows + 2));
        }
        renderer->glyphs_.emplace(a.c, std::move(g));
    }
    return renderer;
}

TextRenderer::~TextRenderer() = default;

// A character outside the atlas takes a space's room.
const TextRenderer::Glyph& TextRenderer::GlyphFor(char32_t c) {
    const auto found = glyphs_.find(c);
    return found != glyphs_.end() ? found->second : glyphs_.at(U' ');
}

}  // namespace hsim
