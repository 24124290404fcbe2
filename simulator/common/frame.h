// A finished frame and where finished frames go: the graphics produce them,
// the outputs and front ends take them.
#pragma once

#include <cstdint>

#include "common/image.h"

namespace hsim {

// A finished frame: the picture the screen showed at the end of one timer
// expiry (the last one the applet presented by then), its text on top. The
// pixels belong to the graphics and are valid only during the call.
struct Frame {
    uint64_t index;  // the frame: 1 for the first timer expiry of the run
    RgbView image;
};

// Receives finished frames. Pictures nobody may want are not read back from
// GL.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Whether the sink takes frame `index`.
    virtual bool WantsFrame(uint64_t index) = 0;
    // Whether it may take any frame from `index` on. A picture presented
    // towards frame `index` stays on the screen until the next one, so it
    // may be the picture of a later frame too: while no sink may take one,
    // no picture is read back. By default, whether it takes frame `index`
    // itself, which is right for a sink that takes every frame or none.
    virtual bool WantsFramesFrom(uint64_t index) { return WantsFrame(index); }
    virtual void OnFrame(const Frame& frame) = 0;
};

}  // namespace hsim
