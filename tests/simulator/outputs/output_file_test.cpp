// The probe every output gets before the applet is loaded, and the write
// through a temporary file that leaves either the whole file or what was
// there before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/image.h"
#include "common/output_guard.h"
#include "outputs/frame_times.h"
#include "outputs/gif_encoder.h"
#include "outputs/output_file.h"
#include "outputs/png_file.h"
#include "support/scratch_dir.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;
using test::ReadText;

class OutputFileTest : public ::testing::Test {
protected:
    std::string In(const std::string& name) const { return (dir_ / name).string(); }
    // The names in the folder, sorted: what a failed write must not add to.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::ScratchDir scratch_{"hsim-output"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(OutputFileTest, ProbesSayWhichPathsCannotBeWrittenAndLeaveNothing) {
    test::WriteText(In("old.txt"), "kept");
    fs::create_directories(In("folder"));
    struct Case {
        std::string path;
        const char* error;  // nullptr: writable
    };
    const Case cases[] = {
        {In("old.txt"), nullptr},
        {In("new.png"), nullptr},
        {"/dev/full", nullptr},  // writable until it is full
        {In("folder"), "it is a folder"},
        {In("missing/new.png"), "there is no folder "},
        {"/proc/hsim-probe.gif", "cannot write /proc/hsim-probe.gif: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(ProbeOutputFile(c.path, &error), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "old.txt"}));
    EXPECT_EQ(ReadText(In("old.txt")), "kept") << "a probe never truncates";
}

TEST_F(OutputFileTest, AFolderProbeMakesTheFolderOrSaysWhyNot) {
    std::string error;
    EXPECT_TRUE(ProbeOutputFolder(In("frames/deep"), &error)) << error;
    EXPECT_TRUE(fs::is_directory(In("frames/deep")));
    EXPECT_TRUE(fs::is_empty(In("frames/deep")));
    test::WriteText(In("file"), "");
    EXPECT_FALSE(ProbeOutputFolder(In("file"), &error));
    EXPECT_FALSE(ProbeOutputFolder("/proc/hsim-frames", &error));
    EXPECT_NE(error.find("cannot write /proc/hsim-frames: "), std::string::npos) << error;
}

TEST_F(OutputFileTest, AFailedWriteLeavesWhatWasThereAndNoTemporaryFile) {
    test::WriteText(In("shot.png"), "old picture");
    auto halfThenFail = [](std::FILE* file, std::string* reason) {
        std::fputs("half a pic", file);
        *reason = "the disk filled up";
        return false;
    };
    std::string error;
    EXPECT_FALSE(WriteOutputFile(In("shot.png"), halfThenFail, &error));
    EXPECT_EQ(error, "cannot write " + In("shot.png") + ": the disk filled up");
    EXPECT_FALSE(WriteOutputFile(In("new.png"), halfThenFail, &error));
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(ReadText(In("shot.png")), "old picture");

    auto whole = [](std::FILE* file, std::string*) { return std::fputs("new picture", file) >= 0; };
    EXPECT_TRUE(WriteOutputFile(In("shot.png"), whole, &error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(ReadText(In("shot.png")), "new picture");
}

// However the link names its target (from its own folder, absolutely,
// through another link, or a file not there yet), the target is replaced in
// its folder and every link stays as it was.
TEST_F(OutputFileTest, ALinksTargetIsReplacedInItsFolderAndTheLinkStays) {
    fs::create_directories(In("real"));
    test::WriteText(In("real/a.png"), "old");
    struct Case {
        const char* link;
        fs::path to;
        const char* target;
    };
    const Case cases[] = {
        {"relative.png", "real/a.png", "real/a.png"},
        {"absolute.png", In("real/b.png"), "real/b.png"},
        {"chain.png", "relative.png", "real/a.png"},
        {"dangling.png", "real/new.png", "real/new.png"},
    };
    auto whole = [](std::FILE* file, std::string*) { return std::fputs("new picture", file) >= 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.to, In(c.link));
        std::string error;
        EXPECT_TRUE(WriteOutputFile(In(c.link), whole, &error)) << error;
        EXPECT_EQ(fs::read_symlink(In(c.link)), c.to);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(In(c.target))));
        EXPECT_EQ(ReadText(In(c.target)), "new picture");
    }
    std::vector<std::string> inReal;
    for (const auto& entry : fs::directory_iterator(In("real"))) inReal.push_back(entry.path().filename().string());
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, (std::vector<std::string>{"a.png", "b.png", "new.png"})) << "a temporary file was left";
}

