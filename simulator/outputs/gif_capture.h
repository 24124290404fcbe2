// Frames of a run into an animated GIF, each shown for as long as it was on
// the screen by the run's clock. The frames are timed on the frame loop and
// encoded on a worker thread, in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/image.h"
#include "outputs/capture.h"
#include "outputs/encode_queue.h"
#include "outputs/gif_encoder.h"

namespace hsim {

struct GifCaptureOptions {
    uint64_t every = 1;     // keep every Nth frame
    bool halfSize = false;  // each pixel the mean of a 2x2 block
    bool dither = false;    // error diffusion between palette colours
};

class GifCapture final : public CaptureSink {
public:
    GifCapture(std::string path, GifCaptureOptions options, CaptureClock clock, FrameSink* next);
    ~GifCapture() override;

    bool WantsFrame(uint64_t index) override;
    bool WantsFramesFrom(uint64_t index) override;
    void OnFrame(const Frame& frame) override;
    // Waits for the encoding to end.
    bool Finish() override;

    const std::string& Path() const { return path_; }
    // Frames encoded so far.
    uint64_t FramesWritten() const { return written_; }

    // How long a frame shown from `fromUs` to `toUs` stays up, in the GIF's
    // hundredths of a second: rounding is carried over so the whole
    // animation keeps the run's pace, and no delay is under 2, which
    // browsers would play as 10.
    int NextDelayCs(int64_t fromUs, int64_t toUs);

private:
    bool Chosen(uint64_t index) const;
    // Hands the pending frame to the worker.
    void Write(int delayCs);
    // On the worker: encodes one frame; empty, or the line that says why not.
    std::string Encode(const RgbImage& frame, int delayCs);
    // Says once what failed on the worker, and takes no more frames.
    void ReportFailures();
    void Fail(const std::string& message);

    std::string path_;
    GifCaptureOptions options_;
    CaptureClock clock_;
    FrameSink* next_;
    std::optional<RgbImage> pending_;  // written once the next frame shows how long it stayed
    int64_t pendingUs_ = 0;
    int64_t shownUs_ = 0;     // the time covered by the delays so far
    int64_t delaysCs_ = 0;    // the sum of those delays
    int lastDelayCs_ = 3;
    uint64_t handed_ = 0;     // frames given to the worker
    bool failed_ = false;
    bool finished_ = false;
    // The worker's own.
    std::unique_ptr<GifEncoder> encoder_;
    RgbImage half_;
    std::atomic<uint64_t> written_ = 0;
    std::atomic<bool> encoderFailed_ = false;  // no more tries
    EncodeQueue queue_;  // last: its jobs use the rest
};

}  // namespace hsim
