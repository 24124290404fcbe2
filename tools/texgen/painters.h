// The painters of the textures of "textures.bar" (module/content/
// texture_list.h), each drawing procedurally and deterministically (no art
// is downloaded). Sides are powers of two from 64 to 256 pixels.
#pragma once

#include <cstdint>

#include "common/image.h"

hsim::RgbImage PaintWater();     // TEX_WATER: tiles seamlessly
hsim::RgbImage PaintPursuer();   // TEX_PURSUER
hsim::RgbImage PaintPlayer();    // TEX_PLAYER
hsim::RgbImage PaintTreasure();  // TEX_TREASURE
hsim::RgbImage PaintShoreB();    // TEX_SHORE_B
hsim::RgbImage PaintShoreA();    // TEX_SHORE_A

// Sets the pixel at (x, y), counted from the top left.
inline void SetPixel(hsim::RgbImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = image.MutableView().Pixel(x, y);
    p[0] = r, p[1] = g, p[2] = b;
}
