/*
 * Runs an example in a headless hsim through the shell and holds the pictures it writes against
 * stored ones, or stores them as the new ones. The frame list drives it all: its last entry sets
 * the length of the run, and comparing and rebaselining walk the same entries. RunExample has to
 * fill a folder before the other two can read it. The Mesa build that drew the stored pictures is
 * kept with them and helps choose how strict a later comparison is.
 */
#include "example_frames.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "golden_compare.h"
#include "running_mesa.h"
#include "support/png_reader.h"
#include "support/run_tool.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using tooltest::ShellQuote;

// Has to divide each number in ExampleFrames(), as 25 does 25, 50 and 75, or a frame that is
// compared would have no picture.
constexpr int kEvery = 25;

}  // namespace

bool gRebaseline = false;

const std::vector<Example>& Examples() {
    static const std::vector<Example> examples = {
        {"spin", "", true, true},
        {"dots", "dots/walk.script", false, false},
    };
    return examples;
}

const std::vector<int>& ExampleFrames() {
    static const std::vector<int> frames = {25, 50, 75};
    return frames;
}

std::string FrameName(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return name;
}

int RunExample(const std::string& hsim, const fs::path& module, const fs::path& dir, const fs::path& script,
               const std::string& options) {
    // Emptied first, so that a picture left by an earlier run can't stand in for one this run
    // failed to write; made before the command, as the shell opens the log in it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string input = script.empty() ? "" : " --input " + ShellQuote(script.string());
    // `options` goes in unquoted so that it can hold several arguments; a caller quotes any path
    // in it.
    const std::string command = ShellQuote(hsim) + " --headless --gl-check --seed 1 --frames " +
                                std::to_string(ExampleFrames().back()) + input + " " + options + " --png-dir " +
                                ShellQuote(dir.string()) + " --every " + std::to_string(kEvery) + " " +
                                ShellQuote(module.string()) + " >" + ShellQuote((dir / "log").string()) + " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    // -1 when the shell did not exit normally or could not be started.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string CompareWithGoldens(const fs::path& dir, const fs::path& goldenDir, std::string* how) {
    std::string mesaError;
    const std::optional<MesaBuild> running = RunningMesa(&mesaError);
    // One level above `goldenDir`, so examples whose folders are siblings share one record.
    const fs::path versionFile = goldenDir.parent_path() / "mesa-version.txt";
    const std::optional<MesaBuild> recorded =
        fs::exists(versionFile) ? ParseMesaBuild(ReadText(versionFile)) : std::nullopt;
    const Comparison comparison = ChooseComparison(recorded, running, mesaError);
    *how = (comparison.strict ? "exactly: " : "with tolerance: ") + comparison.why;
    std::string faults;
    for (int frame : ExampleFrames()) {
        const fs::path golden = goldenDir / FrameName(frame);
        hsim::RgbImage want, got;
        std::string error;
        if (!hsim::ReadPng(golden.string(), &want, &error)) {
            faults += golden.string() + ": " + error + " (e2e_tests --rebaseline writes it)\n";
            continue;
        }
        if (!hsim::ReadPng((dir / FrameName(frame)).string(), &got, &error)) {
            faults += FrameName(frame) + ": " + error + "\n";
            continue;
        }
        const std::string fault = Judge(Compare(got, want), int64_t{want.width} * want.height, comparison.strict);
        if (!fault.empty()) faults += FrameName(frame) + ": " + fault + "\n";
    }
    return faults;
}

std::string Rebaseline(const fs::path& dir, const fs::path& goldenDir) {
    std::string mesaError;
    const std::optional<MesaBuild> running = RunningMesa(&mesaError);
    // Given up before anything is copied, so the old golden frames stay as they were.
    if (!running) return "cannot record the Mesa build of the new golden frames: " + mesaError;
    fs::create_directories(goldenDir);
    for (int frame : ExampleFrames())
        fs::copy_file(dir / FrameName(frame), goldenDir / FrameName(frame), fs::copy_options::overwrite_existing);
    // Written last: copy_file throws on a missing frame, and the recorded build is then left
    // alone.
    std::ofstream(goldenDir.parent_path() / "mesa-version.txt") << MesaBuildText(*running);
    return {};
}

}  // namespace e2e
