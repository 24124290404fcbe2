// Each example of examples/, as the build tree built it with the kit, run in
// build/hsim and compared with its golden frames in tests/golden/examples/.
// e2e_tests --rebaseline (make rebaseline) writes the current frames there
// instead, with the Mesa build that drew them: review them before
// committing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "example_frames.h"

namespace {

namespace fs = std::filesystem;

class ExampleGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleGolden, RunsCleanlyAndMatchesItsGoldenFrames) {
    const std::string name = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("e2e-example-" + name + "-" + std::to_string(getpid()));
    const int status = e2e::RunExample(HSIM, fs::path(EXAMPLES_DIR) / (name + ".so"), dir);
    const std::string log = e2e::ReadText(dir / "log");
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("] leaks: none\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("] applet: "), std::string::npos) << "the example said something went wrong: " << log;
    const fs::path golden = fs::path(GOLDEN_DIR) / "examples" / name;
    if (e2e::gRebaseline) {
        const std::string error = e2e::Rebaseline(dir, golden);
        fs::remove_all(dir);
        ASSERT_TRUE(error.empty()) << error;
        GTEST_SKIP() << "golden frames rewritten in " << golden << "; review them before committing";
    }
    std::string how;
    const std::string faults = e2e::CompareWithGoldens(dir, golden, &how);
    EXPECT_TRUE(faults.empty()) << faults << "(compared " << how << ")";
    std::printf("%s: golden frames compared %s\n", name.c_str(), how.c_str());
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleGolden, ::testing::ValuesIn(e2e::ExampleNames()),
                         [](const auto& param) { return param.param; });

}  // namespace
