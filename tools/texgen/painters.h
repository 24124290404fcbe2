// The six textures of "textures.bar", each drawn procedurally and
// deterministically (no art is downloaded). Sides are powers of two from 64
// to 256 pixels.
#pragma once

#include <cstdint>

#include "common/image.h"

hsim::RgbImage PaintWater();     // 5001: tiles seamlessly
hsim::RgbImage PaintPursuer();   // 5002
hsim::RgbImage PaintPlayer();    // 5003
hsim::RgbImage PaintTreasure();  // 5004
hsim::RgbImage PaintShoreB();    // 5005
hsim::RgbImage PaintShoreA();    // 5006

// Sets the pixel at (x, y), counted from the top left.
inline void SetPixel(hsim::RgbImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = image.MutableView().Pixel(x, y);
    p[0] = r, p[1] = g, p[2] = b;
}
