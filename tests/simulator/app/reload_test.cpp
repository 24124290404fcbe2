// Restart and reload in whole runs of hsim: a module file rebuilt while
// hsim runs never harms the copy that runs; --restart-on-stop starts the
// applet anew, leaving no leak and no stray GL call; --watch loads the
// rebuilt module and replays the session up to the frame that was shown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/png_reader.h"
#include "support/simulator/hsim_process.h"
#include "support/run_tool.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using tooltest::ShellQuote;

using test::ReadText;

// The "# module NAME, build id HEX" line a recording names its module by.
std::string ModuleLine(const std::string& recording) {
    std::smatch m;
    return std::regex_search(recording, m, std::regex("# module [^\n]*")) ? m.str() : std::string();
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class ReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("hsim-reload-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // The private copies of the module go here, where the test can look.
        fs::create_directories(dir / "tmp");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    // `module` copied to dir/FOLDER/spin.so (or `name`), with spin.bar beside
    // it: the same module file a build would write.
    fs::path Place(const fs::path& module, const std::string& folder, const std::string& name = "spin.so") {
        fs::create_directories(dir / folder);
        fs::copy_file(module, dir / folder / name, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(SPIN_SO).parent_path() / "spin.bar", dir / folder / "spin.bar",
                      fs::copy_options::overwrite_existing);
        return dir / folder / name;
    }

    // As a build puts a new module in place: written beside it, renamed over.
    static void Swap(const fs::path& with, const fs::path& module) {
        const fs::path temporary = module.string() + ".new";
        fs::copy_file(with, temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, module);
    }

    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    // hsim in the background, its private copies under dir/tmp; standard
    // error to dir/err.
    void Start(const std::vector<std::string>& args) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TMPDIR", (dir / "tmp").c_str(), 1);
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(HSIM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(HSIM, argv.data());
            _exit(127);
        }
    }
    // Its exit status, -1 when it did not end by itself within a minute.
    int Wait() {
        for (int i = 0; i < 6000; ++i) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Polls until `done` holds; false after 30 s or when hsim has ended.
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Hashed(const std::string& recording, uint64_t frame) {
        const auto hashes = test::RecordedHashes(ReadText(dir / recording));
        return !hashes.empty() && hashes.rbegin()->first >= frame;
    }
    bool Said(const std::string& part) { return ReadText(dir / "err").find(part) != std::string::npos; }

    // `hsim --headless --replay RECORDING MODULE`: its status.
    int Replay(const std::string& recording, const fs::path& module) {
        return tooltest::RunShell(ShellQuote(HSIM) + " --headless --replay " + ShellQuote((dir / recording).string()) +
                                  " " + ShellQuote(module.string()) + " >/dev/null 2>&1")
            .status;
    }

    // What is left of hsim's private copies under dir/tmp.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "tmp")) left.push_back(entry.path().string());
        return left;
    }

    fs::path dir;
    pid_t pid = -1;
};

