// --stats: the applet's time in each frame, and the heap's figures, gathered
// during the run; the live figures are there for an overlay to read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inputs/device_profiles.h"
#include "loop/frame_observer.h"
#include "objects/allocator.h"
#include "objects/graphics.h"

namespace hsim {

// The nearest-rank percentile of `sorted` (ascending, not empty): the
// smallest value that at least `p` of them are no larger than. Always one
// of the values, never a mean of two.
template <typename T>
T Percentile(const std::vector<T>& sorted, double p) {
    const size_t n = sorted.size();
    const size_t r = static_cast<size_t>(p * static_cast<double>(n) + 0.999999);
    return sorted[std::clamp<size_t>(r, 1, n) - 1];
}

// The median every figure of hsim's prints (--stats, the window's title):
// the 50th percentile by nearest rank, so of an even count the lower of the
// two middle values.
template <typename T>
T Median(const std::vector<T>& sorted) {
    return Percentile(sorted, 0.5);
}

// What an overlay shows while the run goes on.
struct LiveStats {
    uint64_t heapLiveBytes = 0;
    uint64_t heapPeakBytes = 0;
    uint64_t frameAllocations = 0;
};

class RunStats final : public FrameObserver {
public:
    // The heap whose figures go with the frames (may be set after the
    // simulator that owns it exists; null: none).
    void SetHeap(const Allocator* heap) { heap_ = heap; }
    // The graphics whose work on the pictures (readback, text, outputs) is
    // hsim's time, not the applet's (null: none is taken off).
    void SetGraphics(Graphics* graphics) { graphics_ = graphics; }
    // Keep every frame's time for the report (off: only the live figures,
    // so a long window session does not grow the history).
    void KeepHistory(bool keep) { keepHistory_ = keep; }
    // An applet on the emulated ARM core: `count` gives the instructions
    // executed so far (inside the applet's module, and in total), nothing
    // for a native applet; `cpu` turns a frame's into handset time.
    struct Instructions {
        uint64_t module = 0, total = 0;
    };
    void SetInstructionCounter(std::function<std::optional<Instructions>()> count, HandsetCpu cpu) {
        countInstructions_ = std::move(count);
        cpu_ = cpu;
    }

    void FrameBegins(uint64_t frame) override;
    void FrameEnds(uint64_t frame) override;

    const LiveStats& Live() const { return live_; }

    // The report's lines: frames; the applet's time a frame, then hsim's
    // own, each min, median, 95th percentile and max; heap peak, live at
    // the last frame, allocations during frames.
    std::vector<std::string> Report() const;

private:
    const Allocator* heap_ = nullptr;
    Graphics* graphics_ = nullptr;
    bool keepHistory_ = true;
    int64_t beginNs_ = 0;
    std::vector<int64_t> frameNs_;  // the applet's
    std::vector<int64_t> hostNs_;   // hsim's, in the same frames
    std::function<std::optional<Instructions>()> countInstructions_;
    HandsetCpu cpu_;
    std::optional<Instructions> atBegin_;
    std::vector<int64_t> moduleInstructions_, totalInstructions_;  // a frame's
    LiveStats live_;
};

}  // namespace hsim
