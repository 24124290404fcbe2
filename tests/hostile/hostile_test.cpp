// Each hostile applet run under hsim: the status it must end with and the
// line that must name its fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Row {
    const char* act;                // acts/ACT.cpp, built as ACT.so
    std::vector<std::string> args;  // before the module
    int status;
    const char* line;               // a line of hsim's output that must appear
};

const Row kRows[] = {
    {"well_behaved", {}, 0, "leaks: none"},
    {"leaks_a_block", {}, 3, "leak: 32 bytes, leaks_a_block.cpp:7, allocation #1"},
};

class HostileApplet : public testing::TestWithParam<Row> {};

TEST_P(HostileApplet, EndsWithItsStatusAndNamesItsFault) {
    const Row& row = GetParam();
    const fs::path dir = fs::path(testing::TempDir()) / ("hostile_" + std::string(row.act));
    fs::create_directories(dir);
    std::vector<std::string> args = {"--headless", "--frames", "10", "--gl", "null", "--seed", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(std::string(HOSTILE_DIR) + "/" + row.act + ".so");
    hsim::test::HsimProcess hsim;
    ASSERT_TRUE(hsim.Start(HSIM, args, dir, {}));
    const int status = hsim.Wait(60s);
    const std::string said = hsim.Out() + hsim.Err();
    EXPECT_EQ(status, row.status) << said;
    EXPECT_NE(said.find(row.line), std::string::npos) << said;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Acts, HostileApplet, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.act); });

}  // namespace
