/*
 * Tests ahead of time whether an output path or folder can take files, and writes a file through a
 * temporary neighbour that is renamed into place. Both probes end in the same make-and-remove
 * test, and failures go through Fail, so their messages share one form. Nothing is kept between
 * calls: a probe that passed does not promise that a later write will.
 */
#include "outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hsim {
namespace {

namespace fs = std::filesystem;

bool Fail(const std::string& path, const std::string& reason, std::string* error) {
    if (error) *error = "cannot write " + path + ": " + reason;
    return false;
}

// Makes and removes a file in `dir`: the one test that holds for every
// user, root included, and every file system (/proc refuses it).
bool ProbeByMaking(const std::string& path, const fs::path& dir, std::string* error) {
    std::string name = (dir / ".hsim-probe-XXXXXX").string();
    // mkstemp puts a unique name over the X's in place, so `name` must be writable; unlink below
    // then removes that very file.
    const int fd = mkstemp(name.data());
    if (fd < 0) return Fail(path, std::strerror(errno), error);
    close(fd);
    unlink(name.c_str());
    return true;
}

}  // namespace

bool ProbeOutputFile(const std::string& path, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return Fail(path, "it is a folder", error);
    // O_NONBLOCK keeps the open from waiting: a FIFO without a reader fails at once instead of
    // hanging the probe.
    if (fs::exists(status)) {
        // Opened as it is: a device such as /dev/full stays itself.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return Fail(path, std::strerror(errno), error);
        close(fd);
        // The temporary file beside it must be possible too, for a regular
        // file is replaced through one.
        if (!fs::is_regular_file(status)) return true;
    }
    fs::path dir = fs::path(path).parent_path();
    // A bare name such as out.png has an empty parent path, which means the current folder.
    if (dir.empty()) dir = ".";
    if (!fs::is_directory(dir, ec)) return Fail(path, "there is no folder " + dir.string(), error);
    return ProbeByMaking(path, dir, error);
}

bool ProbeOutputFolder(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Fail(dir, ec.message(), error);
    if (!fs::is_directory(dir, ec)) return Fail(dir, "it is not a folder", error);
    return ProbeByMaking(dir, dir, error);
}

std::string TemporaryBeside(const std::string& path) { return path + ".tmp"; }

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
                         std::string* error) {
    const std::string temporary = TemporaryBeside(path);
    auto fail = [&](const std::string& reason) {
        unlink(temporary.c_str());
        return Fail(path, reason, error);
    };
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return Fail(path, std::strerror(errno), error);
    std::string reason;
    const bool written = write(file, &reason);
    // A full disk may show only when the buffer is flushed. `write` must leave its reason empty on
    // success: leftover text counts as a failure even when it returned true.
    if (written && std::fflush(file) != 0) reason = std::strerror(errno);
    const bool whole = written && reason.empty() && !std::ferror(file);
    // Closed on failure too, before the unlink; an earlier reason wins over one from fclose.
    if (std::fclose(file) != 0 && whole) return fail(std::strerror(errno));
    if (!whole) return fail(reason.empty() ? "write error" : reason);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
    return true;
}

}  // namespace hsim
