/*
 * Writes a line of microsecond readings for each frame. FrameBegins and AppletReturned only store
 * their readings; FrameEnds takes the closing ones and prints them all, so the three must be
 * called in that order for a line to describe one frame. Close comes after the last FrameEnds,
 * since it gives up the file.
 */
#include "outputs/frame_times.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace hsim {
namespace {

int64_t ClockUs(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    // Nanoseconds are cut, not rounded: 2 s and 3,500,999 ns give 2,003,500.
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace

std::unique_ptr<FrameTimes> FrameTimes::Open(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        *error = "--frame-times: cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::fputs(
        "# frame begin_us end_us cpu_begin_us cpu_end_us applet_end_us (monotonic clock; process CPU time; "
        "applet_end_us: its timer callback returned)\n",
        file);
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<FrameTimes>(new FrameTimes(file, path));
}

FrameTimes::~FrameTimes() {
    if (file_) std::fclose(file_);
}

void FrameTimes::FrameBegins(uint64_t) {
    beginUs_ = ClockUs(CLOCK_MONOTONIC);
    beginCpuUs_ = ClockUs(CLOCK_PROCESS_CPUTIME_ID);
}

void FrameTimes::AppletReturned(uint64_t) { appletEndUs_ = ClockUs(CLOCK_MONOTONIC); }

void FrameTimes::FrameEnds(uint64_t frame) {
    // Both clocks are read before the line is formatted, so printing does not count towards this
    // frame.
    const int64_t endUs = ClockUs(CLOCK_MONOTONIC);
    const int64_t endCpuUs = ClockUs(CLOCK_PROCESS_CPUTIME_ID);
    std::fprintf(file_, "%llu %lld %lld %lld %lld %lld\n", static_cast<unsigned long long>(frame),
                 static_cast<long long>(beginUs_), static_cast<long long>(endUs),
                 static_cast<long long>(beginCpuUs_), static_cast<long long>(endCpuUs),
                 static_cast<long long>(appletEndUs_));
}

bool FrameTimes::Close(std::string* error) {
    const bool ok = !std::ferror(file_) && std::fclose(file_) == 0;
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
    if (!ok) *error = "--frame-times: writing " + path_ + " failed";
    return ok;
}

}  // namespace hsim
