/*
 * Writes one text line a frame with the times gathered by the three observer calls. FrameBegins
 * and AppletReturned only store their clock readings; FrameEnds takes the closing ones and prints
 * them all, so it must come last in a frame. Open and Close bracket the run, and an object
 * destroyed without Close gives its output up.
 */
#include "outputs/frame_times.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/output_guard.h"

namespace hsim {
namespace {

int64_t ClockUs(clockid_t id) {
    // Whole microseconds, the rest cut off: 2 s and 1,500 ns give 2,000,001.
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace

std::unique_ptr<FrameTimes> FrameTimes::Open(const std::string& path, std::string* error) {
    OutputTarget output;
    std::string reason;
    const int fd = OpenOutput(path, &output, &reason);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!file) {
        if (fd >= 0) {
            // Read before close, which may change errno.
            reason = std::strerror(errno);
            close(fd);
            FinishOutput(output, false, &reason);
        }
        *error = "--frame-times: cannot write " + path + ": " + reason;
        return nullptr;
    }
    std::fputs(
        "# frame begin_us end_us cpu_begin_us cpu_end_us applet_end_us (monotonic clock; process CPU time; "
        "applet_end_us: its timer callback returned)\n",
        file);
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<FrameTimes>(new FrameTimes(file, path, std::move(output)));
}

// Not closed: abandoned, and a replaced file keeps what it held.
FrameTimes::~FrameTimes() {
    // Close has already ended the stream and cleared the pointer.
    if (!file_) return;
    std::fclose(file_);
    std::string ignored;
    FinishOutput(output_, false, &ignored);
}

void FrameTimes::FrameBegins(uint64_t) {
    beginUs_ = ClockUs(CLOCK_MONOTONIC);
    beginCpuUs_ = ClockUs(CLOCK_PROCESS_CPUTIME_ID);
}

void FrameTimes::AppletReturned(uint64_t) { appletEndUs_ = ClockUs(CLOCK_MONOTONIC); }

void FrameTimes::FrameEnds(uint64_t frame) {
    const WriteSignalsHeld held;
    const int64_t endUs = ClockUs(CLOCK_MONOTONIC);
    const int64_t endCpuUs = ClockUs(CLOCK_PROCESS_CPUTIME_ID);
    std::fprintf(file_, "%llu %lld %lld %lld %lld %lld\n", static_cast<unsigned long long>(frame),
                 static_cast<long long>(beginUs_), static_cast<long long>(endUs),
                 static_cast<long long>(beginCpuUs_), static_cast<long long>(endCpuUs),
                 static_cast<long long>(appletEndUs_));
}

bool FrameTimes::Close(std::string* error) {
    const WriteSignalsHeld held;
    std::string reason;
    // FrameEnds does not check its prints: the flush brings out buffered lines, and ferror
    // remembers an earlier failure.
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    // Checked while the stream is open, since fileno needs it.
    const bool still = StillOutput(output_, fileno(file_), &reason);
    const bool closed = std::fclose(file_) == 0;
    // Keeps the destructor from closing the stream again; no FrameEnds or second Close may follow.
    file_ = nullptr;
    if (FinishOutput(output_, written && still && closed, &reason)) return true;
    *error = "--frame-times: " + (still ? "writing " + path_ + " failed" : "cannot write " + path_ + ": " + reason);
    return false;
}

}  // namespace hsim
