// The simulator's one image type: RGB triples, rows top down. RgbImage owns
// tightly packed pixels; a view looks at pixels someone else owns, rows
// `pitch` bytes apart (negative where the storage is bottom-up, as in a
// platform bitmap). Header only, so the resource format library and the
// tools use it without the rest of the simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace hsim {

// Byte is uint8_t for a view that may write, const uint8_t for one that
// only reads; a writing view converts to a reading one.
template <typename Byte>
struct BasicRgbView {
    Byte* rgb = nullptr;  // the top row
    int width = 0;
    int height = 0;
    ptrdiff_t pitch = 0;  // bytes from one row to the next one down

    Byte* Row(int y) const { return rgb + static_cast<ptrdiff_t>(y) * pitch; }
    Byte* Pixel(int x, int y) const { return Row(y) + static_cast<ptrdiff_t>(x) * 3; }
    bool Empty() const { return width <= 0 || height <= 0; }

    operator BasicRgbView<const uint8_t>() const
        requires(!std::is_const_v<Byte>)
    {
        return {rgb, width, height, pitch};
    }
};

using RgbView = BasicRgbView<const uint8_t>;
using MutableRgbView = BasicRgbView<uint8_t>;

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}

    // A packed copy of what `view` shows.
    static RgbImage CopyOf(RgbView view) {
        RgbImage image(view.width, view.height);
        for (int y = 0; y < view.height; ++y)
            std::memcpy(image.rgb.data() + static_cast<size_t>(y) * view.width * 3, view.Row(y),
                        static_cast<size_t>(view.width) * 3);
        return image;
    }

    RgbView View() const { return {rgb.data(), width, height, static_cast<ptrdiff_t>(width) * 3}; }
    MutableRgbView MutableView() { return {rgb.data(), width, height, static_cast<ptrdiff_t>(width) * 3}; }
    bool Empty() const { return width <= 0 || height <= 0; }
};

}  // namespace hsim
