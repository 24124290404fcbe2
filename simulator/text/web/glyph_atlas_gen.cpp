// Writes the web build's glyph atlas: the display font's glyphs for the
// printable ASCII characters as this build's renderer makes them for a
// 320-pixel-tall screen, as a source file (see text_atlas.cpp). The page has
// no FreeType, so its text is these very masks.
#include <cstdio>
#include <filesystem>
#include <string>

#include "text/text_renderer.h"

namespace {

// Prints the constants and the kAtlas array that text_atlas.cpp includes, taking each glyph's
// metrics and masks from the renderer. The text goes to a temporary file, renamed over the target
// once it is closed. Exit status is 2 for wrong usage, 1 for a failure.
constexpr int kScreenHeight = 320;

// Three octal digits a byte, so 10 becomes \012: an octal escape ends after three digits, and a
// digit that follows cannot join it. An empty mask gives "".
void WriteBytes(std::FILE* out, const std::vector<uint8_t>& bytes) {
    std::fputc('"', out);
    for (uint8_t b : bytes) std::fprintf(out, "\\%03o", b);
    std::fputc('"', out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hsim-glyph-atlas OUT.inc\n");
        return 2;
    }
    std::string error;
    auto renderer = hsim::TextRenderer::Create(kScreenHeight, &error);
    if (!renderer) {
        std::fprintf(stderr, "hsim-glyph-atlas: %s\n", error.c_str());
        return 1;
    }
    // Beside the target, so the rename stays within one directory and a failed run leaves the old
    // atlas in place.
    const std::string temp = std::string(argv[1]) + ".new";
    std::FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "hsim-glyph-atlas: %s: cannot be written\n", temp.c_str());
        return 1;
    }
    std::fprintf(out, "// The glyph atlas of %s at %d px, made by hsim-glyph-atlas: not to be edited.\n",
                 std::filesystem::path(renderer->FontFile()).filename().c_str(), renderer->PixelSize());
    std::fprintf(out, "constexpr int kAtlasScreenHeight = %d;\n", kScreenHeight);
    std::fprintf(out, "constexpr int kAtlasPixelSize = %d;\n", renderer->PixelSize());
    std::fprintf(out, "constexpr int kAtlasAscender = %d;\n", renderer->Ascender());
    std::fprintf(out, "constexpr int kAtlasLineHeight = %d;\n", renderer->LineHeight());
    std::fprintf(out, "constexpr AtlasGlyph kAtlas[] = {\n");
    // 32 to 126; the space must be among them, as the web build's GlyphFor falls back on it.
    for (char32_t c = 32; c < 127; ++c) {
        const hsim::TextRenderer::Glyph& g = renderer->GlyphFor(c);
        // The order is that of AtlasGlyph's fields, which are filled by position.
        std::fprintf(out, "    {%u, %d, %d, %d, %d, %d, ", static_cast<unsigned>(c), g.left, g.top, g.width, g.rows,
                     g.advance);
        WriteBytes(out, g.coverage);
        std::fputs(", ", out);
        WriteBytes(out, g.outline);
        std::fputs("},\n", out);
    }
    std::fputs("};\n", out);
    // Closing flushes what is still buffered, so a write error may show only here.
    const bool written = std::fclose(out) == 0;
    std::error_code ec;
    // The comma runs the rename first, then tests ec; a failed close skips both.
    if (!written || (std::filesystem::rename(temp, argv[1], ec), ec)) {
        std::fprintf(stderr, "hsim-glyph-atlas: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
