/*
 * Turns inotify events on a folder into a yes or no for one file name: Start sets the watch on a
 * non-blocking descriptor, and Changed drains what has queued since.
 */
#include "loop/module_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace hsim {

std::unique_ptr<ModuleWatch> ModuleWatch::Start(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        *error = "--watch: cannot watch " + folder.string() + ": " + std::strerror(errno);
        // Closed only after the message is built, since close may overwrite errno.
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return std::unique_ptr<ModuleWatch>(new ModuleWatch(fd, file.filename().string()));
}

ModuleWatch::~ModuleWatch() { close(fd_); }

bool ModuleWatch::Changed() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the queue is empty, when the non-blocking read gives -1 and ends the loop.
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name) changed = true;
            // Records vary in length: len counts the name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

}  // namespace hsim
