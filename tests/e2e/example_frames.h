// The examples' runs and their golden frames (tests/golden/examples/NAME/),
// shared by the build tree's test (e2e_tests) and the installed kit's
// (install_tests).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace e2e {

// Set by e2e_tests --rebaseline: write the frames as the new golden ones.
extern bool gRebaseline;

// An example in examples/, built as NAME.so.
struct Example {
    std::string name;
    std::string script;  // the input script its frames are taken with, under examples/; empty: none
    bool resources;      // NAME.bar beside the module
    bool gl;             // draws with GL, so the module exports the forwarders too
};
const std::vector<Example>& Examples();

// The frames of an example run that are kept as golden frames.
const std::vector<int>& ExampleFrames();

// frame-NNNNNN.png
std::string FrameName(int frame);

// Runs `hsim` headless (with --gl-check) on `module` up to the last golden frame, with
// the input `script` when not empty and the further `options`, writing
// those frames into `dir` (made anew); hsim's exit status, its log in
// dir/log.
int RunExample(const std::string& hsim, const std::filesystem::path& module, const std::filesystem::path& dir,
               const std::filesystem::path& script = {}, const std::string& options = {});

// Holds the frames in `dir` against the golden ones in `goldenDir` (exactly
// on the Mesa build recorded there as mesa-version.txt, with tolerance on
// another). Empty when all pass, else a line a frame that does not; `how`
// says how they were compared.
std::string CompareWithGoldens(const std::filesystem::path& dir, const std::filesystem::path& goldenDir,
                               std::string* how);

// Copies the frames in `dir` into `goldenDir`, with the running Mesa build
// beside them. Empty, or why not.
std::string Rebaseline(const std::filesystem::path& dir, const std::filesystem::path& goldenDir);

// The whole log of a run, to show when it failed.
using hsim::test::ReadText;

}  // namespace e2e
