// Told as each frame begins and ends (the loop's figures, --frame-times).
#pragma once

#include <cstdint>

namespace hsim {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void FrameBegins(uint64_t frame) = 0;
    virtual void FrameEnds(uint64_t frame) = 0;
};

}  // namespace hsim
