// An animated GIF written frame by frame, looping forever. Each frame is
// only the rectangle that changed since the one before, its unchanged
// pixels transparent. A palette is kept for as long as the frames' colours
// still fit it (libimagequant makes a new one when they drift away): the
// first frame's is the file's global colour map, a later one goes with each
// frame that uses it.
#pragma once

#include <memory>
#include <string>

#include "common/image.h"

namespace hsim {

struct GifEncoderOptions {
    // Error diffusion between the palette's colours; off, each pixel gets
    // its nearest colour, which keeps flat areas flat.
    bool dither = false;
};

class GifEncoder {
public:
    // Null with `error` set when `path` cannot be written. Every frame must
    // be `width` x `height`.
    static std::unique_ptr<GifEncoder> Create(const std::string& path, int width, int height, std::string* error,
                                              GifEncoderOptions options = {});
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Appends `image`, shown for `delayCs` hundredths of a second.
    bool Add(const RgbImage& image, int delayCs, std::string* error);
    // Writes the trailer and renames the temporary file the frames went to
    // over `path`: the file appears only whole, after this. False with
    // `error` set when that fails, or when a frame failed (then nothing is
    // left). Further calls do nothing; an encoder destroyed unclosed leaves
    // nothing either.
    bool Close(std::string* error);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Palettes made so far (the first one included).
    int PalettesMade() const;

private:
    struct State;
    GifEncoder(std::string path, int width, int height, GifEncoderOptions options);

    std::string path_;
    int width_;
    int height_;
    GifEncoderOptions options_;
    std::unique_ptr<State> state_;
};

}  // namespace hsim
