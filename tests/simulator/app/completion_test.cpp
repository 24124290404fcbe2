// The bash completion the build made from the option table, at work in bash:
// options, fixed values, files, folders, device names and the module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

using tooltest::ShellQuote;

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("hsim-completion-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "runs");
        std::ofstream(dir / "drive.txt") << "1 press up\n";
        std::ofstream(dir / "game.so") << "";
    }
    void TearDown() override { fs::remove_all(dir); }

    // What _hsim offers for the command line `words` (hsim first), the last
    // word being completed; sorted.
    Words Complete(const Words& words) {
        std::string array;
        for (const std::string& w : words) array += " " + ShellQuote(w);
        const std::string script = "source " + ShellQuote(COMPLETION) + "; COMP_WORDS=(" + array +
                                   "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                                   "; _hsim; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const std::string out = tooltest::RunShell("bash -c " + ShellQuote(script) + " 2>&1").output;
        Words offered;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.push_back(line);
        std::sort(offered.begin(), offered.end());
        return offered;
    }

    fs::path dir;
};

TEST_F(Completion, OptionsAndTheirFixedValues) {
    EXPECT_EQ(Complete({HSIM, "--hea"}), (Words{"--headless", "--heap-limit"}));
    EXPECT_EQ(Complete({HSIM, "--fail-c"}), (Words{"--fail-create"}));
    EXPECT_EQ(Complete({HSIM, "--vers"}), (Words{"--version"}));
    EXPECT_EQ(Complete({HSIM, "--gl", ""}), (Words{"mesa", "null"}));
    EXPECT_EQ(Complete({HSIM, "--headless", "--fail-create", "e"}), (Words{"egl"}));
    EXPECT_EQ(Complete({HSIM, "--fail-egl", "create"}), (Words{"createcontext", "createwindowsurface"}));
    // --gl=VALUE: bash splits the word at '=', or leaves it whole.
    EXPECT_EQ(Complete({HSIM, "--gl", "=", ""}), (Words{"mesa", "null"}));
    EXPECT_EQ(Complete({HSIM, "--gl", "=", "n"}), (Words{"null"}));
    EXPECT_EQ(Complete({HSIM, "--gl=m"}), (Words{"mesa"}));
    // A number is not guessed.
    EXPECT_EQ(Complete({HSIM, "--frames", ""}), Words{});
}

TEST_F(Completion, EveryOptionOfHelpIsOffered) {
    const Words all = Complete({HSIM, "--"});
    const std::string help = tooltest::RunShell(ShellQuote(HSIM) + " --help").output;
    std::istringstream lines(help);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), name)) << name;
        ++options;
    }
    EXPECT_EQ(static_cast<int>(all.size()), options);
}

TEST_F(Completion, FilesFoldersTheModuleAndDeviceNames) {
    const std::string d = dir.string() + "/";
    EXPECT_EQ(Complete({HSIM, "--input", d + "dr"}), (Words{d + "drive.txt"}));
    EXPECT_EQ(Complete({HSIM, "--png-dir", d}), (Words{d + "runs"}));
    // The module: shared objects and the folders on the way.
    EXPECT_EQ(Complete({HSIM, "--headless", d}), (Words{d + "game.so", d + "runs"}));
    // The device names, as --list-devices gives them.
    const Words devices = Complete({HSIM, "--device", ""});
    EXPECT_TRUE(std::binary_search(devices.begin(), devices.end(), "240x320")) << devices.size();
    EXPECT_TRUE(std::binary_search(devices.begin(), devices.end(), "176x208")) << devices.size();
    for (const std::string& name : Complete({HSIM, "--device", "17"})) EXPECT_EQ(name.rfind("17", 0), 0u) << name;
    // The names of the line's --devices file: the shipped profiles and one
    // more (the 176x208 line under another name).
    std::ifstream in(DEVICES_FILE);
    std::ostringstream shipped;
    shipped << in.rdbuf();
    const std::string text = shipped.str();
    const size_t at = text.find("\n176x208 ");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(dir / "phones.txt") << text << "\ntiny-phone " << text.substr(at + 8, text.find('\n', at + 1) - at - 8)
                                      << "\n";
    Words more = devices;
    more.push_back("tiny-phone");
    std::sort(more.begin(), more.end());
    EXPECT_EQ(Complete({HSIM, "--devices", d + "phones.txt", "--device", ""}), more);
    EXPECT_EQ(Complete({HSIM, "--devices", "=", d + "phones.txt", "--device", "tiny"}), (Words{"tiny-phone"}));
    EXPECT_EQ(Complete({HSIM, "--devices=" + d + "phones.txt", "--device", "tiny"}), (Words{"tiny-phone"}));
}

}  // namespace
