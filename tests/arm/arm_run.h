// build/hsim run on an ARM module for the tests of the emulated core and
// the ARM loader: its status and its whole log.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/simulator/hsim_process.h"

namespace hsim::test {

struct ArmRun {
    int status;
    std::string log;  // standard output and error
};

inline ArmRun RunArm(const std::vector<std::string>& args, const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("arm-run-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    HsimProcess hsim;
    if (!hsim.Start(HSIM, args, dir)) return {-1, "hsim did not start"};
    const int status = hsim.Wait();
    ArmRun run{status, ReadText(dir / "out") + ReadText(dir / "err")};
    fs::remove_all(dir);
    return run;
}

}  // namespace hsim::test
