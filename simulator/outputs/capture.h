// --capture FILE: a recording of the run, chosen by the file's extension:
// .gif an animated GIF, .mp4 a video made by ffmpeg. Sits in the chain of
// frame sinks like the PNG capture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/frame.h"

namespace hsim {

// The run's clock, in microseconds: frames are timed by it.
using CaptureClock = std::function<int64_t()>;

class CaptureSink : public FrameSink {
public:
    // Ends the recording; false (said once in the log) when the file could
    // not be written whole.
    virtual bool Finish() = 0;
};

// What may be asked of a GIF capture only.
struct GifChoices {
    bool small = false;   // every 2nd frame at half size
    bool dither = false;  // error diffusion between the palette's colours
};

// Null with `error` set (one line) when `path` names no format hsim records,
// or the format's tool is missing, or `gif` asks for something of another
// format. `next` (may be null) still gets every frame it wants.
std::unique_ptr<CaptureSink> OpenCapture(const std::string& path, GifChoices gif, CaptureClock clock, FrameSink* next,
                                         std::string* error);

}  // namespace hsim
