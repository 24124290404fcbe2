// A pbuffer's swap queues the frame in Mesa and returns: a run that reads
// no frame back must still keep the queue short, or its memory grows with
// its length (hundreds of MiB in a few thousand frames).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// hsim's peak resident size in KiB over a headless run of `frames`, or -1.
long PeakKiB(int frames) {
    std::vector<std::string> args = {HSIM, "--headless", "--frames", std::to_string(frames), "--seed", "5", "--quiet"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, HSIM, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(FramesInFlight, PeakMemoryIsTheSameAfter20000FramesAsAfter2000) {
    const long shortRun = PeakKiB(2000);
    const long longRun = PeakKiB(20000);
    ASSERT_GT(shortRun, 0);
    ASSERT_GT(longRun, 0);
    EXPECT_LE(longRun, shortRun + shortRun / 10) << "2000 frames: " << shortRun << " KiB, 20000: " << longRun << " KiB";
}

}  // namespace
