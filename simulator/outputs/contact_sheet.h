// A contact sheet: one PNG with a grid of frames from across the run, at
// half size, for a quick look at what a whole run did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/frame.h"
#include "common/image.h"

namespace hsim {

class ContactSheet : public FrameSink {
public:
    // With `lastFrame` known, the frames are spread evenly up to it; beside
    // them a thinned selection of the run so far is kept (a few dozen frames
    // taken in all), for a run interrupted before its end. Without it
    // every frame is looked at and the thinned selection is the sheet. `next`
    // (may be null) still gets the frames it wants.
    ContactSheet(std::string path, std::optional<uint64_t> lastFrame, FrameSink* next, int count = 12,
                 int columns = 4);

    bool WantsFrame(uint64_t index) override;
    bool WantsFramesFrom(uint64_t index) override;
    void OnFrame(const Frame& frame) override;

    // Writes the sheet; false (said once in the log) when it cannot.
    bool Finish();

private:
    struct Thumb {
        uint64_t index;
        RgbImage image;
    };
    bool Chosen(uint64_t index) const;
    // Into the thinned selection, and the newest frame seen.
    void Keep(const Frame& frame);
    void Thin();

    std::string path_;
    std::optional<uint64_t> lastFrame_;
    FrameSink* next_;
    int count_;
    int columns_;
    std::vector<Thumb> planned_;  // with a known last frame: the evenly spread ones
    uint64_t stride_ = 1;         // the thinned selection keeps every stride_-th
    std::vector<Thumb> kept_;
    std::optional<Thumb> newest_;  // the last frame kept, always shown last
};

// Half the size of `image`, each pixel the mean of a 2x2 block.
RgbImage HalfSize(RgbView image);

}  // namespace hsim
