#include "outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/output_guard.h"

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

// `path` with the symlinks it names followed, each relative one from the
// folder of its link; as it is after too many (a loop), for the open to say.
std::string Followed(const std::string& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) return p.string();
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return path;
}

}  // namespace

bool ProbeOutputFile(const std::string& given, std::string* error) {
    const std::string& path = given;
    const std::string at = FromStartFolder(given);
    std::error_code ec;
    const fs::file_status status = fs::status(at, ec);
    if (fs::is_directory(status)) return Fail(path, "it is a folder", error);
    if (fs::is_fifo(status))
        return access(at.c_str(), W_OK) == 0 || Fail(path, std::strerror(errno), error);
    if (fs::exists(status)) {
        // Opened as it is: a device such as /dev/full stays itself.
        const int fd = open(at.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return Fail(path, std::strerror(errno), error);
        close(fd);
        // The temporary file beside it must be possible too, for a regular
        // file is replaced through one.
        if (!fs::is_regular_file(status)) return true;
    }
    fs::path dir = fs::path(Followed(at)).parent_path();
    if (dir.empty()) dir = ".";
    if (!fs::is_directory(dir, ec)) {
        // Named as it was given.
        fs::path shown = fs::path(Followed(path)).parent_path();
        return Fail(path, "there is no folder " + (shown.empty() ? std::string(".") : shown.string()), error);
    }
    return ProbeByMaking(path, dir, error);
}

bool ProbeOutputFolder(const std::string& dir, std::string* error) {
    const std::string at = FromStartFolder(dir);
    std::error_code ec;
    fs::create_directories(at, ec);
    if (ec) return Fail(dir, ec.message(), error);
    if (!fs::is_directory(at, ec)) return Fail(dir, "it is not a folder", error);
    return ProbeByMaking(dir, at, error);
}

namespace {

// `fd` kept above 0-2, with the file it opened noted in `output`.
int Opened(int fd, OutputTarget* output, std::string* reason) {
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    fd = AboveStandard(fd);
    struct stat opened{};
    if (fstat(fd, &opened) == 0) {
        output->device = opened.st_dev;
        output->inode = opened.st_ino;
    }
    return fd;
}

}  // namespace

bool StillOutput(const OutputTarget& output, int fd, std::string* reason) {
    struct stat now{};
    if (fstat(fd, &now) == 0 && now.st_dev == output.device && now.st_ino == output.inode) return true;
    *reason = "its descriptor was replaced under hsim (another file was put on it)";
    return false;
}

int OpenOutput(const std::string& path, OutputTarget* output, std::string* reason) {
    output->target = Followed(FromStartFolder(path));
    std::error_code ec;
    const fs::file_status status = fs::status(output->target, ec);
    output->inPlace = fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    if (output->inPlace) {
        output->written = output->target;
        return Opened(open(output->written.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), output, reason);
    }
    // Beside the target, so the rename stays on its file system.
    output->written = output->target + ".tmp";
    return Opened(open(output->written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), output, reason);
}

bool FinishOutput(const OutputTarget& output, bool whole, std::string* reason) {
    if (output.inPlace) return whole;
    if (whole && std::rename(output.written.c_str(), output.target.c_str()) == 0) return true;
    if (whole) *reason = std::strerror(errno);
    unlink(output.written.c_str());
    return false;
}

bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
                     std::string* error) {
    OutputTarget output;
    std::string reason;
    const int fd = OpenOutput(path, &output, &reason);
    if (fd < 0) return Fail(path, reason, error);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
        FinishOutput(output, false, &reason);
        return Fail(path, reason, error);
    }
    const WriteSignalsHeld held;
    const bool written = write(file, &reason);
    if (written && std::fflush(file) != 0) reason = std::strerror(errno);
    if (reason.empty() && std::ferror(file)) reason = std::strerror(errno);
    bool whole = written && reason.empty() && !std::ferror(file);
    if (whole && !StillOutput(output, fileno(file), &reason)) whole = false;
    if (std::fclose(file) != 0 && whole) {
        reason = std::strerror(errno);
        whole = false;
    }
    if (!whole && reason.empty()) reason = "write error";
    return FinishOutput(output, whole, &reason) || Fail(path, reason, error);
}

LiveOutput::~LiveOutput() {
    std::string ignored;
    Close(&ignored);
}

bool LiveOutput::Open(const std::string& path, std::string* reason) {
    path_ = path;
    const int fd = OpenOutput(path, &output_, reason);
    if (fd < 0) return false;
    file_ = fdopen(fd, "w");
    if (!file_) {
        *reason = std::strerror(errno);
        close(fd);
        FinishOutput(output_, false, reason);
        return false;
    }
    // In its place at once, empty: what it held before is kept whole by
    // whoever still has it, and the file is read as it is written.
    if (!FinishOutput(output_, true, reason)) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    output_.written = output_.target;
    return true;
}

bool LiveOutput::Restart(std::string* error) {
    if (!file_ || output_.inPlace) return false;
    LiveOutput fresh;
    if (!fresh.Open(path_, error)) return false;
    std::string ignored;
    Close(&ignored);
    output_ = fresh.output_;
    std::swap(file_, fresh.file_);
    return true;
}

bool LiveOutput::Close(std::string* error) {
    if (!file_) return true;
    std::string reason;
    {
        const WriteSignalsHeld held;
        if (std::fflush(file_) != 0 || std::ferror(file_)) reason = std::strerror(errno);
    }
    if (reason.empty()) StillOutput(output_, fileno(file_), &reason);
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
    file_ = nullptr;
    return reason.empty() || Fail(path_, reason, error);
}

}  // namespace hsim
