// What keeps hsim's outputs its own while a native applet shares the
// process with it: the applet may close fds 0-2, put other files on hsim's
// descriptors, change the working folder, or leave a pipe hsim writes to
// without a reader.
#pragma once

#include <csignal>
#include <string>

namespace hsim {

// At the start, before anything is opened: a closed fd 0, 1 or 2 is put on
// /dev/null (so no output takes its number), the log gets a descriptor of
// its own, and the working folder is taken for FromStartFolder.
void GuardAtStart();

// `path` as it named a file when hsim started: a relative path is made
// absolute from the folder taken by GuardAtStart, so an applet's chdir()
// cannot send an output elsewhere. Unchanged before then, or when the
// folder could not be read.
std::string FromStartFolder(const std::string& path);

// `fd`, or a copy of it above 2 when it got a standard number (the applet
// closed that one): what a library or stdout writes there would land inside
// the output. The number goes to /dev/null instead. -1 stays -1.
int AboveStandard(int fd);

// Holds SIGPIPE and SIGXFSZ on this thread while hsim writes one of its own
// files or streams: a write to a pipe without a reader fails with EPIPE, a
// write past RLIMIT_FSIZE with EFBIG, and the writer says so, where the
// signal would have ended hsim. A signal the write raised is taken before
// they are let through again, so the applet's own still reach it.
class WriteSignalsHeld {
public:
    WriteSignalsHeld();
    ~WriteSignalsHeld();
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

private:
    sigset_t before_;
    bool held_;  // false: both were held already (an outer holder takes them)
};

}  // namespace hsim
