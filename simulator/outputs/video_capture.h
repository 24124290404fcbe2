// Frames of a run piped to ffmpeg as raw RGB, which encodes them into a
// video file (H.264 in MP4).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/capture.h"

namespace hsim {

// The ffmpeg found on PATH (`pathVariable`; null: no PATH), or nothing.
std::optional<std::string> FindOnPath(const std::string& program, const char* pathVariable);

class VideoCapture final : public CaptureSink {
public:
    // `ffmpeg` is the program to run. The process starts with the first
    // frame, when the frame size is known.
    VideoCapture(std::string path, std::string ffmpeg, FrameSink* next);
    ~VideoCapture() override;

    bool WantsFrame(uint64_t index) override;
    bool WantsFramesFrom(uint64_t index) override;
    void OnFrame(const Frame& frame) override;
    bool Finish() override;

    // ffmpeg's arguments for frames of `width` x `height` into `path`.
    static std::vector<std::string> Arguments(int width, int height, const std::string& path);

private:
    bool Spawn(int width, int height);
    void Fail(const std::string& message);

    std::string path_;
    std::string ffmpeg_;
    FrameSink* next_;
    pid_t child_ = -1;
    int pipe_ = -1;
    ino_t pipeInode_ = 0;  // the pipe opened, to find another file put on its descriptor
    int width_ = 0;
    int height_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace hsim
