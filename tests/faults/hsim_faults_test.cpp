// hsim's fault options as a user gives them: each fault is logged where it
// happens and the run ends as it should; bad values stop hsim with one line;
// --gl null runs a million frames with the heap flat.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Runs the hsim program through the shell, once per case, and checks its exit status and what it
// printed. Hsim collects both output streams in a Result; Has and Count search only the error
// stream, where the run's log and complaints are expected, while the help test reads the standard
// output. Most expectations sit in tables that pair arguments with a status and text, so a new
// case is usually one more row.
struct Result {
    int status = -1;
    std::string out, err;
    bool Has(const std::string& part) const { return err.find(part) != std::string::npos; }
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (size_t at = err.find(part); at != std::string::npos; at = err.find(part, at + 1)) ++n;
        return n;
    }
};

// hsim with `args` (split at spaces), its status and output.
Result Hsim(const std::string& args) {
    // The process id keeps test programs running side by side apart. Within one process the runs
    // share the name, so they have to come one after another.
    const fs::path dir = fs::temp_directory_path() / ("hsim-faults-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The arguments reach the shell unquoted: that is what splits them, and a shell character in a
    // table row would take effect.
    const std::string command = std::string(HSIM) + " " + args + " >" + (dir / "out").string() + " 2>" +
                                (dir / "err").string() + " </dev/null";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux exit code 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2. Anything but a normal exit becomes -1. Both files are
    // read here, before the folder is removed.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, hsim::test::ReadText(dir / "out"), hsim::test::ReadText(dir / "err")};
    fs::remove_all(dir);
    return r;
}

TEST(HsimFaults, EachFaultIsLoggedAndTheRunEndsAsItShould) {
    // Only a refused display stops the run with status 2. In the other rows the run still ends
    // with 0 and reports no leaks, even where the game's bring-up failed.
    const struct {
        const char* args;
        int status;
        std::vector<const char*> lines;  // each exactly once
    } kCases[] = {
        {"--fail-alloc 3", 0, {"heap: allocation #3 of ", " *** Out of memory: SharedResources", "leaks: none"}},
        {"--fail-create display", 2,
         {"shell: create-instance of class 0x01001001 refused (fault injection)",
          "creating the applet (class 0xA0000001) failed with 1"}},
        {"--fail-create gl", 0, {"shell: create-instance of class 0x01014BC3 refused", "leaks: none"}},
        {"--fail-create egl", 0, {"shell: create-instance of class 0x01014BC4 refused", "leaks: none"}},
        {"--fail-egl getdisplay", 0, {"egl: eglGetDisplay refused", " *** eglGetDisplay failed", "leaks: none"}},
        {"--fail-egl makecurrent", 0, {"egl: eglMakeCurrent refused", " *** eglMakeCurrent failed", "leaks: none"}},
        // The game brings up with eglGetConfigs: the other way is never tried, and the run says so.
        {"--fail-egl chooseconfig", 0,
         {"] --fail-egl chooseconfig: the applet never called eglChooseConfig\n", "leaks: none"}},
        {"--fail-egl devicebitmap", 0,
         {"display: the device bitmap refused", " *** IDISPLAY_GetDeviceBitmap failed", "leaks: none"}},
        {"--fail-egl queryinterface", 0,
         {"bitmap: view of a 240x320 bitmap refused", " *** IBITMAP_QueryInterface failed", "leaks: none"}},
        {"--fail-timer 2", 0,
         {"shell: timer request #2 refused", " *** SetTimer failed", "run ends after frame 1 of 5: no timer is pending",
          "leaks: none"}},
        {"--fail-resource 1", 0, {"shell: resource request #1 (textures.bar, ", "leaks: none"}},
    };
    for (const auto& c : kCases) {
        // The timer row depends on the 5 frames set here: request #1 brings frame 1, request #2 is
        // refused, and the run ends "after frame 1 of 5".
        const Result r = Hsim(std::string("--headless --frames 5 --seed 1 ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        size_t unreached = 0;
        for (const char* line : c.lines) {
            EXPECT_EQ(r.Count(line), 1u) << c.args << ": " << line << "\n" << r.err;
            // Adds 1 for an expected line that reports an unreached fault. Only the chooseconfig
            // row has one, so the check after the loop demands one such report there and none
            // elsewhere; a fault that silently never fired would fail its row.
            unreached += std::string_view(line).find(": the applet never ") != std::string_view::npos;
        }
        EXPECT_EQ(r.Count(": the applet never "), unreached) << c.args << "\n" << r.err;
        EXPECT_FALSE(r.Has("through objects it had released")) << c.args << "\n" << r.err;
    }
}

TEST(HsimFaults, BadValuesStopHsimWithOneLine) {
    const struct {
        const char* args;
        const char* message;
    } kCases[] = {
        {"--fail-create screen", "hsim: --fail-create: 'screen' is not display, gl or egl\n"},
        {"--fail-egl swapbuffers", "hsim: --fail-egl: 'swapbuffers' is not a bring-up step (see --help)\n"},
        {"--fail-timer 0", "hsim: --fail-timer: '0' is not a whole number from 1 to 18446744073709551615\n"},
        {"--fail-resource x", "hsim: --fail-resource: 'x' is not a whole number from 1 to 18446744073709551615\n"},
        {"--gl vulkan --headless --frames 1", "hsim: --gl: 'vulkan' is not mesa or null\n"},
        {"--gl null --frames 1", "hsim: --gl null draws nothing to show: it needs --headless\n"},
        {"--gl null --headless --frames 1 --screenshot x.png",
         "hsim: --gl null draws no frames to write: drop the picture options or use --gl mesa\n"},
    };
    for (const auto& c : kCases) {
        const Result r = Hsim(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // Compares the whole error output, newline included, so a second line or a usage text
        // would fail. The upper bound in the number messages is 2^64 - 1, and 0 is refused because
        // requests are counted from 1.
        EXPECT_EQ(r.err, c.message) << c.args;
    }
}

TEST(HsimFaults, HelpNamesEveryFaultOptionAndStep) {
    const Result r = Hsim("--help");
    ASSERT_EQ(r.status, 0);
    // The words without dashes are the step names --fail-egl takes. The list is kept by hand, so a
    // new option or step has to be added here to be checked.
    for (const char* word : {"--fail-alloc", "--heap-limit", "--fail-create", "--fail-egl", "--fail-timer",
                             "--fail-resource", "--gl", "getdisplay", "initialize", "getconfigs", "chooseconfig", "devicebitmap",
                             "queryinterface", "createwindowsurface", "createcontext", "makecurrent"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(HsimFaults, AMillionFramesOnTheNullGLKeepTheHeapFlat) {
    const Result r = Hsim("--headless --frames 1000000 --seed 1 --gl null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.Has("run ends after frame 1000000: --frames reached")) << r.err;
    // Nothing is taken in any frame, and every block of start-up is still
    // there at the peak: the heap never grew after it.
    const size_t at = r.err.find("heap: peak ");
    // Has to stop the test when the line is missing, because the position is added to a pointer
    // below.
    ASSERT_NE(at, std::string::npos) << r.err;
    // The last two start at 1, not 0, so the zeros expected of them can only come from the parsed
    // line.
    unsigned long long bytes = 0, blocks = 0, allocations = 0, refused = 1, during = 1;
    // sscanf returns how many numbers it filled in, so 5 means the wording matched as far as the
    // last one.
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "heap: peak %llu bytes in %llu blocks; %llu allocations (%llu refused), %llu",
                          &bytes, &blocks, &allocations, &refused, &during),
              5)
        << r.err;
    // Equal only if no block was freed before the peak: with 40 allocations and one freed early,
    // the peak would hold at most 39 blocks.
    EXPECT_EQ(blocks, allocations);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(during, 0u);
    EXPECT_TRUE(r.Has("leaks: none")) << r.err;
}

}  // namespace
