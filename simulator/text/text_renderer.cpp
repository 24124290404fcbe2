// Finding and loading the display's font, and its glyphs through FreeType.
#include "text/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/log.h"

namespace hsim {

// The face belongs to the library, so it is released first. Both start null, which lets Create
// return at any step and have just what was opened released.
struct TextRenderer::FreeTypeState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeState() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// `index` picks a face within the file, since one font file can hold several.
struct FontLocation {
    std::string path;
    int index = 0;
};

// Bold reads better than regular at a handset's small sizes.
bool FindFont(FontLocation* font, std::string* error) {
    if (!FcInit()) {
        *error = "fontconfig cannot be initialised";
        return false;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
    if (!pattern) {
        *error = "fontconfig cannot parse the font name";
        return false;
    }
    // Both substitutions have to be applied before FcFontMatch, which expects a pattern already
    // completed with the configuration's rules and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        if (match) FcPatternDestroy(match);
        *error = "fontconfig finds no sans font";
        return false;
    }
    // `file` points into `match`, so the path is copied before the pattern is destroyed. If the
    // pattern has no index, the field keeps its 0.
    font->path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &font->index);
    FcPatternDestroy(match);
    return true;
}

}  // namespace

std::unique_ptr<TextRenderer> TextRenderer::Create(int screenHeight, std::string* error) {
    std::string why;
    FontLocation font;
    if (!FindFont(&font, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    // The constructor is private, which rules out make_unique here.
    std::unique_ptr<TextRenderer> renderer(new TextRenderer);
    renderer->ft_ = std::make_unique<FreeTypeState>();
    FreeTypeState& ft = *renderer->ft_;
    if (FT_Init_FreeType(&ft.library) != 0) {
        if (error) *error = "FreeType cannot be initialised";
        return nullptr;
    }
    if (FT_New_Face(ft.library, font.path.c_str(), font.index, &ft.face) != 0) {
        if (error) *error = "FreeType cannot load the font " + font.path;
        return nullptr;
    }
    // 13 px on a 320-pixel-tall screen, in proportion on others.
    renderer->pixelSize_ = std::max(9, static_cast<int>(std::lround(13.0 * screenHeight / 320.0)));
    // A 240-pixel screen gives 9.75, rounded to 10; a 160-pixel one gives 6.5, rounded to 7 and
    // raised to the minimum of 9. Width 0 tells FreeType to use the height for both.
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(renderer->pixelSize_)) != 0) {
        if (error) *error = "the font " + font.path + " cannot be sized";
        return nullptr;
    }
    renderer->fontFile_ = font.path;
    // FreeType's metrics count 64ths of a pixel: 832 >> 6 is 13. They describe the size just set,
    // so they are read after FT_Set_Pixel_Sizes.
    renderer->ascender_ = static_cast<int>(ft.face->size->metrics.ascender >> 6);
    renderer->lineHeight_ = static_cast<int>(ft.face->size->metrics.height >> 6);
    return renderer;
}

// Defined here, where FreeTypeState is complete, because the unique_ptr has to delete it.
TextRenderer::~TextRenderer() = default;

// Every result is cached, even an empty one, so a character that cannot be rendered is not tried
// again. The returned reference survives later insertions, as unordered_map does not move its
// elements.
const TextRenderer::Glyph& TextRenderer::GlyphFor(char32_t c) {
    auto found = glyphs_.find(c);
    if (found != glyphs_.end()) return found->second;
    Glyph glyph;
    FT_Face face = ft_->face;
    // The face has a single glyph slot that the next load overwrites, hence the copy of the mask
    // and metrics into `glyph`.
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0 &&
        face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        glyph.left = face->glyph->bitmap_left;
        glyph.top = face->glyph->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.advance = static_cast<int>(face->glyph->advance.x >> 6);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        // Source rows lie `pitch` bytes apart, which can exceed the width; the copy is packed so
        // that a row starts at y * width.
        for (int y = 0; y < glyph.rows; ++y)
            std::copy_n(bitmap.buffer + static_cast<ptrdiff_t>(y) * std::abs(bitmap.pitch), glyph.width,
                        glyph.coverage.begin() + static_cast<ptrdiff_t>(y) * glyph.width);
        // The outline is the coverage grown by one pixel each way.
        const int ow = glyph.width + 2, oh = glyph.rows + 2;
        glyph.outline.assign(static_cast<size_t>(ow) * oh, 0);
        for (int y = 0; y < glyph.rows; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                const uint8_t v = glyph.coverage[static_cast<size_t>(y) * glyph.width + x];
                if (!v) continue;
                // Coverage pixel (x, y) corresponds to outline pixel (x + 1, y + 1), so offsets 0
                // to 2 reach it and its eight neighbours. Draw therefore places the outline one
                // pixel further left and up. Keeping the maximum retains the strongest coverage
                // where neighbours overlap: a lone pixel of 200 becomes a 3x3 block of 200.
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        uint8_t& o = glyph.outline[static_cast<size_t>(y + dy) * ow + x + dx];
                        o = std::max(o, v);
                    }
            }
    } else if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) {
        // The masks stay empty, so Draw paints nothing but still moves the pen.
        glyph.advance = static_cast<int>(face->glyph->advance.x >> 6);  // a space, or unrenderable
    }
    return glyphs_.emplace(c, std::move(glyph)).first->second;
}

}  // namespace hsim
