// Runs one hostile applet under hsim, for the tables of hostile_*_test.cpp:
// each row names its act, hsim's options, the status and a line it must say.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/simulator/hsim_process.h"

namespace hostile {

struct Row {
    const char* act;                // acts/ACT.cpp, built as ACT.so
    std::vector<std::string> args;  // hsim's options before the module
    int status;                     // hsim's exit status
    const char* line;               // text that must appear in what hsim says
};

inline std::string RowName(const testing::TestParamInfo<Row>& row) { return row.param.act; }

// A run's folder under the temporary directory, NAME-PID: apart from the
// same act's run by another test, or by another build's tests beside it.
inline std::filesystem::path TestFolder(const std::string& name) {
    return std::filesystem::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
}

// Runs the row's applet headless for 10 frames over the null GL (a row's own
// options come after these, so it can ask for more frames or for Mesa) and
// checks the status and the line.
inline void RunRow(const Row& row) {
    namespace fs = std::filesystem;
    const fs::path dir = hostile::TestFolder("hostile_" + std::string(row.act));
    fs::create_directories(dir);
    std::vector<std::string> args = {"--headless", "--frames", "10", "--gl", "null", "--seed", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(std::string(HOSTILE_DIR) + "/" + row.act + ".so");
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(HSIM, args, dir);
    const std::string said = run.Said();
    EXPECT_EQ(run.status, row.status) << said;
    EXPECT_NE(said.find(row.line), std::string::npos) << "no \"" << row.line << "\" in:\n" << said;
    fs::remove_all(dir);
}

}  // namespace hostile
