// Placeholder flat colours until the models' own images are painted.
#include "painters.h"

namespace {
TexImage Flat(int size, uint8_t r, uint8_t g, uint8_t b) {
    TexImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image.Set(x, y, r, g, b);
    return image;
}
}  // namespace

TexImage PaintPursuer() { return Flat(128, 160, 30, 30); }
TexImage PaintPlayer() { return Flat(128, 200, 160, 90); }
TexImage PaintTreasure() { return Flat(64, 230, 190, 40); }
TexImage PaintShoreB() { return Flat(128, 90, 140, 60); }
TexImage PaintShoreA() { return Flat(128, 130, 125, 120); }
