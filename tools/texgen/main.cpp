// texgen OUTDIR: paints the textures of the list and writes OUTDIR/<id>.bmp for each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "module/content/texture_list.h"
#include "painters.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"

namespace {

struct ListedTexture {
    TextureId id;
    const char* name;
    int width, height;
};

constexpr ListedTexture kTextures[] = {
#define TEXGEN_TEXTURE(constant, id, name, width, height) {constant, name, width, height},
    TEXTURE_LIST(TEXGEN_TEXTURE)
#undef TEXGEN_TEXTURE
};

// No default case: a texture added to the list without a painter here is a
// -Wswitch warning (an error with HS_WERROR), and an empty image if not.
hsim::RgbImage Paint(TextureId id) {
    switch (id) {
        case TEX_WATER: return PaintWater();
        case TEX_PURSUER: return PaintPursuer();
        case TEX_PLAYER: return PaintPlayer();
        case TEX_TREASURE: return PaintTreasure();
        case TEX_SHORE_B: return PaintShoreB();
        case TEX_SHORE_A: return PaintShoreA();
    }
    return {};
}

// GL ES 1.0 needs powers of two; the handset's memory sets the upper bound.
bool IsTextureSide(int n) { return n >= 64 && n <= 256 && (n & (n - 1)) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: texgen OUTDIR\n");
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "texgen: cannot create '%s': %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }

    for (const ListedTexture& texture : kTextures) {
        const hsim::RgbImage image = Paint(texture.id);
        if (image.width != texture.width || image.height != texture.height) {
            std::fprintf(stderr, "texgen: %d (%s): painted %d x %d, the list says %d x %d\n", texture.id,
                         texture.name, image.width, image.height, texture.width, texture.height);
            return 1;
        }
        if (!IsTextureSide(image.width) || !IsTextureSide(image.height)) {
            std::fprintf(stderr, "texgen: %d (%s): size %d x %d, sides must be powers of two from 64 to 256\n",
                         texture.id, texture.name, image.width, image.height);
            return 1;
        }
        std::vector<uint8_t> bmp;
        std::string error;
        if (!hsim::EncodeBmp(image, &bmp, &error) ||
            !hsim::WriteFileBytes(outDir / (std::to_string(texture.id) + ".bmp"), bmp, &error)) {
            std::fprintf(stderr, "texgen: %d (%s): %s\n", texture.id, texture.name, error.c_str());
            return 1;
        }
    }
    return 0;
}