// Without a private copy, truncating and rewriting the mapped file takes its
// pages from under the running code (SIGBUS): the run would crash.
TEST_F(ReloadTest, AModuleFileRewrittenInPlaceMidRunLeavesTheRunningCopyUnharmed) {
    const fs::path module = Place(SPIN_SO, "run");
    const fs::path script = Write("long.txt", "3 press up\n4 release up\n3000 end\n");
    Start({"--headless", "--input", script.string(), "--seed", "5", "--record", (dir / "rec.txt").string(),
           module.string()});
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec.txt", 20); })) << ReadText(dir / "err");
    // Mapped, so already gone from the disk: a killed hsim leaves nothing.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    {
        const std::string other = ReadText(DOTS_SO);
        std::ofstream rewrite(module, std::ios::binary | std::ios::trunc);  // the same file, not a new one
        rewrite << other;
    }
    ASSERT_EQ(Wait(), 0) << ReadText(dir / "err");
    EXPECT_EQ(test::RecordedHashes(ReadText(dir / "rec.txt")).size(), 2999u);
    // Every frame as the original module draws it.
    EXPECT_EQ(Replay("rec.txt", SPIN_SO), 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Each applet, stopped by the script at frame 20, starts again with the same
// seed: its first frames are the first life's, the script's later events
// reach it, and neither life leaves a leak, a stray GL call or a GL finding.
TEST_F(ReloadTest, RestartOnStopReleasesTheAppletCleanlyAndStartsItAnewWithTheSameSeed) {
    const struct {
        const char* name;
        const char* module;
    } cases[] = {{"game", TREASURE_SO}, {"spin", SPIN_SO}, {"dots", DOTS_SO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = Write("restart.txt", "5 press right\n6 release right\n20 stop\n25 press right\n"
                                                     "26 release right\n");
        const std::string rec = std::string(c.name) + ".txt";
        const tooltest::Run run = tooltest::RunShell(
            ShellQuote(HSIM) + " --headless --gl-check --restart-on-stop --frames 45 --seed 7 --input " +
            ShellQuote(script.string()) + " --record " + ShellQuote((dir / rec).string()) + " " + ShellQuote(c.module) +
            " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Count(run.output, "leaks: none"), 2) << run.output;
        EXPECT_EQ(Count(run.output, "leak:"), 0) << run.output;
        EXPECT_EQ(Count(run.output, "gl-check:"), 0) << run.output;
        EXPECT_EQ(Count(run.output, "through objects it had released"), 0) << run.output;
        EXPECT_EQ(Count(run.output, "event start (0)"), 2) << run.output;
        EXPECT_NE(run.output.find("restart: the applet starts again after frame 19, seed 7"), std::string::npos)
            << run.output;

        const std::string second = std::string(c.name) + "-2.txt";
        const auto first = test::RecordedHashes(ReadText(dir / rec)), again = test::RecordedHashes(ReadText(dir / second));
        ASSERT_EQ(first.size(), 19u);
        ASSERT_EQ(again.size(), 26u);  // frames 20 to 45 of the session: 1 to 26 of its own
        for (uint64_t frame = 1; frame <= 4; ++frame) EXPECT_EQ(again.at(frame), first.at(frame)) << frame;
        // The script's events after the stop, at the second life's frames.
        EXPECT_NE(ReadText(dir / second).find("\n6 press right\n"), std::string::npos) << ReadText(dir / second);
        EXPECT_EQ(Replay(rec, c.module), 0);
        EXPECT_EQ(Replay(second, c.module), 0);
    }
}

// spin is swapped for a build with another clear colour while it runs: the
// new module replays the frames already shown (to the hashes a run of its
// own gives) and the first frame after them, the same frame number, shows
// the new colour; each recording replays with its own module.
TEST_F(ReloadTest, WatchReloadsARebuiltModuleAndGoesOnFromTheFrameShown) {
    const fs::path module = Place(SPIN_SO, "run");
    const fs::path original = Place(SPIN_SO, "original");
    const fs::path rebuilt = Place(SPIN_RED_SO, "rebuilt");
    const fs::path script = Write("long.txt", "2 press select\n3 release select\n100000 end\n");
    Start({"--headless", "--watch", "--input", script.string(), "--seed", "3", "--record", (dir / "rec.txt").string(),
           "--png-dir", (dir / "png").string(), module.string()});
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec.txt", 10); })) << ReadText(dir / "err");
    Swap(rebuilt, module);
    ASSERT_TRUE(WaitFor([&] { return Said("replayed in"); })) << ReadText(dir / "err");
    const std::string said = ReadText(dir / "err");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("replays frames 1 to ([0-9]+)\n"))) << said;
    const uint64_t shown = std::stoull(m[1]);
    EXPECT_NE(said.find("reload: " + std::to_string(shown) + " frame(s) replayed in "), std::string::npos) << said;
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec-2.txt", shown + 5); })) << ReadText(dir / "err");
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 130) << ReadText(dir / "err");
    EXPECT_EQ(Count(ReadText(dir / "err"), "leaks: none"), 2);

    const std::string before = ReadText(dir / "rec.txt"), after = ReadText(dir / "rec-2.txt");
    const auto old = test::RecordedHashes(before), now = test::RecordedHashes(after);
    ASSERT_EQ(old.size(), shown);
    ASSERT_GT(now.size(), shown + 4);
    // The frames before the reload come again, drawn by the new code.
    for (uint64_t frame = 1; frame <= shown; ++frame) EXPECT_NE(now.at(frame), old.at(frame)) << frame;
    EXPECT_EQ(Replay("rec.txt", original), 0);
    EXPECT_EQ(Replay("rec-2.txt", rebuilt), 0);
    EXPECT_NE(ModuleLine(before), ModuleLine(after));
    EXPECT_TRUE(std::regex_match(ModuleLine(after), std::regex("# module spin\\.so, build id [0-9a-f]{40}")))
        << ModuleLine(after);

    // The pictures: each frame written once, the old colour through the
    // frame shown and the new one from the next (a corner of the background).
    auto corner = [&](uint64_t frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng((dir / "png" / name).string(), &image, &error)) << error;
        return image.rgb.empty() ? -1 : static_cast<int>(image.rgb[(image.rgb.size() / 3 - 1) * 3]);
    };
    EXPECT_LT(corner(1), 60);
    EXPECT_LT(corner(shown), 60);
    EXPECT_GT(corner(shown + 1), 100);
}

