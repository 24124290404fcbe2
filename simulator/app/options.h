// hsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hsim {

struct Options {
    bool help = false;
    bool headless = false;
    std::string modulePath;       // empty: treasure.so beside hsim
    std::optional<uint64_t> frames;
    std::string inputPath;        // empty: no script
    uint16_t width = 240;
    uint16_t height = 320;
    std::optional<uint32_t> seed;
    std::optional<uint64_t> heapLimit;
    uint64_t failAlloc = 0;
    std::string logPath;
    std::string resourcesDir;     // empty: the module's folder
    std::string screenshotPath;
    std::string pngDir;
    std::optional<uint64_t> every;
    int scale = 0;                // window: 0 = the largest that fits
    std::string contactSheetPath; // empty: none
    bool glStats = false;
    std::string frameTimesPath;   // empty: none
};

// Parses the arguments after the program name; false with `error` set to
// one line naming the option at fault.
bool ParseCommandLine(std::span<const std::string_view> args, Options* options, std::string* error);

// The --help text, one line an option.
std::string UsageText();

}  // namespace hsim
