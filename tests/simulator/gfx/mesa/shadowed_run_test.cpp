// The game run headless with the GL shadow on draws the frames it draws
// without it: the layer only watches (the tests' runs also check every call,
// so the checks sit on top of it here).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The frame lines hsim's --record writes for a run, or empty.
std::string RecordedFrames(const std::vector<std::string>& extra, const std::string& path) {
    std::vector<std::string> args = {HSIM, "--headless", "--frames", "600", "--seed", "10", "--quiet", "--record", path};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, HSIM, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ShadowedRun, DrawsTheFramesOfARunWithoutTheShadow) {
    const std::string folder = testing::TempDir();
    const std::string plain = RecordedFrames({}, folder + "plain-run.txt");
    const std::string shadowed = RecordedFrames({"--gl-shadow"}, folder + "shadowed-run.txt");
    ASSERT_FALSE(plain.empty());
    // 600 frames, each with its hash.
    EXPECT_GE(std::count(plain.begin(), plain.end(), '\n'), 600);
    EXPECT_EQ(shadowed, plain);
}

}  // namespace
