// The five model images. Each is painted in the coordinates its model's
// faces are laid out in (tools/modelgen/shapes/*.shape): where a region is a
// flat projection, the painter turns the texel back into model units and
// paints by position, so stripes and markings land where the shape has them.
// Keep the region constants here in step with those files.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "painters.h"

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double k) { return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k}; }
Rgb Scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void Put(hsim::RgbImage& image, int x, int y, Rgb c) { SetPixel(image, x, y, Byte(c.r), Byte(c.g), Byte(c.b)); }

// Integer hash to [0, 1): the same picture on every run and every machine.
double Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / 16777216.0;
}

// Smooth value noise in [0, 1) with features `cell` texels apart.
double Noise(double x, double y, double cell, int seed) {
    double fx = x / cell, fy = y / cell;
    int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
    double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Texture coordinates of a texel's centre. GL puts the image's bottom row at
// t = 0 and repeats, so t here runs from 1 at the top row down to 0; layouts
// that use t from -1 to 0 see the same rows one period lower.
double S(const hsim::RgbImage& image, int x) { return (x + 0.5) / image.width; }
double T(const hsim::RgbImage& image, int y) { return 1.0 - (y + 0.5) / image.height; }

// Inverse of a layout's linear map: the model coordinate at texture value v
// when [a0, a1] was laid onto [v0, v1].
double Unmap(double v, double v0, double v1, double a0, double a1) { return a0 + (v - v0) / (v1 - v0) * (a1 - a0); }


// The pursuer's hull side at model (x, z): dark plates, a red bottom, a red
// gunwale stripe, the red fin, and a shark's mouth and eye at the bow.
Rgb PursuerSide(double mx, double mz, double grain) {
    const Rgb metal{46, 50, 58}, red{178, 24, 20}, bottom{92, 22, 18}, white{236, 236, 228};
    Rgb c = Scale(metal, grain);
    if (std::fmod(mx + 1.08, 0.55) < 0.025) c = Scale(c, 0.7);  // plate seams
    if (mz < 0.18) c = Scale(bottom, grain);
    if (mz > 1.42 && mz < 1.58) c = Scale(red, grain);
    if (mz > 1.9 && mx < 0.3) c = Scale(red, grain * (mz > 2.3 ? 0.8 : 1.0));
    // The mouth: a wedge opening toward the bow, teeth on both lips.
    if (mx > 1.35 && mx < 2.25) {
        double open = (mx - 1.35) * 0.42, lip = std::fabs(mz - 0.95);
        if (lip < open) {
            double phase = std::fmod((mx - 1.35) / 0.11, 1.0);
            double tooth = open * (0.55 + 0.45 * std::fabs(phase * 2 - 1));
            c = lip > tooth ? white : Rgb{60, 6, 8};
        } else if (lip < open + 0.05) {
            c = red;
        }
    }
    // The eye: yellow with a slit.
    double ex = mx - 1.62, ez = mz - 1.28;
    double eye = std::sqrt(ex * ex + ez * ez * 1.6);
    if (eye < 0.13) c = std::fabs(ex) < 0.025 ? Rgb{10, 10, 10} : Rgb{236, 196, 40};
    else if (eye < 0.16) c = {15, 15, 15};
    return c;
}

}  // namespace

