/*
 * Measures each frame from FrameBegins to FrameEnds, splits the elapsed time into hsim's share and
 * the applet's, and has Report turn the samples into text. FrameEnds subtracts the clock reading
 * and instruction counts that FrameBegins stored, so the two must come in pairs; a begin without
 * an end adds no sample. The sample vectors grow only while keepHistory_ is on, whereas the heap
 * figures are overwritten at each frame end.
 */
#include "loop/run_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace hsim {
namespace {

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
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
    // Sorts its own copy, so the caller's history stays in frame order; front() and back() need at
    // least one value.
    std::sort(sorted.begin(), sorted.end());
    return "min " + Ms(sorted.front()) + ", median " + Ms(Median(sorted)) + ", 95th percentile " +
           Ms(Percentile(sorted, 0.95)) + ", max " + Ms(sorted.back());
}

}  // namespace

// "min 1200, median 35010, max 41230".
std::string CountSpread(std::vector<int64_t> sorted) {
    std::sort(sorted.begin(), sorted.end());
    return "min " + std::to_string(sorted.front()) + ", median " + std::to_string(Median(sorted)) +
           ", max " + std::to_string(sorted.back());
}

void RunStats::FrameBegins(uint64_t) {
    beginNs_ = SteadyNs();
    atBegin_ = countInstructions_ ? countInstructions_() : std::nullopt;
}

void RunStats::FrameEnds(uint64_t) {
    const int64_t ns = SteadyNs() - beginNs_;
    // The clamp keeps the applet's share, ns - host, from going negative.
    const int64_t host = graphics_ ? std::clamp<int64_t>(graphics_->TakeHostNs(), 0, ns) : 0;
    if (keepHistory_) {
        frameNs_.push_back(ns - host);
        hostNs_.push_back(host);
        // Empty when no counter was set or it had nothing to give, so these vectors can be shorter
        // than frameNs_.
        if (atBegin_)
            if (const std::optional<Instructions> now = countInstructions_()) {
                moduleInstructions_.push_back(static_cast<int64_t>(now->module - atBegin_->module));
                totalInstructions_.push_back(static_cast<int64_t>(now->total - atBegin_->total));
            }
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
    // Both instruction vectors grow together, so this one check covers both.
    if (!totalInstructions_.empty()) {
        lines.push_back("ARM instructions a frame: in the applet " + CountSpread(moduleInstructions_) + "; in total " +
                        CountSpread(totalInstructions_));
        // The handset's time for a frame's instructions, beside the frame
        // budget of 30 frames a second.
        std::vector<int64_t> sorted = totalInstructions_;
        std::sort(sorted.begin(), sorted.end());
        // Cycles over MHz gives microseconds, hence the 1000: 2 cycles at 200 MHz take 10 ns, so
        // 1,000,000 instructions print as 10.000 ms.
        const double nsPerInstruction = cpu_.cyclesPerInstruction * 1000.0 / cpu_.mhz;
        auto ms = [&](int64_t n) { return Ms(static_cast<int64_t>(static_cast<double>(n) * nsPerInstruction)); };
        char cpu[96];
        std::snprintf(cpu, sizeof cpu, "%g MHz at %g cycles an instruction", cpu_.mhz, cpu_.cyclesPerInstruction);
        lines.push_back(std::string("handset estimate (") + cpu + "): median " + ms(Median(sorted)) +
                        ", max " + ms(sorted.back()) + " a frame, of a 33.333 ms budget");
    }
    // Reads the copy made at the last frame end, not the heap as it is now.
    if (heap_) {
        lines.push_back("heap: peak " + std::to_string(live_.heapPeakBytes) + " bytes, live " +
                        std::to_string(live_.heapLiveBytes) + " bytes at the last frame, " +
                        std::to_string(live_.frameAllocations) + " allocations during frames");
    }
    return lines;
}

}  // namespace hsim
