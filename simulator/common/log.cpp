/*
 * Turns messages into single lines and sends each to stderr, an attached file and an in-memory
 * capture, as the flags allow. Line stamps a message with the clock and frame; Error prefixes it
 * instead and ignores muting. Both escape control characters first, then hold mutex_ while
 * writing. ToStderr, ToFile and FileFailed take no lock themselves and count on the caller holding
 * it.
 */
#include "common/log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/output_guard.h"

namespace hsim {

Log& Log::Get() {
    static Log log;
    return log;
}

void Log::SetClock(std::function<int64_t()> nowMs) {
    std::lock_guard lock(mutex_);
    nowMs_ = std::move(nowMs);
    // The calling thread becomes the only one that runs `nowMs`, so call this on the thread the
    // clock belongs to.
    clockThread_ = std::this_thread::get_id();
}

void Log::SetCapture(bool on) {
    std::lock_guard lock(mutex_);
    capture_ = on;
    if (!on) captured_.clear();
}

void Log::AttachFile(std::FILE* file, const std::string& path) {
    std::lock_guard lock(mutex_);
    file_ = file;
    filePath_ = path;
    fileFailed_ = false;
}

bool Log::DetachFile() {
    std::lock_guard lock(mutex_);
    // Flushes but does not close: the file stays its owner's. With none attached, the result still
    // tells whether the last one failed.
    if (file_ && std::fflush(file_) != 0 && !fileFailed_) FileFailed(errno);
    file_ = nullptr;
    return !fileFailed_;
}

void Log::KeepOwnStderr() {
    std::lock_guard lock(mutex_);
    // High, where an applet's loop over the low numbers does not reach;
    // below the limit, which F_DUPFD refuses.
    rlimit limit{};
    long from = 1000;
    // With a limit of 256 the search starts at 240; with 10 it would be -6, which the max below
    // raises to 3.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        from = std::min<long>(from, static_cast<long>(limit.rlim_cur) - 16);
    int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, std::max<long>(from, 3));
    if (own < 0) own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own >= 0) stderr_ = own;
}

void Log::ToStderr(std::string_view text) {
    if (stderrGone_) return;
    const WriteSignalsHeld held;
    while (!text.empty()) {
        const ssize_t n = write(stderr_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reader is gone (`hsim ... 2>&1 | head -1`): the run is not
            // its to end.
            if (errno == EPIPE) stderrGone_ = true;
            // Other errors drop the rest of this text only; later lines try again.
            return;
        }
        // write may take only part of the text, so the loop goes on with the remainder.
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void Log::ToFile(std::string_view text) {
    if (!file_ || fileFailed_) return;
    const WriteSignalsHeld held;
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    // Flushed after each write, so a full disk shows at once and not at the end.
    if (std::fflush(file_) != 0 || !written) FileFailed(errno);
}

void Log::FileFailed(int error) {
    // Set first, so the failure is reported once. The report goes straight to the outputs, since
    // Line would lock the mutex_ already held here.
    fileFailed_ = true;
    const std::string line = "hsim: cannot write the log file '" + filePath_ + "': " + std::strerror(error) +
                             "; it gets no more lines";
    if (!quiet_) ToStderr(line + "\n");
    if (capture_) captured_.push_back(line);
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; the unsigned cast stops
        // them from comparing as negative.
        if (u >= 0x20 && u != 0x7F) {
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // A backslash, an x, two digits and the terminator: 0x1B becomes \x1b.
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
    const std::string_view text = clean ? raw : std::string_view(escaped);
    std::lock_guard lock(mutex_);
    // Other threads reuse the last time read, so their stamps may lag.
    if (nowMs_ && std::this_thread::get_id() == clockThread_) lastMs_ = nowMs_();
    const long long ms = nowMs_ ? static_cast<long long>(lastMs_) : 0;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%7lld ms #%6llu] ", ms,
                  static_cast<unsigned long long>(frame_));
    const std::string line = stamp + std::string(text) + "\n";
    // Applet lines carry their own prefix, so terse mode hides them unless reporting_ is set.
    if (!quiet_ && (!terse_ || reporting_ || text.starts_with("hsim: "))) {
        // Over the status line, which then comes back below the new line.
        ToStderr((status_.empty() ? "" : "\r\x1b[K") + line + status_);
    }
    ToFile(line);
    // Captured without the stamp, unlike the file's copy.
    if (capture_) captured_.emplace_back(text);
}

void Log::Error(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    const std::string line = "hsim: " + EscapeControls(raw);
    std::lock_guard lock(mutex_);
    if (!quiet_) ToStderr((status_.empty() ? "" : "\r\x1b[K") + line + "\n" + status_);
    ToFile(line + "\n");
    if (capture_) captured_.push_back(line);
}

void Log::Status(std::string_view text) {
    std::lock_guard lock(mutex_);
    // An empty text still goes through when a status is showing, to erase it.
    if (quiet_ || (text.empty() && status_.empty())) return;
    status_ = EscapeControls(text);
    ToStderr("\r\x1b[K" + status_);
}

void Log::VPrintf(const char* format, va_list args) {
    // Longer messages are cut to 1023 characters.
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
