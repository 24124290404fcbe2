// The work the ARM core spike runs: plain C with no library calls, built
// three ways from this one file: for the host (the native floor), into the
// bare ARM image the cores in arm_core.cpp load, and into a static ARM
// program for qemu-arm (runner.c). The two ARM builds link the same object,
// so every side runs the same instructions.
#include "kernels.h"

// The dots example's frame, as its Fill writes it: three bytes a pixel, one
// byte store at a time, the background a row at a time, then the grid's
// dots, the marker's ring and the text bar. `lit` is a byte a cell.
static void Fill(uint8_t* pixels, int pitch, int width, int height, int x, int y, int w, int h,
                 uint8_t r, uint8_t g, uint8_t b) {
    const int x0 = x < 0 ? 0 : x, x1 = x + w > width ? width : x + w;
    const int y0 = y < 0 ? 0 : y, y1 = y + h > height ? height : y + h;
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = pixels + row * pitch + x0 * 3;
        for (int col = x0; col < x1; ++col, p += 3) p[0] = r, p[1] = g, p[2] = b;
    }
}

uint32_t DotsFrames(uint8_t* pixels, const uint8_t* lit, uint32_t frames) {
    enum { kW = KERNEL_WIDTH, kH = KERNEL_HEIGHT, kCell = 20, kBar = 20 };
    static const uint8_t kColours[6][3] = {{255, 90, 90}, {255, 200, 60}, {90, 220, 90},
                                           {60, 200, 255}, {150, 120, 255}, {255, 110, 220}};
    const int pitch = kW * 3, columns = kW / kCell, rows = (kH - kBar) / kCell;
    uint32_t sum = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int row = kBar; row < kH; ++row)
            Fill(pixels, pitch, kW, kH, 0, row, kW, 1, 8, (uint8_t)(16 + (row * 48 >> 9)), 48);
        for (int cy = 0; cy < rows; ++cy)
            for (int cx = 0; cx < columns; ++cx) {
                const int px = cx * kCell + kCell / 2, py = kBar + cy * kCell + kCell / 2;
                const uint8_t order = lit[cy * columns + cx];
                const uint8_t* c = kColours[order & 3];
                if (order) Fill(pixels, pitch, kW, kH, px - 4, py - 4, 8, 8, c[0], c[1], c[2]);
                else Fill(pixels, pitch, kW, kH, px - 1, py - 1, 2, 2, 110, 110, 140);
            }
        const int mx = (int)(f % (uint32_t)columns) * kCell, my = kBar;
        for (int inset = 1; inset < 3; ++inset) {
            const int size = kCell - 2 * inset;
            Fill(pixels, pitch, kW, kH, mx + inset, my + inset, size, 1, 255, 255, 255);
            Fill(pixels, pitch, kW, kH, mx + inset, my + kCell - 1 - inset, size, 1, 255, 255, 255);
            Fill(pixels, pitch, kW, kH, mx + inset, my + inset, 1, size, 255, 255, 255);
            Fill(pixels, pitch, kW, kH, mx + kCell - 1 - inset, my + inset, 1, size, 255, 255, 255);
        }
        Fill(pixels, pitch, kW, kH, 0, 0, kW, kBar, 24, 24, 40);
        // A few bytes of the picture, so that the sides' results can be
        // compared and no compiler can drop a frame.
        sum = sum * 31 + pixels[(f * 997) % (uint32_t)(pitch * kH)];
    }
    return sum;
}

// A 16.16 fixed-point loop: escape counts of a grid of points under
// z = z*z + c, the products through 64-bit multiplies as a game's
// fixed-point maths does them.
typedef int32_t Fixed;
static inline Fixed Mul(Fixed a, Fixed b) { return (Fixed)(((int64_t)a * b) >> 16); }

uint32_t FixedLoop(uint32_t passes) {
    uint32_t total = 0;
    for (uint32_t pass = 0; pass < passes; ++pass)
        for (int py = 0; py < 24; ++py)
            for (int px = 0; px < 32; ++px) {
                const Fixed cr = (Fixed)(px * 6144 - 2 * 65536 - (int)pass), ci = (Fixed)(py * 5461 - 65536);
                Fixed zr = 0, zi = 0;
                int n = 0;
                while (n < 32) {
                    const Fixed rr = Mul(zr, zr), ii = Mul(zi, zi);
                    if (rr + ii > 4 * 65536) break;
                    zi = Mul(2 * zr, zi) + ci;
                    zr = rr - ii + cr;
                    ++n;
                }
                total = total * 33 + (uint32_t)n;
            }
    return total;
}