// TEX_PURSUER: the sides in the upper half, the deck plates with a red
// centre line along the bottom, and between them the band that only the
// model's first triangle uses, painted through that triangle's own corners.
hsim::RgbImage PaintPursuer() {
    hsim::RgbImage image(256, 256);
    // The first triangle: (s, t) of its corners and their model (x, z).
    const double uv[3][2] = {{39448 / 65536.0, 17210 / 65536.0}, {47188 / 65536.0, 18150 / 65536.0},
                             {38428 / 65536.0, 31914 / 65536.0}};
    const double xz[3][2] = {{-16031 / 65536.0, 76530 / 65536.0}, {23392 / 65536.0, 69134 / 65536.0},
                             {12308 / 65536.0, 114055 / 65536.0}};
    double area = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double s = S(image, x), t = T(image, y);
            double grain = 0.85 + 0.3 * Noise(x, y, 6, 21);
            Rgb c;
            if (t >= 0.495) {
                c = PursuerSide(Unmap(s, 0.041, 0.978, -1.08, 2.218), Unmap(t, 0.50, 0.982, -0.211, 2.489), grain);
            } else if (t > 0.245) {
                double w1 = ((s - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (t - uv[0][1])) / area;
                double w2 = ((uv[1][0] - uv[0][0]) * (t - uv[0][1]) - (s - uv[0][0]) * (uv[1][1] - uv[0][1])) / area;
                double w0 = 1 - w1 - w2;
                c = PursuerSide(w0 * xz[0][0] + w1 * xz[1][0] + w2 * xz[2][0],
                                w0 * xz[0][1] + w1 * xz[1][1] + w2 * xz[2][1], grain);
            } else {
                double my = Unmap(t, 0.016, 0.24, -0.606, 0.606);
                double mx = Unmap(s, 0.041, 0.978, -1.08, 2.218);
                c = Scale(Rgb{62, 66, 74}, grain);
                if (std::fmod(mx + 1.08, 0.5) < 0.03 || std::fabs(my) > 0.5) c = Scale(c, 0.7);
                if (std::fabs(my) < 0.035) c = {178, 24, 20};
            }
            Put(image, x, y, c);
        }
    return image;
}

// TEX_PLAYER: the hull painted blue over a red bottom with white boot and
// gunwale stripes, a cream sail with seams and a red sun, a red-brown
// underside and a planked deck.
hsim::RgbImage PaintPlayer() {
    hsim::RgbImage image(256, 256);
    const Rgb blue{34, 92, 176}, white{240, 240, 232}, red{176, 42, 32}, wood{176, 122, 70};
    const Rgb canvas{242, 236, 216};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double s = S(image, x), t = T(image, y) - 1.0;  // t in (-1, 0)
            double grain = 0.9 + 0.2 * Noise(x, y, 4, 31);
            Rgb c = Scale(white, grain);
            if (s < 0.61 && t > -0.41) {
                // Hull sides: x along s, z along t.
                double mz = Unmap(t, -0.40, -0.012, -0.063, 0.80);
                c = mz < 0.12 ? red : mz < 0.19 ? white : mz < 0.52 ? blue : mz < 0.60 ? Rgb{220, 180, 60} : white;
                if (mz > 0.19 && mz < 0.52 && std::fmod(mz - 0.19, 0.11) < 0.012) c = Scale(c, 0.75);  // strakes
                c = Scale(c, grain);
            } else if (s < 0.61) {
                // Sail: x along s, z along t.
                double mx = Unmap(s, 0.034, 0.60, -1.40, 0.65);
                double mz = Unmap(t, -1.001, -0.42, 0.60, 3.387);
                c = Scale(canvas, 0.95 + 0.05 * Noise(x, y, 3, 32));
                if (std::fmod(mz - 0.6, 0.36) < 0.02) c = Scale(c, 0.85);  // seams
                double dx = mx + 0.25, dz = mz - 1.55;
                if (dx * dx + dz * dz < 0.3 * 0.3) c = red;
                if (mz < 0.72) c = {120, 84, 50};  // boom
            } else if (t > -0.47) {
                c = Scale(Rgb{120, 40, 32}, grain);  // underside
            } else {
                // Deck planks run along the boat: seams at steps of y.
                double my = Unmap(t, -0.90, -0.52, -0.885, 1.307);
                double mx = Unmap(s, 0.62, 0.989, 1.902, -1.901);
                c = Scale(wood, 0.85 + 0.3 * Noise(x * 0.3, y * 3.0, 4, 33));
                double plank = std::fmod(my + 2.0, 0.2);
                if (plank < 0.018) c = Scale(c, 0.55);
                int row = static_cast<int>(std::floor((my + 2.0) / 0.2));
                if (std::fmod(mx + 2.0 + row * 0.7, 1.4) < 0.02) c = Scale(c, 0.7);  // butt joints
            }
            Put(image, x, y, c);
        }
    return image;
}

