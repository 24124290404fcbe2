// Where the platform's objects read the run's time: the loop's clocks are
// time sources, so the objects need nothing from the loop.
#pragma once

#include <cstdint>

namespace hsim {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Microseconds since the run began.
    virtual int64_t NowUs() const = 0;
};

}  // namespace hsim