TEST_F(OutputFileTest, APngThatCannotTakeItsPlaceLeavesNothingBeside) {
    fs::create_directories(In("taken"));
    test::WriteText(In("taken/inside"), "");
    RgbImage image(4, 4);
    std::string error;
    EXPECT_FALSE(WritePng(In("taken"), image.View(), &error));
    EXPECT_NE(error.find("cannot write " + In("taken") + ": "), std::string::npos) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

// The frame times replace an earlier file only when closed, whole; an
// abandoned one leaves it as it was.
TEST_F(OutputFileTest, FrameTimesReplaceTheFileOnlyWhenClosed) {
    test::WriteText(In("times.txt"), "old");
    std::string error;
    {
        const std::unique_ptr<FrameTimes> abandoned = FrameTimes::Open(In("times.txt"), &error);
        ASSERT_TRUE(abandoned) << error;
        abandoned->FrameEnds(1);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"times.txt"});
    EXPECT_EQ(ReadText(In("times.txt")), "old");
    const std::unique_ptr<FrameTimes> times = FrameTimes::Open(In("times.txt"), &error);
    ASSERT_TRUE(times) << error;
    times->FrameEnds(1);
    EXPECT_EQ(ReadText(In("times.txt")), "old") << "replaced before it was whole";
    ASSERT_TRUE(times->Close(&error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"times.txt"});
    EXPECT_TRUE(ReadText(In("times.txt")).starts_with("# frame ")) << ReadText(In("times.txt"));
}

TEST_F(OutputFileTest, AGifAppearsOnlyWhenClosed) {
    const RgbImage frame(2, 2);
    std::string error;
    {
        // The encoder goes out of scope at the end of this block without Close, so its destructor
        // has to discard what Add has written.
        auto abandoned = GifEncoder::Create(In("a.gif"), 2, 2, &error);
        ASSERT_TRUE(abandoned) << error;
        ASSERT_TRUE(abandoned->Add(frame, 3, &error)) << error;
    }
    EXPECT_TRUE(Names().empty()) << "an unclosed GIF leaves nothing";
    auto closed = GifEncoder::Create(In("b.gif"), 2, 2, &error);
    ASSERT_TRUE(closed) << error;
    ASSERT_TRUE(closed->Add(frame, 3, &error)) << error;
    // Only the final name is checked, because a temporary file may well exist while the encoder is
    // open.
    EXPECT_FALSE(fs::exists(In("b.gif"))) << "not before it is whole";
    ASSERT_TRUE(closed->Close(&error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"b.gif"});
    // The first six bytes of a GIF are its signature and version; 89a is the version that has
    // per-frame delays and transparency.
    EXPECT_EQ(ReadText(In("b.gif")).substr(0, 6), "GIF89a");
}

