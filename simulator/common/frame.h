// A finished frame and where finished frames go: the graphics produce them,
// the outputs and front ends take them.
#pragma once

#include <cstdint>

#include "common/image.h"

namespace hsim {

// A finished frame: the GL image with that frame's text on top. The pixels
// belong to the graphics and are valid only during the call.
struct Frame {
    uint64_t index;  // 1 for the first frame the applet swapped
    RgbView image;
};

// Receives finished frames. Frames nobody wants are not read back from GL.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool WantsFrame(uint64_t index) = 0;
    virtual void OnFrame(const Frame& frame) = 0;
};

}  // namespace hsim
