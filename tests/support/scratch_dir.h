// A folder of a test's own under the temporary directory, made empty when
// the test begins and removed with everything in it when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace hsim::test {

class ScratchDir {
public:
    // PREFIX-PID-TEST: apart from every other test's, running beside it or
    // not (a parameterised test's name, CASE/PARAMETER, is one word here).
    explicit ScratchDir(const std::string& prefix) {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + "-" + std::to_string(getpid()) + "-" + (test ? test->name() : "none");
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = std::filesystem::temp_directory_path() / name;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace hsim::test
