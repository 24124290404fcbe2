// --frame-times: one line a frame with when it began and ended on the
// monotonic clock, the process's CPU time at both ends and when the applet's
// own part ended, so that the cadence, the applet's own time, hsim's and
// what the loop burns while the applet waits can be read off a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "loop/frame_observer.h"
#include "outputs/output_file.h"

namespace hsim {

class FrameTimes final : public FrameObserver {
public:
    // Null with `error` set when `path` cannot be written.
    static std::unique_ptr<FrameTimes> Open(const std::string& path, std::string* error);
    ~FrameTimes() override;
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    void FrameBegins(uint64_t frame) override;
    void AppletReturned(uint64_t frame) override;
    void FrameEnds(uint64_t frame) override;
    // False, with `error` set, when a line could not be written; the file
    // takes its place only then, whole, as every output does.
    bool Close(std::string* error);

private:
    FrameTimes(std::FILE* file, std::string path, OutputTarget output)
        : file_(file), path_(std::move(path)), output_(std::move(output)) {}

    std::FILE* file_;
    std::string path_;
    OutputTarget output_;
    int64_t beginUs_ = 0;
    int64_t beginCpuUs_ = 0;
    int64_t appletEndUs_ = 0;
};

}  // namespace hsim
