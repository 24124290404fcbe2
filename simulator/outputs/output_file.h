// What every output file of a run goes through: a probe before the applet
// is loaded, so a path that cannot be written fails the run at once, and a
// write to a temporary file beside the target that is renamed over it only
// when whole, so a failed write leaves no half file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace hsim {

// Whether `path` can be written: an existing file opened for writing (not
// truncated), or a file made and removed again in its folder. False with
// `error` set to "cannot write PATH: reason".
bool ProbeOutputFile(const std::string& path, std::string* error);
// Whether files can be made in `dir` (made if missing).
bool ProbeOutputFolder(const std::string& dir, std::string* error);

// The temporary file `path` is written to before it is renamed.
std::string TemporaryBeside(const std::string& path);

// Writes `path` by `write` into its temporary file, then renames it over
// `path`. When `write` returns false (with `error` set) or the file cannot
// be made, written whole or renamed, nothing is left but what was there
// before. False with `error` set to "cannot write PATH: reason".
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
                         std::string* error);

}  // namespace hsim
