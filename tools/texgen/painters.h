// The six textures of "textures.bar", each drawn procedurally and
// deterministically (no art is downloaded). Sides are powers of two from 64
// to 256 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TexImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top down, tightly packed RGB

    TexImage() = default;
    TexImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    }
};

TexImage PaintWater();     // 5001: tiles seamlessly
TexImage PaintPursuer();   // 5002
TexImage PaintPlayer();    // 5003
TexImage PaintTreasure();  // 5004
TexImage PaintShoreB();    // 5005
TexImage PaintShoreA();    // 5006
