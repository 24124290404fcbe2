#include "loop/run_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace hsim {
namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Ms(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
    return text;
}

}  // namespace

void RunStats::FrameBegins(uint64_t) { beginNs_ = SteadyNs(); }

void RunStats::FrameEnds(uint64_t) {
    const int64_t ns = SteadyNs() - beginNs_;
    if (keepHistory_) frameNs_.push_back(ns);
    if (heap_) {
        const HeapStats& h = heap_->Stats();
        live_.heapLiveBytes = h.liveBytes;
        live_.heapPeakBytes = h.peakBytes;
        live_.frameAllocations = h.frameAllocations;
    }
}

std::vector<std::string> RunStats::Report() const {
    std::vector<std::string> lines;
    lines.push_back("frames: " + std::to_string(frameNs_.size()));
    if (!frameNs_.empty()) {
        std::vector<int64_t> sorted = frameNs_;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank: the smallest time that at least p of the frames take
        // no longer than.
        auto rank = [&sorted](double p) {
            const size_t n = sorted.size();
            const size_t r = static_cast<size_t>(p * static_cast<double>(n) + 0.999999);
            return sorted[std::clamp<size_t>(r, 1, n) - 1];
        };
        lines.push_back("frame time: min " + Ms(sorted.front()) + ", median " + Ms(rank(0.5)) +
                        ", 95th percentile " + Ms(rank(0.95)) + ", max " + Ms(sorted.back()));
    }
    if (heap_) {
        lines.push_back("heap: peak " + std::to_string(live_.heapPeakBytes) + " bytes, live " +
                        std::to_string(live_.heapLiveBytes) + " bytes at the last frame, " +
                        std::to_string(live_.frameAllocations) + " allocations during frames");
    }
    return lines;
}

}  // namespace hsim
