// A long headless run's progress on a terminal: one line on standard error
// (frame, of how many, frames a second, time left), replaced in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "loop/frame_observer.h"

namespace hsim {

class ProgressLine final : public FrameObserver {
public:
    using WallNs = std::function<int64_t()>;

    // `lastFrame`: where the run will end, when that is known.
    explicit ProgressLine(std::optional<uint64_t> lastFrame, WallNs now = SteadyNs);

    void FrameBegins(uint64_t) override {}
    void FrameEnds(uint64_t frame) override;
    // Takes the line away.
    void Finish();

    // The line to show after `frame`, or nothing: nothing in the first two
    // seconds (a short run shows none) and at most four times a second.
    std::optional<std::string> Update(uint64_t frame);

    // "frame 1200 of 5000, 812 fps, 5 s left", or "frame 1200, 812 fps".
    static std::string Text(uint64_t frame, std::optional<uint64_t> lastFrame, double fps);

    static int64_t SteadyNs();

private:
    std::optional<uint64_t> lastFrame_;
    WallNs now_;
    int64_t startNs_;
    std::optional<int64_t> shownNs_;
};

}  // namespace hsim
