// Each output of hsim run as a user runs it, pointed where it cannot be
// written: before the applet is loaded that is one line and status 2; a file
// that fills up during the run is one line and status 1 at its end.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

struct Row {
    const char* name;
    std::vector<std::string> args;  // after --headless --frames 3 --seed 1
    int status;
    const char* line;
};

const Row kRows[] = {
    {"log_into_no_folder", {"--log", "missing/run.log"}, 2, "cannot open log file 'missing/run.log'"},
    {"record_into_no_folder", {"--record", "missing/run.txt"}, 2,
     "--record: cannot write missing/run.txt: there is no folder missing"},
    {"screenshot_onto_a_folder", {"--screenshot", "."}, 2, "--screenshot: cannot write .: it is a folder"},
    {"contact_sheet_into_proc", {"--contact-sheet", "/proc/sheet.png"}, 2,
     "--contact-sheet: cannot write /proc/sheet.png: "},
    {"capture_into_proc", {"--capture", "/proc/run.gif"}, 2, "--capture: cannot write /proc/run.gif: "},
    {"png_dir_in_proc", {"--png-dir", "/proc/frames"}, 2, "--png-dir: cannot write /proc/frames: "},
    {"png_dir_over_a_file", {"--png-dir", "/dev/null"}, 2, "--png-dir: cannot write /dev/null: "},
    {"frame_times_into_no_folder", {"--frame-times", "missing/times.txt"}, 2, "missing/times.txt"},
    {"log_fills_up", {"--log", "/dev/full"}, 1,
     "hsim: cannot write the log file '/dev/full': No space left on device; it gets no more lines"},
    {"record_fills_up", {"--record", "/dev/full"}, 1, "--record: writing /dev/full failed"},
    {"frame_times_fill_up", {"--frame-times", "/dev/full"}, 1, "--frame-times: writing /dev/full failed"},
};

std::string RowName(const testing::TestParamInfo<Row>& row) { return row.param.name; }

class OutputFailure : public testing::TestWithParam<Row> {};

TEST_P(OutputFailure, EndsWithItsStatusAndOneLine) {
    const Row& row = GetParam();
    const test::ScratchDir scratch("hsim-outfail");
    const fs::path& dir = scratch.path();
    std::vector<std::string> args = {"--headless", "--frames", "3", "--seed", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const test::FinishedRun run = test::RunToEnd(HSIM, args, dir);
    EXPECT_EQ(run.status, row.status) << run.err;
    const std::string& err = run.err;
    const size_t at = err.find(row.line);
    EXPECT_NE(at, std::string::npos) << "no \"" << row.line << "\" in:\n" << err;
    EXPECT_EQ(err.find(row.line, at + 1), std::string::npos) << "said more than once:\n" << err;
    if (row.status == 2) {
        // Refused before the module was loaded: the one line is all.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("event start"), std::string::npos) << err;
    } else {
        // The run itself went on to its end.
        EXPECT_NE(err.find("run ends after frame 3"), std::string::npos) << err;
    }
    // Nothing half-made beside the targets.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out" || name == "err") << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailure, testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace hsim
