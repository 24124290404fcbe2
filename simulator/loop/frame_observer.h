// Told as each frame begins and ends (the loop's figures, --frame-times).
#pragma once

#include <cstdint>

namespace hsim {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void FrameBegins(uint64_t frame) = 0;
    // The applet's timer callback returned: its own part of the frame is
    // over (what hsim does with the frame's picture follows).
    virtual void AppletReturned(uint64_t /*frame*/) {}
    virtual void FrameEnds(uint64_t frame) = 0;
};

}  // namespace hsim
