// Pending one-shot timers, earliest first. A request with the callback and
// data of a pending timer replaces it; the timers of a released applet are
// dropped so that none of them ever fires. Ordered in a tree, so a frame's
// expiry costs a lookup, not a scan of every pending timer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/state_stream.h"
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
    // An applet that keeps asking for new timers without letting any fire
    // grows the queue without bound; past this many pending, new ones are
    // refused (a replacement of a pending one is still taken).
    static constexpr size_t kMaxPending = 1024;

    // False, and nothing changed, when the request would pass kMaxPending.
    bool Set(int64_t dueUs, TimerCallback callback, void* data, TimerOwner owner);
    void DropOwner(TimerOwner owner);

    // When the earliest timer is due, or nothing when none is pending.
    std::optional<int64_t> NextDue() const;
    // Removes and returns the earliest timer if it is due at `nowUs`.
    std::optional<Timer> PopDue(int64_t nowUs);
    // Removes and returns the pending timer of request `sequence`, due or
    // not (a recording says which timer a frame was); nothing when no
    // pending timer has that request.
    std::optional<Timer> PopRequest(uint64_t sequence);
    // When the pending timer of request `sequence` is due, if it is pending.
    std::optional<int64_t> DueOf(uint64_t sequence) const;

    size_t Pending() const { return byDue_.size(); }

    // The pending timers at one moment, with the order the next requests
    // take.
    struct Image {
        std::vector<Timer> pending;  // earliest first
        uint64_t nextSequence = 0;

        void Encode(StateWriter& out) const;
        // False past kMaxPending, with two timers of one key, or with a
        // sequence not below the next.
        static bool Decode(StateReader& in, Image* image);
    };
    Image Capture() const;
    void Restore(const Image& image);

private:
    struct Earlier {
        bool operator()(const Timer& a, const Timer& b) const {
            return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.sequence < b.sequence;
        }
    };
    using Key = std::pair<TimerCallback, void*>;

    // The pending timer of request `sequence` (a scan: only a recording's
    // timer lines ask), or the end.
    std::set<Timer, Earlier>::const_iterator OfRequest(uint64_t sequence) const;

    std::set<Timer, Earlier> byDue_;
    std::map<Key, std::set<Timer, Earlier>::iterator> byKey_;
    uint64_t nextSequence_ = 0;
};

}  // namespace hsim
