// What every output file of a run goes through: a probe before the applet
// is loaded, so a path that cannot be written fails the run at once, and one
// rule for writing it. A regular file (or a new one) is written to a
// temporary file beside it that is renamed over it only when whole, so a
// failed write leaves no half file; a symlink is followed and its target
// replaced so, the link staying; a path that is neither (a device, a FIFO) is
// written in place, as any Unix tool writes to it, never replaced.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

namespace hsim {

// Whether `path` can be written: an existing file opened for writing (not
// truncated; a FIFO only asked, for opening it would end its reader's
// input), or a file made and removed again in its folder. False with `error`
// set to "cannot write PATH: reason".
bool ProbeOutputFile(const std::string& path, std::string* error);
// Whether files can be made in `dir` (made if missing).
bool ProbeOutputFolder(const std::string& dir, std::string* error);

// Every path here is taken from the folder hsim started in (see
// FromStartFolder), whatever the applet did to the working folder since.

// One output being written: the file its bytes go to, opened, and where
// they end up.
struct OutputTarget {
    std::string target;   // `path` with its symlinks followed
    std::string written;  // the temporary file beside `target`, or `target` itself when in place
    bool inPlace = false;
    // The file opened, so that a descriptor the applet put something else
    // on (dup2 over hsim's) is found before the output is called written.
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens the file `path`'s bytes go to: a descriptor (close-on-exec, never
// 0-2), or -1 with `reason` set to why not.
int OpenOutput(const std::string& path, OutputTarget* output, std::string* reason);
// Whether `fd` is still the file `output` opened; false with `reason` set
// when something else was put on it. Called before the descriptor is closed.
bool StillOutput(const OutputTarget& output, int fd, std::string* reason);
// Once the descriptor is closed: when `whole`, the temporary file is renamed
// over the target; when not (or the rename fails), it is removed. False when
// the output is not whole at its place, with `reason` set when the rename
// failed.
bool FinishOutput(const OutputTarget& output, bool whole, std::string* reason);

// Writes `path` by `write`, by the rule above. When `write` returns false
// (with `error` set) or the file cannot be made, written whole or renamed,
// a replaced file keeps what was there before. False with `error` set to
// "cannot write PATH: reason".
bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
                     std::string* error);

// An output written as the run goes and read at its place all along (the
// log, the recording's journal). A regular file is replaced at once by a new
// one made beside it, never truncated in place, so a link to the old one or
// a reader of it keeps it whole; the new one is then written where it is,
// and is whole at every end. A device or a FIFO is written in place.
class LiveOutput {
public:
    LiveOutput() = default;
    ~LiveOutput();
    LiveOutput(const LiveOutput&) = delete;
    LiveOutput& operator=(const LiveOutput&) = delete;

    // False with `reason` set to why not.
    bool Open(const std::string& path, std::string* reason);
    std::FILE* File() const { return file_; }
    bool InPlace() const { return output_.inPlace; }
    // Replaces what it holds by a new, empty file the same way (a regular
    // file only); false with `error` set, the old one kept.
    bool Restart(std::string* error);
    // Closes it; false with `error` set when a write failed or the
    // descriptor was not its file any more.
    bool Close(std::string* error);

private:
    std::string path_;
    OutputTarget output_;
    std::FILE* file_ = nullptr;
};

}  // namespace hsim
