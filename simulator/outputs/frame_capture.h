// Frames written to PNG files: the last frame of a run (--screenshot) and
// every Kth frame into a folder (--png-dir, --every). Sits in front of the
// front end's own sink, so both front ends can capture; pictures that
// neither may want are not read back. The files are written on a worker
// thread: the frame loop only copies the frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/frame.h"
#include "common/image.h"
#include "outputs/encode_queue.h"

namespace hsim {

struct CaptureOptions {
    std::string screenshotPath;          // empty: none
    std::optional<uint64_t> lastFrame;   // the frame the screenshot shows, when known in advance
    std::string pngDir;                  // empty: none
    uint64_t every = 1;
};

class FrameCapture : public FrameSink {
public:
    // `next` (may be null) still gets every frame it wants.
    FrameCapture(CaptureOptions options, FrameSink* next);

    bool WantsFrame(uint64_t index) override;
    bool WantsFramesFrom(uint64_t index) override;
    void OnFrame(const Frame& frame) override;

    // Writes the screenshot if it is still held and waits for every file;
    // false when a file could not be written or no frame was drawn for it
    // (each said once in the log). `cutShort`: the last picture the applet
    // presented, of a run it ended before its last frame (a crash, a hang,
    // exit()), which the screenshot then shows.
    bool Finish(std::optional<RgbView> cutShort = std::nullopt);

    // The path of frame `index` in the PNG folder.
    static std::string FramePath(const std::string& dir, uint64_t index);

private:
    bool WantsScreenshot(uint64_t index) const;
    void WriteScreenshot(RgbImage image);
    // Says what failed on the worker since the last look.
    void ReportFailures();
    void Fail(const std::string& message);

    CaptureOptions options_;
    FrameSink* next_;
    bool failed_ = false;
    std::atomic<bool> dirFailed_ = false;  // set by the worker: no more tries
    bool screenshotDone_ = false;
    uint64_t lastSeen_ = 0;
    RgbImage held_;  // the newest frame, while the last one is not known
    EncodeQueue queue_;  // last: its jobs use the rest
};

}  // namespace hsim