// TEX_TREASURE: gold facets: a Voronoi pattern of gold shades with bright
// rims and a few sparkles, so every face of the gem catches a different
// light.
hsim::RgbImage PaintTreasure() {
    hsim::RgbImage image(128, 128);
    const int cells = 7;
    const Rgb gold{232, 178, 40}, light{255, 236, 150}, deep{150, 96, 16};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double fx = x * cells / 128.0, fy = y * cells / 128.0;
            double best = 1e9, second = 1e9;
            int bestId = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    int cx = static_cast<int>(fx) + i, cy = static_cast<int>(fy) + j;
                    int wx = (cx + cells) % cells, wy = (cy + cells) % cells;
                    double px = cx + Hash(wx, wy, 41), py = cy + Hash(wx, wy, 42);
                    double d = std::hypot(px - fx, py - fy);
                    if (d < best) second = best, best = d, bestId = wy * cells + wx;
                    else if (d < second) second = d;
                }
            double shade = Hash(bestId, 0, 43);
            Rgb c = shade < 0.5 ? Mix(deep, gold, shade * 2) : Mix(gold, light, (shade - 0.5) * 2);
            double rim = second - best;
            if (rim < 0.06) c = Mix(c, light, 0.7);
            if (Hash(x, y, 44) > 0.996) c = {255, 255, 240};
            Put(image, x, y, c);
        }
    return image;
}

// TEX_SHORE_B: stone for the boulder on the left, with moss near the ground
// (the top rows); the lighthouse on the right, by height from the bottom row
// up: stone base, red and white bands, the balcony, the lit lamp room, red
// roof.
hsim::RgbImage PaintShoreB() {
    hsim::RgbImage image(256, 256);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double s = S(image, x), t = T(image, y) - 1.0;
            Rgb c;
            if (s < 0.525) {
                double n = Noise(x, y, 16, 51) * 0.6 + Noise(x, y, 5, 52) * 0.4;
                c = Scale(Rgb{128, 124, 116}, 0.7 + 0.5 * n);
                if (std::fabs(Noise(x, y, 22, 53) - 0.5) < 0.02) c = Scale(c, 0.6);  // cracks
                double mz = -t / 0.638 * 1.455;  // height on the boulder
                double moss = std::clamp((0.35 - mz) / 0.35, 0.0, 1.0) * Noise(x, y, 7, 54);
                c = Mix(c, Rgb{70, 104, 48}, moss);
            } else {
                double mz = (t + 1.0) * 2.258;
                double grain = 0.92 + 0.16 * Noise(x, y, 4, 55);
                if (mz < 0.18) c = {110, 106, 98};
                else if (mz < 1.50) c = static_cast<int>((mz - 0.18) / 0.33) % 2 ? Rgb{240, 238, 230} : Rgb{196, 36, 30};
                else if (mz < 1.585) c = {44, 46, 50};
                else if (mz < 1.95) {
                    bool frame = std::fmod(s * 20.0, 1.0) < 0.15 || mz > 1.90;
                    c = frame ? Rgb{40, 40, 44} : Rgb{255, 226, 110};
                } else {
                    c = {160, 30, 26};
                }
                c = Scale(c, grain);
            }
            Put(image, x, y, c);
        }
    return image;
}

// TEX_SHORE_A: bark in the left strip, streaked along the trunk; leaves over
// the rest, as overlapping clumps of dark and light green.
hsim::RgbImage PaintShoreA() {
    hsim::RgbImage image(256, 256);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double s = S(image, x);
            Rgb c;
            if (s < 0.28) {
                double streak = Noise(x * 4.0, y * 0.25, 8, 61);
                c = Scale(Rgb{104, 72, 44}, 0.6 + 0.6 * streak);
                if (Noise(x * 2.0, y * 0.5, 5, 62) > 0.8) c = Scale(c, 0.6);
            } else {
                double clumps = Noise(x, y, 18, 63) * 0.55 + Noise(x, y, 7, 64) * 0.3 + Noise(x, y, 3, 65) * 0.15;
                Rgb dark{30, 84, 32}, light{104, 168, 62};
                c = Mix(dark, light, std::clamp((clumps - 0.25) * 1.8, 0.0, 1.0));
                if (Hash(x, y, 66) > 0.985) c = Scale(light, 1.15);
            }
            Put(image, x, y, c);
        }
    return image;
}
