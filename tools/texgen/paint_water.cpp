// TEX_WATER: the water surface. The texture repeats many times across the
// play area, so every term below is periodic over the tile: lattice noise
// wraps its cells and the ripples use whole wave numbers, and the edges
// meet.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "painters.h"

namespace {

constexpr int kSize = 256;
constexpr double kTau = 6.283185307179586;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

double Lattice(int x, int y, int period, uint32_t seed) {
    const int wx = ((x % period) + period) % period;
    const int wy = ((y % period) + period) % period;
    return (Hash(static_cast<uint32_t>(wx), static_cast<uint32_t>(wy), seed) & 0xffffu) / 65535.0;
}

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise in [0, 1] over the unit tile, `period` cells each way.
double Noise(double u, double v, int period, uint32_t seed) {
    const double fx = u * period, fy = v * period;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = Fade(fx - x0), ty = Fade(fy - y0);
    const double top = std::lerp(Lattice(x0, y0, period, seed), Lattice(x0 + 1, y0, period, seed), tx);
    const double bottom = std::lerp(Lattice(x0, y0 + 1, period, seed), Lattice(x0 + 1, y0 + 1, period, seed), tx);
    return std::lerp(top, bottom, ty);
}

// Octaves double the cell count, so each still divides the tile.
double Fbm(double u, double v, int period, int octaves, uint32_t seed) {
    double sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i, period *= 2, amplitude *= 0.5) {
        sum += amplitude * Noise(u, v, period, seed + static_cast<uint32_t>(i));
        weight += amplitude;
    }
    return sum / weight;
}

// Thin bright lines where a warped noise field crosses evenly spaced levels,
// like light focused by a wavy surface.
double Caustic(double u, double v, uint32_t seed) {
    const double wu = u + 0.15 * (Fbm(u, v, 4, 2, seed + 10) - 0.5);
    const double wv = v + 0.15 * (Fbm(u, v, 4, 2, seed + 20) - 0.5);
    const double n = Fbm(wu, wv, 4, 3, seed);
    return std::pow(1.0 - std::abs(std::sin(kTau * 2.5 * n)), 10.0);
}

double Ripples(double u, double v) {
    struct Wave {
        int a, b;
        double phase, amplitude;
    };
    static constexpr Wave kWaves[] = {{3, 1, 0.4, 0.5}, {-2, 5, 1.9, 0.35}, {7, -4, 4.1, 0.2}, {1, 9, 2.7, 0.15}};
    double sum = 0;
    for (const Wave& w : kWaves) sum += w.amplitude * std::sin(kTau * (w.a * u + w.b * v) + w.phase);
    return sum / 1.2;  // about -1 to 1
}

uint8_t Channel(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

hsim::RgbImage PaintWater() {
    hsim::RgbImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double u = static_cast<double>(x) / kSize, v = static_cast<double>(y) / kSize;
            const double depth = Fbm(u, v, 4, 4, 1);
            const double ripple = Ripples(u, v);
            const double light = std::max(Caustic(u, v, 100), 0.7 * Caustic(u + 0.31, v + 0.17, 200));
            // Deep blue to a lighter blue-green, ripples shading it softly,
            // caustic lines towards pale cyan.
            double r = std::lerp(18.0, 60.0, depth) + 8 * ripple;
            double g = std::lerp(64.0, 140.0, depth) + 12 * ripple;
            double b = std::lerp(120.0, 190.0, depth) + 14 * ripple;
            r = std::lerp(r, 190.0, 0.55 * light);
            g = std::lerp(g, 235.0, 0.55 * light);
            b = std::lerp(b, 250.0, 0.55 * light);
            SetPixel(image, x, y, Channel(r), Channel(g), Channel(b));
        }
    }
    return image;
}
