/*
 * Fills closed standard descriptors, resolves paths against a remembered folder and holds back
 * write signals. GuardAtStart stores that folder in a process-wide string, which FromStartFolder
 * then reads. NullOver serves both GuardAtStart and AboveStandard, while WriteSignalsHeld works
 * separately, on the calling thread's signal mask.
 */
#include "common/output_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/log.h"

namespace hsim {
namespace {

std::string& StartFolder() {
    static std::string folder;
    return folder;
}

// /dev/null on `fd` (a standard number) in place of what it was.
void NullOver(int fd) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    // A lower standard number that was closed too takes it first, and keeps it.
    if (null != fd) dup2(null, fd);
    if (null > 2) close(null);
}

}  // namespace

void GuardAtStart() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) NullOver(fd);
    Log::Get().KeepOwnStderr();
    if (char* folder = getcwd(nullptr, 0)) {
        StartFolder() = folder;
        std::free(folder);
    }
}

std::string FromStartFolder(const std::string& path) {
    if (path.empty() || path.front() == '/' || StartFolder().empty()) return path;
    return (std::filesystem::path(StartFolder()) / path).string();
}

int AboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fd;
    // Only after the copy exists: dup2 replaces what `fd` refers to, and `moved` keeps the output
    // open.
    NullOver(fd);
    return moved;
}

WriteSignalsHeld::WriteSignalsHeld() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGPIPE);
    sigaddset(&both, SIGXFSZ);
    held_ = pthread_sigmask(SIG_BLOCK, &both, &before_) == 0;
}

WriteSignalsHeld::~WriteSignalsHeld() {
    if (!held_) return;
    sigset_t pending, take;
    sigemptyset(&take);
    sigpending(&pending);
    // A signal already blocked in `before_` is left pending for the outer holder.
    for (const int signal : {SIGPIPE, SIGXFSZ})
        if (!sigismember(&before_, signal) && sigismember(&pending, signal)) sigaddset(&take, signal);
    // A zero timeout makes sigtimedwait poll instead of blocking.
    const timespec now{};
    for (const int signal : {SIGPIPE, SIGXFSZ})
        if (sigismember(&take, signal)) sigtimedwait(&take, nullptr, &now);
    // Last, because unblocking a signal that is still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace hsim
