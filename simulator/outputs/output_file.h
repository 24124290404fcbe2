// What every output file of a run goes through: a probe before the applet
// is loaded, so a path that cannot be written fails the run at once, and one
// rule for writing it. A regular file (or a new one) is written to a
// temporary file beside it that is renamed over it only when whole, so a
// failed write leaves no half file; a symlink is followed and its target
// replaced so, the link staying; a path that is neither (a device, a FIFO) is
// written in place, as any Unix tool writes to it, never replaced.
#pragma once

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

// One output being written: the file its bytes go to, opened, and where
// they end up.
struct OutputTarget {
    std::string target;   // `path` with its symlinks followed
    std::string written;  // the temporary file beside `target`, or `target` itself when in place
    bool inPlace = false;
};

// Opens the file `path`'s bytes go to: a descriptor (close-on-exec), or -1
// with `reason` set to why not.
int OpenOutput(const std::string& path, OutputTarget* output, std::string* reason);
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

}  // namespace hsim
