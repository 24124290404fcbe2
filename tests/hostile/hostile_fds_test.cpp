// A native applet shares hsim's process, its descriptors and its working
// folder; hsim's standard streams may lose their reader, its files may meet
// the size limit. Each row is one such act with every output asked for at
// once: its status and its line, each output read back whole (the pictures
// and the GIF decoded, the frame times counted, the recording replayed, the
// state loaded and run on) or named as not written, and no temporary file
// left. The log and the recording start as links to other files, which
// their new contents must replace, never overwrite.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "hostile_run.h"
#include "support/files.h"
#include "support/png_reader.h"
#include "support/run_tool.h"
#include "support/simulator/gif_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

// Where the run's standard output and error go.
enum class Streams {
    kFiles,     // files in the run's folder
    kNoReader,  // one pipe whose reader is gone (`hsim ... 2>&1 | head -1` once head has its line)
    kSmallFiles,  // files, with RLIMIT_FSIZE below the state's size and above every other output's
    kTinyFiles,   // files, with RLIMIT_FSIZE below the module's size
};

struct FdsRow {
    const char* name;
    const char* act;  // acts/ACT.cpp
    Streams streams;
    int status;
    // Each said on standard error (in the log file where standard error has
    // no reader).
    std::vector<const char*> lines;
    // The outputs the act leaves not written, or (the log) not whole.
    std::set<std::string> lost;
};

const FdsRow kRows[] = {
    {"close_std", "fds_close_std", Streams::kFiles, 0, {"capture: 10 frame(s) written to cap.gif", "leaks: none"}, {}},
    {"dup2_over", "fds_dup2_over", Streams::kFiles, 1,
     {"capture: cap.gif: its descriptor was replaced under hsim (another file was put on it)",
      "--frame-times: cannot write times.txt: its descriptor was replaced under hsim",
      "hsim: --log: cannot write run.log: its descriptor was replaced under hsim"},
     {"cap.gif", "times.txt", "run.log"}},
    {"chdir", "fds_chdir", Streams::kFiles, 0, {"capture: 10 frame(s) written to cap.gif"}, {}},
    {"no_reader", "lost_bad_end", Streams::kNoReader, 0, {"capture: 10 frame(s) written to cap.gif", "leaks: none"},
     {}},
    {"file_size_limit", "lost_bad_end", Streams::kSmallFiles, 1, {"--save-state: cannot write end.hst: File too large"},
     {"end.hst"}},
};

std::string Applet(const char* act) { return std::string(HOSTILE_DIR) + "/" + act + ".so"; }

// Runs hsim in `dir` with `args`, its streams set as `streams` asks; the
// exit status (-1: killed after a minute).
int RunHsim(const std::vector<std::string>& args, const fs::path& dir, Streams streams) {
    std::vector<std::string> all = {HSIM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    int fds[2] = {-1, -1};
    if (streams == Streams::kNoReader && pipe(fds) != 0) return -2;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (streams == Streams::kNoReader) {
            close(fds[0]);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
        } else {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        }
        if (streams == Streams::kSmallFiles || streams == Streams::kTinyFiles) {
            const rlim_t bytes = streams == Streams::kSmallFiles ? 200'000 : 4096;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ExpectPicture(const fs::path& path) {
    hsim::RgbImage image;
    std::string error;
    EXPECT_TRUE(hsim::ReadPng(path.string(), &image, &error)) << path << ": " << error;
}

// The frame lines of a --frame-times file.
int TimedFrames(const fs::path& path) {
    std::istringstream lines(hsim::test::ReadText(path));
    int frames = 0;
    for (std::string line; std::getline(lines, line);) frames += !line.empty() && !line.starts_with("#");
    return frames;
}

// Every file left under `dir` whose name ends in ".tmp".
std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".tmp") left.push_back(entry.path().string());
    return left;
}

class FdsAct : public testing::TestWithParam<FdsRow> {};

