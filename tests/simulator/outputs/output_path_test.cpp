// Every output of a whole hsim run, pointed at each kind of path there is:
// a symlink has its target replaced and stays a link, a FIFO read by
// another process gets the bytes and stays a FIFO, a device that is full
// stays a device and the run ends with status 1 and one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

struct Output {
    const char* option;
    const char* name;  // the file's name: its ending picks the capture's format
    const char* line;  // said when it fills up
};

const Output kOutputs[] = {
    {"--screenshot", "shot.png", "--screenshot: cannot write "},
    {"--contact-sheet", "sheet.png", "--contact-sheet: cannot write "},
    {"--capture", "run.gif", "capture: "},
    {"--save-state", "run.state", "--save-state: cannot write "},
    {"--record", "run.rec", "--record: writing "},
    {"--frame-times", "times.txt", "--frame-times: writing "},
    {"--log", "run.log", "hsim: cannot write the log file "},
};

std::string OutputName(const testing::TestParamInfo<Output>& info) {
    std::string name = info.param.option + 2;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class OutputPath : public testing::TestWithParam<Output> {
protected:
    test::FinishedRun Run(const std::string& path) {
        return test::RunToEnd(HSIM, {"--headless", "--frames", "3", "--seed", "1", GetParam().option, path}, dir_, {},
                             std::chrono::seconds(20));
    }
    // Whether the folder tree holds `expected` and nothing else: nothing
    // temporary may be left.
    bool Holds(std::vector<std::string> expected) const {
        std::sort(expected.begin(), expected.end());
        return Names() == expected;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            names.push_back(entry.path().lexically_relative(dir_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::ScratchDir scratch_{"hsim-outpath"};
    const fs::path& dir_ = scratch_.path();
};

TEST_P(OutputPath, ASymlinksTargetIsReplacedAndTheLinkStays) {
    const std::string name = GetParam().name;
    fs::create_directories(dir_ / "real");
    test::WriteText((dir_ / "real" / name).string(), "old");
    fs::create_symlink(fs::path("real") / name, dir_ / name);
    const test::FinishedRun run = Run(name);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / name)));
    EXPECT_EQ(fs::read_symlink(dir_ / name), fs::path("real") / name);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / name));
    EXPECT_GT(fs::file_size(dir_ / "real" / name), 3u) << "the target was not written";
    EXPECT_TRUE(Holds({"err", name, "out", "real", "real/" + name})) << testing::PrintToString(Names());
}

TEST_P(OutputPath, AFifoGetsTheBytesAndStaysAFifo) {
    const fs::path fifo = dir_ / GetParam().name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Another process's part: read until the writer closes it.
    std::future<size_t> read = std::async(std::launch::async, [&fifo] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
        if (fd >= 0) close(fd);
        return total;
    });
    const test::FinishedRun run = Run(fifo.string());
    if (run.status != 0) {
        // The reader is left waiting for a writer: one is given it.
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(read.get(), 3u);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(Holds({"err", GetParam().name, "out"})) << testing::PrintToString(Names());
}

// A link to /dev/full names it with the ending the output needs.
TEST_P(OutputPath, AFullDeviceStaysADeviceAndTheFailureIsSaid) {
    const std::string name = GetParam().name;
    fs::create_symlink("/dev/full", dir_ / name);
    const test::FinishedRun run = Run(name);
    EXPECT_EQ(run.status, 1) << run.err;
    const size_t at = run.err.find(GetParam().line);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(GetParam().line, at + 1), std::string::npos) << "said more than once:\n" << run.err;
    struct stat full{};
    ASSERT_EQ(stat("/dev/full", &full), 0);
    EXPECT_TRUE(S_ISCHR(full.st_mode));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / name)));
    EXPECT_TRUE(Holds({"err", name, "out"})) << testing::PrintToString(Names());
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputPath, testing::ValuesIn(kOutputs), OutputName);

}  // namespace
}  // namespace hsim
