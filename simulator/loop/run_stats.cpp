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

// "min 0.347 ms, median 0.515 ms, 95th percentile 0.776 ms, max 18.007 ms".
std::string Spread(std::vector<int64_t> sorted) {
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest time that at least p of the frames take
    // no longer than.
    auto rank = [&sorted](double p) {
        const size_t n = sorted.size();
        const size_t r = static_cast<size_t>(p * static_cast<double>(n) + 0.999999);
        return sorted[std::clamp<size_t>(r, 1, n) - 1];
    };
    return "min " + Ms(sorted.front()) + ", median " + Ms(rank(0.5)) + ", 95th percentile " + Ms(rank(0.95)) +
           ", max " + Ms(sorted.back());
}

}  // namespace

void RunStats::FrameBegins(uint64_t) { beginNs_ = SteadyNs(); }

void RunStats::FrameEnds(uint64_t) {
    const int64_t ns = SteadyNs() - beginNs_;
    const int64_t host = graphics_ ? std::clamp<int64_t>(graphics_->TakeHostNs(), 0, ns) : 0;
    if (keepHistory_) {
        frameNs_.push_back(ns - host);
        hostNs_.push_back(host);
    }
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
        lines.push_back("applet time: " + Spread(frameNs_));
        if (graphics_) lines.push_back("hsim time: " + Spread(hostNs_));
    }
    if (heap_) {
        lines.push_back("heap: peak " + std::to_string(live_.heapPeakBytes) + " bytes, live " +
                        std::to_string(live_.heapLiveBytes) + " bytes at the last frame, " +
                        std::to_string(live_.frameAllocations) + " allocations during frames");
    }
    return lines;
}

}  // namespace hsim