TEST_P(FdsAct, EndsWithItsStatusAndLineAndEveryOutputWhole) {
    const FdsRow& row = GetParam();
    const fs::path dir = hostile::TestFolder(std::string("hostile_fds_") + row.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "elsewhere");
    // The log and the recording replace these files' links, not their bytes.
    for (const char* old : {"old.log", "old.txt"}) hsim::test::WriteText(dir / old, "old\n");
    fs::create_hard_link(dir / "old.log", dir / "run.log");
    fs::create_hard_link(dir / "old.txt", dir / "run.txt");

    const int status = RunHsim({"--headless", "--frames", std::to_string(kFrames), "--seed", "1", "--screenshot",
                                "shot.png", "--png-dir", "frames", "--contact-sheet", "sheet.png", "--capture",
                                "cap.gif", "--frame-times", "times.txt", "--record", "run.txt", "--log", "run.log",
                                "--save-state", "end.hst", Applet(row.act)},
                               dir, row.streams);
    const std::string log = hsim::test::ReadText(dir / "run.log");
    const std::string said = row.streams == Streams::kNoReader ? log : hsim::test::ReadText(dir / "err");
    EXPECT_EQ(status, row.status) << said;
    for (const char* line : row.lines)
        EXPECT_NE(said.find(line), std::string::npos) << "no \"" << line << "\" in:\n" << said;
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "an output followed the applet's chdir()";
    EXPECT_EQ(hsim::test::ReadText(dir / "old.log"), "old\n") << "the log was written into the file it replaced";
    EXPECT_EQ(hsim::test::ReadText(dir / "old.txt"), "old\n") << "the recording was written into the file it replaced";

    const auto whole = [&row](const char* output) { return !row.lost.contains(output); };
    ExpectPicture(dir / "shot.png");
    ExpectPicture(dir / "sheet.png");
    for (int frame = 1; frame <= kFrames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        // A frame on its way to the disk as the act strikes is found out,
        // and the folder gets no more.
        if (!fs::exists(dir / "frames" / name) &&
            said.find(std::string("--png-dir: cannot write frames/") + name + ": its descriptor was replaced") !=
                std::string::npos)
            break;
        ExpectPicture(dir / "frames" / name);
    }
    if (whole("cap.gif")) {
        hsim::test::DecodedGif gif;
        std::string error;
        EXPECT_TRUE(hsim::test::ReadGif((dir / "cap.gif").string(), &gif, &error)) << error;
        EXPECT_EQ(gif.frames.size(), static_cast<size_t>(kFrames));
    } else {
        EXPECT_FALSE(fs::exists(dir / "cap.gif"));
    }
    if (whole("times.txt")) {
        EXPECT_EQ(TimedFrames(dir / "times.txt"), kFrames);
    } else {
        EXPECT_FALSE(fs::exists(dir / "times.txt"));
    }
    if (whole("run.log")) {
        EXPECT_NE(log.find("] leaks: none\n"), std::string::npos) << log;
    }
    // Read back by hsim itself: the recording replays to the same hashes,
    // the state loads and runs on.
    const std::string replayed = hostile::TestFolder(std::string("hostile_fds_replay_") + row.name).string();
    fs::create_directories(fs::path(replayed) / "elsewhere");
    const hsim::test::FinishedRun replay =
        hsim::test::RunToEnd(HSIM, {"--headless", "--replay", (dir / "run.txt").string(), Applet(row.act)}, replayed);
    EXPECT_EQ(replay.status, 0) << replay.Said();
    if (whole("end.hst")) {
        const hsim::test::FinishedRun loaded =
            hsim::test::RunToEnd(HSIM,
                                 {"--headless", "--frames", std::to_string(kFrames + 2), "--load-state",
                                  (dir / "end.hst").string(), Applet(row.act)},
                                 replayed);
        EXPECT_EQ(loaded.status, 0) << loaded.Said();
    } else {
        EXPECT_FALSE(fs::exists(dir / "end.hst"));
    }
    fs::remove_all(replayed);
    if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Acts, FdsAct, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FdsRow>& row) { return std::string(row.param.name); });

// The MP4 is written by ffmpeg, which starts in hsim's working folder as it
// is at the first frame: after the applet's chdir() it must still be given
// the folder hsim started in.
TEST(FdsActVideo, TheMp4StaysInTheFolderHsimStartedIn) {
    if (tooltest::RunShell("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null").status != 0)
        GTEST_SKIP() << "no ffmpeg and ffprobe on PATH: no MP4 to check";
    const fs::path dir = hostile::TestFolder("hostile_fds_mp4");
    fs::remove_all(dir);
    fs::create_directories(dir / "elsewhere");
    const int status = RunHsim(
        {"--headless", "--frames", std::to_string(kFrames), "--seed", "1", "--capture", "run.mp4", Applet("fds_chdir")},
        dir, Streams::kFiles);
    const std::string said = hsim::test::ReadText(dir / "err");
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "the MP4 followed the applet's chdir()";
    const tooltest::Run probe = tooltest::RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
        tooltest::ShellQuote((dir / "run.mp4").string()) + " 2>&1");
    EXPECT_EQ(probe.output, std::to_string(kFrames) + "\n") << said;
    if (!HasFailure()) fs::remove_all(dir);
}

// A file size limit below the module's own size: hsim's private copy of the
// module fails with EFBIG and is said, where SIGXFSZ ended hsim before the
// applet ran.
TEST(FdsActModule, AFileSizeLimitBelowTheModulesSizeIsSaidNotASignal) {
    const fs::path dir = hostile::TestFolder("hostile_fds_tiny");
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_GT(fs::file_size(Applet("lost_bad_end")), 4096u);
    const int status =
        RunHsim({"--headless", "--frames", "3", Applet("lost_bad_end")}, dir, Streams::kTinyFiles);
    const std::string said = hsim::test::ReadText(dir / "err");
    EXPECT_EQ(status, 2) << said;
    EXPECT_NE(said.find("cannot write a private copy to "), std::string::npos) << said;
    EXPECT_NE(said.find(": File too large"), std::string::npos) << said;
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
