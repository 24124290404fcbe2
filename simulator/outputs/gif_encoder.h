// An animated GIF written frame by frame: each frame gets a palette of its
// own from libimagequant, and the animation loops forever.
#pragma once

#include <memory>
#include <string>

#include "common/image.h"

namespace hsim {

class GifEncoder {
public:
    // Null with `error` set when `path` cannot be written. Every frame must
    // be `width` x `height`.
    static std::unique_ptr<GifEncoder> Create(const std::string& path, int width, int height, std::string* error);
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

private:
    struct State;
    GifEncoder(std::string path, int width, int height);

    std::string path_;
    int width_;
    int height_;
    std::unique_ptr<State> state_;
};

}  // namespace hsim