// A file that is no module, then a module whose applet cannot be created:
// each is said in one line and the running session goes on as it was; the
// watch goes on, and a good build is loaded after them.
TEST_F(ReloadTest, ARebuiltModuleThatCannotLoadOrStartLeavesTheSessionRunning) {
    const fs::path module = Place(SPIN_SO, "run");
    const fs::path rebuilt = Place(SPIN_RED_SO, "rebuilt");
    const fs::path garbage = Write("garbage.so", std::string(4096, 'x'));  // long enough to be read as ELF
    const fs::path script = Write("long.txt", "2 press select\n3 release select\n100000 end\n");
    Start({"--headless", "--watch", "--input", script.string(), "--seed", "3", "--record", (dir / "rec.txt").string(),
           module.string()});
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec.txt", 10); })) << ReadText(dir / "err");
    Swap(garbage, module);
    ASSERT_TRUE(WaitFor([&] { return Said("; the running module goes on"); })) << ReadText(dir / "err");
    EXPECT_TRUE(Said("reload: cannot load module: " + module.string() + ": invalid ELF header; the running module "
                     "goes on\n"))
        << ReadText(dir / "err");
    Swap(PROBE_CREATE_FAILS, module);
    ASSERT_TRUE(WaitFor([&] { return Said("reload: the new module did not start; the running module goes on"); }))
        << ReadText(dir / "err");
    ASSERT_TRUE(WaitFor([&] { return Said("frame(s) replayed in"); })) << ReadText(dir / "err");
    const uint64_t first = test::RecordedHashes(ReadText(dir / "rec.txt")).size();
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec-2.txt", first + 5); })) << ReadText(dir / "err");
    Swap(rebuilt, module);
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec-3.txt", 1); })) << ReadText(dir / "err");
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 130) << ReadText(dir / "err");

    // The session after the failed start is the one before it, gone on.
    const auto before = test::RecordedHashes(ReadText(dir / "rec.txt")), after = test::RecordedHashes(ReadText(dir / "rec-2.txt"));
    ASSERT_GT(after.size(), before.size());
    for (const auto& [frame, hash] : before) EXPECT_EQ(after.at(frame), hash) << frame;
    EXPECT_EQ(ModuleLine(ReadText(dir / "rec.txt")), ModuleLine(ReadText(dir / "rec-2.txt")));
    EXPECT_EQ(Replay("rec-2.txt", SPIN_SO), 0);
    EXPECT_EQ(Replay("rec-3.txt", rebuilt), 0);
}

// In the window the replay is headless too, and then the run goes on in
// real time: the frames after the reload take the wall time they should.
TEST_F(ReloadTest, InTheWindowTheReplayIsUnseenAndTheRunGoesOnInRealTime) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    const fs::path module = Place(SPIN_SO, "run");
    const fs::path original = Place(SPIN_SO, "original");
    const fs::path rebuilt = Place(SPIN_RED_SO, "rebuilt");
    Start({"--watch", "--frames", "120", "--seed", "3", "--scale", "1", "--record", (dir / "rec.txt").string(),
           module.string()});
    ASSERT_TRUE(WaitFor([&] { return Hashed("rec.txt", 10); })) << ReadText(dir / "err");
    Swap(rebuilt, module);
    ASSERT_EQ(Wait(), 0) << ReadText(dir / "err");
    const std::string said = ReadText(dir / "err");
    std::smatch reload, end;
    ASSERT_TRUE(std::regex_search(said, reload, std::regex("\\[ *([0-9]+) ms # *([0-9]+)\\] reload: [0-9]+ frame\\(s\\) "
                                                           "replayed in")))
        << said;
    ASSERT_TRUE(std::regex_search(said, end, std::regex("\\[ *([0-9]+) ms # *120\\] run ends after frame 120"))) << said;
    const uint64_t shown = std::stoull(reload[2]);
    ASSERT_LT(shown, 110u) << said;
    // 33 ms a frame on the wall clock, not virtual time's jump.
    const int64_t ms = std::stoll(end[1]) - std::stoll(reload[1]);
    EXPECT_GE(ms, static_cast<int64_t>((120 - shown - 1) * 33)) << said;
    EXPECT_EQ(test::RecordedHashes(ReadText(dir / "rec.txt")).size(), shown);
    EXPECT_EQ(test::RecordedHashes(ReadText(dir / "rec-2.txt")).size(), 120u);
    EXPECT_EQ(Replay("rec.txt", original), 0);
    EXPECT_EQ(Replay("rec-2.txt", rebuilt), 0);
}

// A module whose folder cannot be watched stops hsim before anything runs.
TEST_F(ReloadTest, AFolderThatCannotBeWatchedIsOneLineAndStatus2) {
    const fs::path missing = dir / "none" / "spin.so";
    const tooltest::Run run = tooltest::RunShell(ShellQuote(HSIM) + " --headless --frames 1 --watch " +
                                                 ShellQuote(missing.string()) + " 2>&1");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "hsim: --watch: cannot watch " + (dir / "none").string() + ": No such file or directory\n");
}

}  // namespace
}  // namespace hsim
