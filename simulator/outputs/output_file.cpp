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

bool ProbeOutputFile(const std::string& path, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return Fail(path, "it is a folder", error);
    if (fs::is_fifo(status))
        return access(path.c_str(), W_OK) == 0 || Fail(path, std::strerror(errno), error);
    if (fs::exists(status)) {
        // Opened as it is: a device such as /dev/full stays itself.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return Fail(path, std::strerror(errno), error);
        close(fd);
        // The temporary file beside it must be possible too, for a regular
        // file is replaced through one.
        if (!fs::is_regular_file(status)) return true;
    }
    fs::path dir = fs::path(Followed(path)).parent_path();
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

int OpenOutput(const std::string& path, OutputTarget* output, std::string* reason) {
    output->target = Followed(path);
    std::error_code ec;
    const fs::file_status status = fs::status(output->target, ec);
    output->inPlace = fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    if (output->inPlace) {
        output->written = output->target;
        const int fd = open(output->written.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) *reason = std::strerror(errno);
        return fd;
    }
    // Beside the target, so the rename stays on its file system.
    output->written = output->target + ".tmp";
    const int fd = open(output->written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) *reason = std::strerror(errno);
    return fd;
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
    const bool written = write(file, &reason);
    if (written && std::fflush(file) != 0) reason = std::strerror(errno);
    if (reason.empty() && std::ferror(file)) reason = std::strerror(errno);
    bool whole = written && reason.empty() && !std::ferror(file);
    if (std::fclose(file) != 0 && whole) {
        reason = std::strerror(errno);
        whole = false;
    }
    if (!whole && reason.empty()) reason = "write error";
    return FinishOutput(output, whole, &reason) || Fail(path, reason, error);
}

}  // namespace hsim
