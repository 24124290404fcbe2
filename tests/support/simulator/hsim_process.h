// build/hsim started as a separate process, as a user would, with its output
// in files: for the capture and window tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace hsim::test {

// A recording's "FRAME hash HEX" lines, by frame.
inline std::map<uint64_t, std::string> RecordedHashes(const std::string& recording) {
    std::map<uint64_t, std::string> hashes;
    std::istringstream lines(recording);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        uint64_t frame = 0;
        std::string action, hash;
        if (words >> frame >> action >> hash && action == "hash") hashes[frame] = hash;
    }
    return hashes;
}

// Those of the frames after `frame`.
inline std::map<uint64_t, std::string> RecordedHashesAfter(const std::string& recording, uint64_t frame) {
    std::map<uint64_t, std::string> hashes = RecordedHashes(recording);
    hashes.erase(hashes.begin(), hashes.upper_bound(frame));
    return hashes;
}

class HsimProcess {
public:
    // Starts `program` with `args` in `dir`, its standard output and error
    // going to dir/out and dir/err; `env` entries replace the inherited
    // ones of the same name.
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir,
               const std::map<std::string, std::string>& env = {}) {
        dir_ = dir;
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('=')))) envStore.push_back(entry);
        }
        for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : argStore) argv.push_back(a.data());
        for (auto& e : envStore) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        const std::string out = (dir / "out").string(), err = (dir / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
    }

    // The exit status, or -1 when it did not end by itself within
    // `timeout` (then it is killed).
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (pid_ < 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~HsimProcess() {
        if (pid_ >= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string Out() const { return ReadText(dir_ / "out"); }
    std::string Err() const { return ReadText(dir_ / "err"); }
    pid_t Pid() const { return pid_; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

// How one run of a program ended, and what it said.
struct FinishedRun {
    int status = -2;  // the exit status; -1 when killed at the limit, -2 when it did not start
    std::string out, err;
    // Standard output, then standard error.
    std::string Said() const { return out + err; }
};

// Runs `program` as HsimProcess starts it and waits for its end (at most
// `limit`).
inline FinishedRun RunToEnd(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& dir, const std::map<std::string, std::string>& env = {},
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    HsimProcess process;
    FinishedRun run;
    if (!process.Start(program, args, dir, env)) return run;
    run.status = process.Wait(limit);
    run.out = process.Out();
    run.err = process.Err();
    return run;
}

// An Xvfb server of the test's own, on a display number it picks: no window
// of another test takes the focus, and with it the keys a test holds.
class PrivateXServer {
public:
    // Starts `xvfb` with its files in `dir`; false when it gives no display.
    bool Start(const std::string& xvfb, const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        int fds[2];
        if (pipe(fds) != 0) return false;
        // No reset when the last client leaves: a server resetting refuses
        // the connection of a client that comes just then (an xdotool
        // leaving as hsim starts, say).
        const bool started = server_.Start(
            xvfb, {"-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
            dir);
        close(fds[1]);
        std::string number;
        char c;
        while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    // ":N", once started.
    const std::string& Display() const { return display_; }
    // What the server said, for a failure's message.
    std::string Err() const { return server_.Err(); }

private:
    HsimProcess server_;
    std::string display_;
};

}  // namespace hsim::test