// The log and the recording's journal: at their place from the start, read
// there as they are written, and never written into the file they replace
// (here one with a second link, which must keep its bytes).
TEST_F(OutputFileTest, ALiveOutputReplacesTheFileAtOnceAndIsReadWhereItIs) {
    test::WriteText(In("old.txt"), "old");
    fs::create_hard_link(In("old.txt"), In("run.txt"));
    LiveOutput live;
    std::string reason;
    ASSERT_TRUE(live.Open(In("run.txt"), &reason)) << reason;
    EXPECT_EQ(ReadText(In("run.txt")), "") << "not replaced at once";
    std::fputs("first\n", live.File());
    std::fflush(live.File());
    EXPECT_EQ(ReadText(In("run.txt")), "first\n");
    ASSERT_TRUE(live.Restart(&reason)) << reason;
    std::fputs("again\n", live.File());
    ASSERT_TRUE(live.Close(&reason)) << reason;
    EXPECT_EQ(ReadText(In("run.txt")), "again\n");
    EXPECT_EQ(ReadText(In("old.txt")), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.txt", "run.txt"}));
}

// Another file put on an output's descriptor under hsim (an applet's dup2)
// is found when the output is finished; a descriptor that got a standard
// number (an applet closed it) is moved above them, /dev/null taking it.
TEST_F(OutputFileTest, AnOutputsDescriptorIsCheckedAndKeptAboveTheStandardOnes) {
    LiveOutput live;
    std::string reason;
    ASSERT_TRUE(live.Open(In("run.log"), &reason)) << reason;
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    ASSERT_GE(dup2(null, fileno(live.File())), 0);
    close(null);
    std::string error;
    EXPECT_FALSE(live.Close(&error));
    EXPECT_NE(error.find("run.log: its descriptor was replaced under hsim"), std::string::npos) << error;

    const int kept = dup(0);
    ASSERT_GE(kept, 0);
    close(0);
    OutputTarget output;
    const int fd = OpenOutput(In("shot.png"), &output, &reason);
    EXPECT_GT(fd, 2);
    struct stat standard{}, devNull{};
    EXPECT_EQ(fstat(0, &standard), 0);
    ASSERT_EQ(stat("/dev/null", &devNull), 0);
    EXPECT_EQ(standard.st_rdev, devNull.st_rdev) << "fd 0 is not /dev/null";
    EXPECT_TRUE(StillOutput(output, fd, &reason)) << reason;
    close(fd);
    FinishOutput(output, false, &reason);
    dup2(kept, 0);
    close(kept);
}

volatile sig_atomic_t gRaised = 0;
void CountRaised(int) { gRaised = gRaised + 1; }

// hsim's own write past its pipe's reader or the file size limit is an error
// its writer reports, the signal it raised taken; the same signal raised
// after (by the applet) still reaches the process.
TEST_F(OutputFileTest, AWriteThatWouldRaiseASignalFailsInsteadAndTheSignalStaysTheApplets) {
    struct Case {
        int signal;
        int error;
        // A write the kernel answers with `signal`: -1 from write(), or a
        // setup failure (not -1).
        std::function<ssize_t(const std::string& dir)> write;
    };
    const Case cases[] = {
        {SIGPIPE, EPIPE,
         [](const std::string&) -> ssize_t {
             int fds[2];
             if (pipe(fds) != 0) return 0;
             close(fds[0]);
             const ssize_t n = write(fds[1], "x", 1);
             close(fds[1]);
             return n;
         }},
        {SIGXFSZ, EFBIG,
         [](const std::string& dir) -> ssize_t {
             rlimit before{};
             getrlimit(RLIMIT_FSIZE, &before);
             const rlimit small{16, before.rlim_max};
             setrlimit(RLIMIT_FSIZE, &small);
             const int fd = open((dir + "/big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             const std::string bytes(64, 'x');
             const ssize_t n = fd < 0 ? 0 : write(fd, bytes.data(), 16) == 16 ? write(fd, bytes.data(), 48) : 0;
             const int error = errno;
             if (fd >= 0) close(fd);
             setrlimit(RLIMIT_FSIZE, &before);
             errno = error;
             return n;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        struct sigaction count{}, before{};
        count.sa_handler = CountRaised;
        ASSERT_EQ(sigaction(c.signal, &count, &before), 0);
        gRaised = 0;
        {
            const WriteSignalsHeld held;
            EXPECT_EQ(c.write(dir_.string()), -1);
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(gRaised, 0) << "the write's own signal was let through";
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_FALSE(sigismember(&mask, c.signal)) << "still held";
        raise(c.signal);
        EXPECT_EQ(gRaised, 1) << "a signal raised after is held back";
        sigaction(c.signal, &before, nullptr);
    }
}

}  // namespace
}  // namespace hsim
