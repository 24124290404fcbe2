// Pending one-shot timers, earliest first. A request with the callback and
// data of a pending timer replaces it; the timers of a released applet are
// dropped so that none of them ever fires.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace hsim {

// Who asked for a timer (the applet being called when SetTimer ran).
using TimerOwner = uint64_t;

struct Timer {
    int64_t dueUs = 0;
    uint64_t sequence = 0;  // request order: earlier requests fire first on a tie
    TimerCallback callback = nullptr;
    void* data = nullptr;
    TimerOwner owner = 0;
};

class TimerQueue {
public:
    void Set(int64_t dueUs, TimerCallback callback, void* data, TimerOwner owner);
    void DropOwner(TimerOwner owner);

    // When the earliest timer is due, or nothing when none is pending.
    std::optional<int64_t> NextDue() const;
    // Removes and returns the earliest timer if it is due at `nowUs`.
    std::optional<Timer> PopDue(int64_t nowUs);

    size_t Pending() const { return timers_.size(); }

private:
    std::vector<Timer>::const_iterator Earliest() const;
    std::vector<Timer> timers_;
    uint64_t nextSequence_ = 0;
};

}  // namespace hsim
