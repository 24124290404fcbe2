// Reads a GIF back with giflib's decoder: the frames as a viewer shows them
// (each drawn over the one before, transparent pixels keeping it), their
// delays and whether the animation loops forever.
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/image.h"

namespace hsim::test {

// Turns a GIF file into full-size RGB pictures and measures how far two pictures differ. ReadGif
// has giflib load the whole file, paints its images one after another onto a single canvas and
// stores a copy of the canvas after each, so frames and delaysCs share an index. MeanDifference
// gives a number that a test can hold against a tolerance. ReadGif appends to both lists and sets
// loopsForever only when it meets a loop block, so it needs a fresh DecodedGif.
struct DecodedGif {
    int width = 0, height = 0;
    bool loopsForever = false;
    std::vector<int> delaysCs;
    std::vector<RgbImage> frames;
};

inline bool ReadGif(const std::string& path, DecodedGif* out, std::string* error) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        *error = GifErrorString(code);
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        *error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return false;
    }
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    RgbImage canvas(gif->SWidth, gif->SHeight);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The loop count sits in the block after the NETSCAPE2.0 one, hence the walk over pairs.
        // Its three bytes are a 1 and the count, low byte first: 1,0,0 loops forever, 1,3,0 does
        // not.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
                out->loopsForever = next.Bytes[1] == 0 && next.Bytes[2] == 0;
        }
        GraphicsControlBlock control{};
        // These defaults stand when an image has no graphics control block: delay 0, and a
        // transparent index of -1, which no raster byte equals.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        out->delaysCs.push_back(control.DelayTime);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor || !map || index >= map->ColorCount) continue;
                uint8_t* px = canvas.MutableView().Pixel(d.Left + x, d.Top + y);
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
            }
        out->frames.push_back(canvas);
    }
    DGifCloseFile(gif, &code);
    return true;
}

// The mean absolute difference of two images' channels; large when sizes
// differ.
inline double MeanDifference(const RgbImage& a, const RgbImage& b) {
    // Real differences end at 255, so 1e9 fails any sensible tolerance. Channels 10,20,30 against
    // 13,20,24 give 9 / 3 = 3.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

}  // namespace hsim::test
