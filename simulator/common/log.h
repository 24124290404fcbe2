// The simulator's one log: every line to standard error, stamped with the
// time in ms since start and the frame number, and to a log file when asked.
// Any thread may write lines (the window's, a capture's worker): each line
// is written whole.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hsim {

// `text` with each control character (and DEL) written out: "\n", "\r",
// "\t", the others as "\x1b". Other bytes, UTF-8 included, are kept.
std::string EscapeControls(std::string_view text);

class Log {
public:
    // The process-wide log (the platform's debug print is a plain C function).
    static Log& Get();

    // Also write every line to `file` (`path` names it in what is said),
    // opened by the caller, which closes it after DetachFile.
    void AttachFile(std::FILE* file, const std::string& path);
    // False when a line could not be written to the file (a full disk): the
    // first failure is said once on standard error, and the file gets no
    // more lines; the log goes on everywhere else.
    bool DetachFile();

    // Standard error from a descriptor of the log's own, far above the low
    // numbers (close-on-exec): an applet that closes fd 2, or puts another
    // file on it, takes nothing from the log. A reader that goes away (the
    // end of a pipe) ends the lines to standard error, not the run.
    void KeepOwnStderr();

    // Where the stamp comes from: the clock in ms and the current frame.
    // The clock is read on the thread that set it only (it is the run's);
    // a line from another thread carries the last time read.
    void SetClock(std::function<int64_t()> nowMs);
    void SetFrame(uint64_t frame) { frame_ = frame; }
    uint64_t Frame() const { return frame_; }

    // Keep a copy of every line in memory (tests read them back, when no
    // other thread is writing).
    void SetCapture(bool on);
    const std::vector<std::string>& Captured() const { return captured_; }

    // Silences standard error (the file and the capture still get lines).
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // --quiet: standard error gets only errors ("hsim: ..." lines) and what
    // is said once reporting is on (the end of the run).
    void SetTerse(bool terse) { terse_ = terse; }
    void SetReporting(bool reporting) { reporting_ = reporting; }
    // No line at all, anywhere, until unmuted (errors still go out): what a
    // reload replays was said once already.
    void SetMuted(bool muted) { muted_ = muted; }
    bool Muted() const { return muted_; }

    // One line: a trailing newline is dropped and every other control
    // character written out (see EscapeControls), so that no text can make
    // two lines of one or forge the stamp of another.
    void Line(std::string_view text);
    // An error in what hsim was given (an option, a file, the module): one
    // line "hsim: TEXT" without the stamp, so an editor or a CI parser can
    // jump to a leading FILE:LINE; also in the file and the capture.
    void Error(std::string_view text);
    // A line of the applet's (its debugPrint): marked "applet: " after the
    // stamp, so that it never reads as hsim's own.
    void AppletLine(std::string_view text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);

    // A status line on standard error that the next one replaces in place
    // (a terminal's progress line): log lines are written above it, and an
    // empty `text` takes it away. Never to the file or the capture.
    void Status(std::string_view text);

private:
    Log() = default;
    // With `mutex_` held.
    void FileFailed(int error);
    void ToStderr(std::string_view text);
    void ToFile(std::string_view text);
    std::mutex mutex_;  // over all below but the flags, which are atomic
    std::function<int64_t()> nowMs_;
    std::thread::id clockThread_;
    int64_t lastMs_ = 0;
    std::atomic<uint64_t> frame_ = 0;
    std::FILE* file_ = nullptr;
    int stderr_ = 2;
    bool stderrGone_ = false;  // its reader went away
    std::string filePath_;
    bool fileFailed_ = false;
    std::atomic<bool> capture_ = false;
    std::atomic<bool> quiet_ = false;
    std::atomic<bool> terse_ = false;
    std::atomic<bool> reporting_ = false;
    std::atomic<bool> muted_ = false;
    std::string status_;  // shown below the log lines; empty: none
    std::vector<std::string> captured_;
};

}  // namespace hsim
