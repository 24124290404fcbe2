// hsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/faults.h"
#include "inputs/script_text.h"

namespace hsim {

struct Options {
    bool help = false;
    bool version = false;         // --version: the name and version, and exit
    bool headless = false;
    std::string modulePath;       // empty: treasure.so beside hsim
    std::optional<uint64_t> frames;
    std::string inputPath;        // empty: no script
    std::optional<ScreenSize> screen;  // nothing: the device's
    std::string device;           // empty: the default device
    std::string devicesPath;      // --devices FILE; empty: hsim's own devices.txt
    bool listDevices = false;
    std::string keymapPath;       // empty: the default key map
    std::string shotDir;          // window: F12 and F11 files; empty: the current folder
    bool listKeys = false;
    double speed = 1.0;           // window: the run's time against the wall clock
    std::string recordPath;       // empty: no recording
    std::string replayPath;       // empty: no replay
    std::string saveStatePath;    // empty: none; the applet's state at the end of a headless run
    std::string loadStatePath;    // empty: none; a state to start from
    bool stats = false;
    bool logKeys = false;
    bool quiet = false;           // only errors and the end-of-run report
    std::optional<uint32_t> seed;
    std::optional<uint64_t> heapLimit;
    uint64_t failAlloc = 0;
    ShellFaults shellFaults;      // --fail-create, --fail-timer, --fail-resource
    BringUpFault failEgl = BringUpFault::kNone;
    bool nullGL = false;          // --gl null
    std::string logPath;
    std::string resourcesDir;     // empty: the module's folder
    std::string screenshotPath;
    std::string pngDir;
    std::optional<uint64_t> every;
    int scale = 0;                // window: 0 = the largest that fits
    std::string contactSheetPath; // empty: none
    bool glStats = false;
    bool glCheck = false;         // --gl-check (or HSIM_GL_CHECK=1 in the environment)
    bool noGLCheck = false;       // --no-gl-check: off whatever the environment says
    std::string frameTimesPath;   // empty: none
    std::string capturePath;      // empty: none; .gif or .mp4
    bool smallCapture = false;    // GIF: every 2nd frame at half size
    bool gifDither = false;       // GIF: error diffusion between palette colours
    double watchdogSeconds = 5;   // a call into the applet longer than this is a hang; 0: no limit
    bool restartOnStop = false;   // a stop starts the applet anew instead of ending the run
    bool watch = false;           // reload the module when its file is written anew
};

// One row of the option table, from which --help, the man page (help2man
// reads --help) and the bash completion are all made.
struct OptionSpec {
    std::string_view name;
    std::string_view value;    // what the value is called; empty for a flag
    std::string_view help;
    std::string_view choices;  // the values it takes, space separated, where they are a fixed few
};

// Every option, in --help's order.
std::span<const OptionSpec> OptionTable();

// Parses the arguments after the program name; false with `error` set to
// one line naming the option at fault.
bool ParseCommandLine(std::span<const std::string_view> args, Options* options, std::string* error);

// The --help text, one line an option.
std::string UsageText();

// The --version line: "hsim" and the project's version.
std::string VersionText();

}  // namespace hsim
