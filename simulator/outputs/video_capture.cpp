/*
 * Streams frames as raw RGB bytes into the standard input of a child ffmpeg, started when the
 * first frame arrives because its size goes on the command line. Each later frame must match that
 * size and is written row by row, then offered to the next sink. Finishing closes the pipe, waits
 * for the child and turns its exit status into the result. One failure flag links the steps: once
 * it is set no more bytes go to ffmpeg, while the next sink is still served.
 */
#include "outputs/video_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "common/output_guard.h"

extern char** environ;

namespace hsim {

// Tries each colon-separated folder in order and returns the first candidate that access() reports
// as executable. With "/usr/bin::/opt" and "ffmpeg" the candidates are /usr/bin/ffmpeg, ./ffmpeg
// and /opt/ffmpeg.
std::optional<std::string> FindOnPath(const std::string& program, const char* pathVariable) {
    if (!pathVariable) return std::nullopt;
    std::string_view rest = pathVariable;
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";  // an empty entry is the current folder
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

VideoCapture::VideoCapture(std::string path, std::string ffmpeg, FrameSink* next)
    : path_(std::move(path)), ffmpeg_(std::move(ffmpeg)), next_(next) {}

VideoCapture::~VideoCapture() { Finish(); }

// The pad filter rounds each side up to even: 321 becomes ceil(160.5)*2 = 322, while 320 stays
// 320. Raw video carries no header, so the size and pixel format given before "-i" are all ffmpeg
// has to split the bytes into frames.
std::vector<std::string> VideoCapture::Arguments(int width, int height, const std::string& path) {
    // The applet's frames come every 33 ms plus the frame's own time: a
    // steady 30 a second is what the eye sees. H.264 in yuv420p wants even
    // sides, hence the pad. The path is its own argument: no shell reads it.
    return {"ffmpeg",   "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-f",       "rawvideo",     "-pixel_format", "rgb24",
            "-video_size", std::to_string(width) + "x" + std::to_string(height),
            "-framerate", "30",         "-i", "pipe:0",
            "-vf",      "pad=ceil(iw/2)*2:ceil(ih/2)*2",
            "-c:v",     "libx264",      "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            path};
}

// A live video wants every index; after a failure or Finish only the next sink's answer counts.
bool VideoCapture::WantsFrame(uint64_t index) { return (!failed_ && !finished_) || (next_ && next_->WantsFrame(index)); }

bool VideoCapture::WantsFramesFrom(uint64_t index) {
    return (!failed_ && !finished_) || (next_ && next_->WantsFramesFrom(index));
}

// The flag is never reset, so a failed capture is not restarted. The child and the pipe stay as
// they are until Finish releases them.
void VideoCapture::Fail(const std::string& message) {
    Log::Get().Line("capture: " + message);
    failed_ = true;
}

bool VideoCapture::Spawn(int width, int height) {
    int fds[2];
    // Close-on-exec keeps the write end out of ffmpeg; if the child held a copy, it would never
    // see the end of its own input.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Fail(std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // hsim ignores SIGPIPE so that a dead ffmpeg is an error, not the end
    // of hsim; ffmpeg gets the default back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    // ffmpeg starts in hsim's working folder, which the applet may have moved.
    const std::vector<std::string> args = Arguments(width, height, FromStartFolder(path_));
    // These pointers refer to the strings in `args`, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&child_, ffmpeg_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Only the child may hold the read end: with a copy open here, writes after ffmpeg's death
    // would fill the pipe and block instead of failing.
    close(fds[0]);
    // posix_spawn returns the error number itself, so the message uses that value and not errno.
    // Resetting child_ keeps Finish from waiting for a process that was never started.
    if (spawned != 0) {
        close(fds[1]);
        child_ = -1;
        Fail("cannot run " + ffmpeg_ + ": " + std::strerror(spawned));
        return false;
    }
    signal(SIGPIPE, SIG_IGN);
    pipe_ = AboveStandard(fds[1]);
    struct stat opened{};
    if (fstat(pipe_, &opened) == 0) pipeInode_ = opened.st_ino;
    width_ = width;
    height_ = height;
    return true;
}

void VideoCapture::OnFrame(const Frame& frame) {
    const RgbView image = frame.image;
    if (!failed_ && !finished_) {
        // No child yet means this is the first frame. A failed Spawn sets failed_, so later frames
        // skip this whole block.
        if (child_ < 0 && !Spawn(image.width, image.height)) {
            // said by Spawn
        } else if (image.width != width_ || image.height != height_) {
            Fail("a frame of " + std::to_string(image.width) + "x" + std::to_string(image.height) + " in a " +
                 std::to_string(width_) + "x" + std::to_string(height_) + " video");
        } else {
            // Three bytes a pixel: a 640-pixel row is 1920 bytes. If write() takes only 1000 of
            // them, the loop goes on with the remaining 920.
            const size_t row = static_cast<size_t>(image.width) * 3;
            for (int y = 0; y < image.height && !failed_; ++y) {
                const uint8_t* data = image.Row(y);
                size_t done = 0;
                while (done < row) {
                    const ssize_t n = write(pipe_, data + done, row - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        Fail("ffmpeg stopped taking frames (" + std::string(std::strerror(errno)) + "); " + path_ +
                             " is not whole");
                        break;
                    }
                    done += static_cast<size_t>(n);
                }
            }
            if (!failed_) ++written_;
        }
    }
    // Asked again because this object may have wanted the frame for the video alone.
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
}

bool VideoCapture::Finish() {
    // A repeated call, such as the destructor's after an explicit Finish, returns the first
    // outcome without touching the pipe or child again.
    if (finished_) return !failed_;
    finished_ = true;
    // Something put on the pipe's descriptor took frames ffmpeg never saw.
    if (struct stat now{}; pipe_ >= 0 && !failed_ && (fstat(pipe_, &now) != 0 || now.st_ino != pipeInode_))
        Fail("its descriptor was replaced under hsim (another file was put on it); " + path_ + " is not whole");
    // Closing must come before waitpid: end of input is what lets ffmpeg complete the file and
    // exit, and waiting first would hang both processes.
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (child_ >= 0) {
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
        // The exit status is reported only when nothing failed earlier, so the log keeps the first
        // cause.
        if (!failed_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            Fail("ffmpeg failed (" +
                 (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status))) +
                 "); " + path_ + " is not whole");
    } else if (!failed_) {
        Fail("no frame was drawn; " + path_ + " not written");
    }
    if (failed_) return false;
    Log::Get().Printf("capture: %llu frame(s) written to %s", static_cast<unsigned long long>(written_),
                      path_.c_str());
    return true;
}

}  // namespace hsim
