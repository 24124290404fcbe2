/*
 * Sends log lines to standard error, a file and a list in memory, with flags choosing among them.
 * Text is trimmed and escaped before `mutex_` is taken, then written under it, so that threads
 * don't mix their lines. AppletLine, Printf and VPrintf end in Line, which adds the stamp; Error
 * writes for itself, so muting and terse mode don't hold it back. Both erase the status text on
 * standard error first and draw it again below.
 */
#include "common/log.h"

#include <algorithm>
#include <cstring>

namespace hsim {

Log& Log::Get() {
    static Log log;
    return log;
}

void Log::SetClock(std::function<int64_t()> nowMs) {
    std::lock_guard lock(mutex_);
    nowMs_ = std::move(nowMs);
    clockThread_ = std::this_thread::get_id();
}

void Log::SetCapture(bool on) {
    std::lock_guard lock(mutex_);
    capture_ = on;
    // Turning capture off also drops the lines kept so far, so read them before.
    if (!on) captured_.clear();
}

bool Log::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    // The earlier file is closed even if the new one then fails to open, which leaves no file at
    // all.
    CloseFileLocked();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        if (error) *error = "cannot open log file '" + path + "': " + std::strerror(errno);
        return false;
    }
    filePath_ = path;
    fileFailed_ = false;
    return true;
}

bool Log::CloseFile() {
    std::lock_guard lock(mutex_);
    return CloseFileLocked();
}

bool Log::CloseFileLocked() {
    // A file that has already failed is not reported a second time. With no file open, the result
    // is still that of the last one, until OpenFile resets it.
    if (file_ && std::fclose(file_) != 0 && !fileFailed_) FileFailed(errno);
    file_ = nullptr;
    return !fileFailed_;
}

// Writes its message directly, not through Line or Error: the caller holds `mutex_`, which is not
// recursive, so either would deadlock.
void Log::FileFailed(int error) {
    fileFailed_ = true;
    const std::string line = "hsim: cannot write the log file '" + filePath_ + "': " + std::strerror(error) +
                             "; it gets no more lines";
    if (!quiet_) std::fprintf(stderr, "%s\n", line.c_str());
    if (capture_) captured_.push_back(line);
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

void Log::AppletLine(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    Line("applet: " + std::string(text));
}

void Log::Line(std::string_view raw) {
    if (muted_) return;
    // Drop one trailing newline: every call is one line.
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    const bool clean = std::none_of(raw.begin(), raw.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    std::string escaped;
    if (!clean) escaped = EscapeControls(raw);
    // May point into `escaped`, which therefore has to live until the last write below.
    const std::string_view text = clean ? raw : std::string_view(escaped);
    std::lock_guard lock(mutex_);
    if (nowMs_ && std::this_thread::get_id() == clockThread_) lastMs_ = nowMs_();
    const long long ms = nowMs_ ? static_cast<long long>(lastMs_) : 0;
    char stamp[48];
    // At 1234 ms in frame 56 this gives "[   1234 ms #    56] ".
    std::snprintf(stamp, sizeof stamp, "[%7lld ms #%6llu] ", ms,
                  static_cast<unsigned long long>(frame_));
    // Applet lines begin with "applet: ", so in terse mode they can't get through by containing
    // "hsim: ".
    if (!quiet_ && (!terse_ || reporting_ || text.starts_with("hsim: "))) {
        // Over the status line, which then comes back below the new line.
        std::fprintf(stderr, "%s%s%.*s\n%s", status_.empty() ? "" : "\r\x1b[K", stamp, static_cast<int>(text.size()),
                     text.data(), status_.c_str());
    }
    if (file_ && !fileFailed_) {
        const bool written = std::fprintf(file_, "%s%.*s\n", stamp, static_cast<int>(text.size()), text.data()) >= 0;
        // Flushed line by line, so a full disk shows up here and not only at the close.
        if (std::fflush(file_) != 0 || !written) FileFailed(errno);
    }
    if (capture_) captured_.emplace_back(text);
}

void Log::Error(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    const std::string line = "hsim: " + EscapeControls(raw);
    std::lock_guard lock(mutex_);
    if (!quiet_) std::fprintf(stderr, "%s%s\n%s", status_.empty() ? "" : "\r\x1b[K", line.c_str(), status_.c_str());
    if (file_ && !fileFailed_) {
        const bool written = std::fprintf(file_, "%s\n", line.c_str()) >= 0;
        if (std::fflush(file_) != 0 || !written) FileFailed(errno);
    }
    if (capture_) captured_.push_back(line);
}

void Log::Status(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Clearing a status that isn't shown writes nothing, which keeps stray escape codes out of
    // standard error.
    if (quiet_ || (text.empty() && status_.empty())) return;
    status_ = EscapeControls(text);
    std::fprintf(stderr, "\r\x1b[K%s", status_.c_str());
    std::fflush(stderr);
}

void Log::VPrintf(const char* format, va_list args) {
    // Longer text is cut to 1023 characters; Line itself has no such limit.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    Line(buffer);
}

void Log::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

}  // namespace hsim
