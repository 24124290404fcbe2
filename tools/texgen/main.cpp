// texgen OUTDIR: paints the six textures and writes OUTDIR/<id>.bmp for each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "painters.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"

namespace {

struct Texture {
    int id;
    const char* name;
    hsim::RgbImage (*paint)();
};

constexpr Texture kTextures[] = {
    {5001, "water", PaintWater},       {5002, "pursuer", PaintPursuer}, {5003, "player", PaintPlayer},
    {5004, "treasure", PaintTreasure}, {5005, "shore B", PaintShoreB},  {5006, "shore A", PaintShoreA},
};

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

    for (const Texture& texture : kTextures) {
        const hsim::RgbImage image = texture.paint();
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
