/*
 * Turns hsim's command line into an Options, and builds the help and version texts. One table,
 * kOptions, says which options exist and whether each takes a value; the lookup, the help and,
 * through OptionTable, code elsewhere all read it. ParseCommandLine walks the arguments from left
 * to right, finds each name in the table, fetches its value and hands both to Apply, which checks
 * the value and stores it in a local Options. Rules between options are checked once every
 * argument has been read, and only then does the caller get the result. Errors travel as text:
 * Apply returns a reason, and ParseCommandLine puts the option's name before it.
 */
#include "app/options.h"

#include <charconv>

#include "inputs/device_profiles.h"

namespace hsim {
namespace {

// The columns are the name, the value's placeholder, the help and, for some, the accepted words
// with a space between them. An empty placeholder makes the option a flag. The placeholder is more
// than help text: the bash completion offers files for FILE, folders for DIR and device names for
// NAME. The accepted words are not what Apply tests against, so a word added here needs accepting
// there too. The help lists the rows in this order.
constexpr OptionSpec kOptions[] = {
    {"--headless", "", "run without a window, in virtual time"},
    {"--frames", "N", "end the run after N frames"},
    {"--input", "FILE", "send the events of an input script"},
    {"--device", "NAME", "run as the handset profile NAME (default 240x320; see --list-devices)"},
    {"--devices", "FILE", "read the handset profiles from FILE (default: hsim's own devices.txt)"},
    {"--list-devices", "", "list the handset profiles and exit"},
    {"--screen", "WxH", "screen size in pixels (default: the device's)"},
    {"--seed", "N", "seed of the random bytes (default: drawn and printed)"},
    {"--heap-limit", "BYTES", "refuse allocations past BYTES in use: bytes, or K or M (default: the device's heap)"},
    {"--fail-alloc", "N", "refuse the Nth allocation"},
    {"--fail-create", "CLASS", "refuse the shell's create-instance of CLASS: display, gl or egl", "display gl egl"},
    {"--fail-egl", "STEP",
     "fail a bring-up step's first call: getdisplay, initialize, getconfigs, chooseconfig, devicebitmap, "
     "queryinterface, createwindowsurface, createcontext, makecurrent",
     "getdisplay initialize getconfigs chooseconfig devicebitmap queryinterface createwindowsurface createcontext "
     "makecurrent"},
    {"--fail-timer", "N", "refuse the Nth timer request"},
    {"--fail-resource", "N", "the Nth resource bitmap request finds nothing, as if it were missing"},
    {"--gl", "mesa|null", "GL and EGL: Mesa (default), or null, which draws nothing (logic-only runs; --headless)",
     "mesa null"},
    {"--log", "FILE", "write the log to FILE as well"},
    {"--resources", "DIR", "folder of the resource files (default: the module's)"},
    {"--screenshot", "FILE", "write the last frame to FILE as PNG"},
    {"--png-dir", "DIR", "write frames to DIR as frame-NNNNNN.png"},
    {"--every", "K", "with --png-dir: every Kth frame only (default 1)"},
    {"--scale", "N", "window: start at N window pixels a screen pixel (default: largest that fits)"},
    {"--shot-dir", "DIR", "window: where F12 screenshots and F11 captures go (default: the current folder)"},
    {"--contact-sheet", "FILE", "write a grid of frames from across the run to FILE as PNG"},
    {"--capture", "FILE", "record the run: FILE.gif an animated GIF, FILE.mp4 a video (needs ffmpeg)"},
    {"--small-gif", "", "with --capture FILE.gif: every 2nd frame at half size, about a seventh of the bytes"},
    {"--gif-dither", "", "with --capture FILE.gif: dither between the palette's colours (default: nearest colour)"},
    {"--gl-stats", "", "print the applet's GL calls per frame by function, and triangles drawn"},
    {"--gl-check", "", "check the applet's GL calls: arrays, indices and texture data in its memory, GL errors"},
    {"--no-gl-check", "", "no GL checks, even with HSIM_GL_CHECK=1 (a call must reach the driver as it is)"},
    {"--frame-times", "FILE", "write when each frame began and ended, and the CPU time, to FILE"},
    {"--keymap", "FILE", "window: change the key map with the lines of FILE"},
    {"--list-keys", "", "list the window's keys and what each does, and exit"},
    {"--speed", "X", "window: run time X times as fast as the wall clock (0.05 to 20)"},
    {"--record", "FILE", "write the seed, device, events and frame hashes to FILE (an input script)"},
    {"--replay", "FILE", "play a recording back; a frame that differs ends the run with status 4"},
    {"--restart-on-stop", "", "when the applet is stopped, start it anew with the same seed instead of ending"},
    {"--watch", "", "reload the module when its file is rebuilt, and replay the session's events up to the frame shown"},
    {"--save-state", "FILE", "--headless: write the applet's state at the end of the run to FILE"},
    {"--load-state", "FILE", "start from the applet's state in FILE (of the same hsim and module builds and device)"},
    {"--stats", "", "print frame times, heap figures and GL calls per frame at the end"},
    {"--log-keys", "", "log key events too (the other events always are); -v for short"},
    {"--quiet", "", "say only errors and the end-of-run report"},
    {"--watchdog", "SECONDS", "end a call into the applet that has not returned after SECONDS of wall time as a "
                              "hang, status 5 (default 5; 0: never)"},
    {"--help", "", "print this list and exit"},
    {"--version", "", "print the name and version and exit"},
};

// Only an exact match counts, so a shortened name is unknown. The caller must have cut off any
// "=value" first. The pointer is into the static table and stays good for the whole run.
const OptionSpec* FindOption(std::string_view name) {
    for (const auto& spec : kOptions)
        if (spec.name == name) return &spec;
    return nullptr;
}

// Both bounds are included. Digits alone are accepted: a sign, a leading space or a trailing unit
// gives an empty result, and so does a number too large for 64 bits.
std::optional<uint64_t> WholeNumber(std::string_view text, uint64_t min, uint64_t max) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use: "10k" leaves 10 in value with
    // end at the k. Comparing end with the end of the text is what refuses it.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// A decimal number within [min, max]; NaN is in no range.
std::optional<double> DecimalNumber(std::string_view text, double min, double max) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The comparisons are negated on purpose. from_chars reads "nan" as a number, and every
    // ordered comparison with it is false, so value < min || value > max would let it through,
    // while !(value >= min) refuses it.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value >= min) || !(value <= max))
        return std::nullopt;
    return value;
}

// Both templates fit an optional field, and the compiler takes this more specialised one, so the
// cast goes to the type inside the optional. The cast checks nothing in either: the bounds tested
// beforehand must be ones the field can hold.
template <typename T>
void Assign(std::optional<T>* field, uint64_t value) {
    *field = static_cast<T>(value);
}
template <typename T>
void Assign(T* field, uint64_t value) {
    *field = static_cast<T>(value);
}

constexpr uint64_t kMaxFrames = 1'000'000'000;
// Bounds the width and the height alike. The parser and the error message both use it, so the
// limit told to the user stays the one applied.
constexpr uint16_t kMaxScreen = 2048;

// Applies one option's value; empty result when it is good, else the reason.
std::string Apply(std::string_view name, std::string_view value, Options* o) {
    auto number = [&](uint64_t min, uint64_t max) -> std::optional<uint64_t> { return WholeNumber(value, min, max); };
    auto range = [&](uint64_t min, uint64_t max) {
        return "'" + std::string(value) + "' is not a whole number from " + std::to_string(min) + " to " +
               std::to_string(max);
    };
    // Stores the text as it stands and does not look at the file system. An empty value is refused
    // because an empty field means "not given" to the later checks: "--input=" would otherwise
    // pass unnoticed. Given twice, the later value wins.
    auto path = [&](std::string* field) -> std::string {
        if (value.empty()) return "needs a non-empty value";
        *field = value;
        return {};
    };
    // An output's file or folder: given twice, one of the two would never
    // be written, and nothing would say so.
    auto output = [&](std::string* field) -> std::string {
        // The texts are compared, not the files they name: "--log a --log a" passes, while "--log
        // a --log ./a" is refused.
        if (!field->empty() && *field != value)
            return "given twice (" + *field + " and " + std::string(value) + "): one run writes one; give it once";
        return path(field);
    };
    // A whole number within [min, max] into `field`.
    auto whole = [&](uint64_t min, uint64_t max, auto* field) -> std::string {
        // The field's type is left open so that plain and optional fields share this code. A value
        // out of range leaves the field as it was.
        const auto v = number(min, max);
        if (!v) return range(min, max);
        Assign(field, *v);
        return {};
    };
    // A flag only ever switches something on, so repeating it changes nothing. Its value is empty
    // here, since the parser has refused any other.
    if (name == "--headless") o->headless = true;
    else if (name == "--gl-stats") o->glStats = true;
    else if (name == "--gl-check") o->glCheck = true;
    else if (name == "--no-gl-check") o->noGLCheck = true;
    else if (name == "--small-gif") o->smallCapture = true;
    else if (name == "--gif-dither") o->gifDither = true;
    else if (name == "--stats") o->stats = true;
    else if (name == "--list-devices") o->listDevices = true;
    else if (name == "--list-keys") o->listKeys = true;
    else if (name == "--log-keys") o->logKeys = true;
    else if (name == "--quiet") o->quiet = true;
    else if (name == "--restart-on-stop") o->restartOnStop = true;
    else if (name == "--watch") o->watch = true;
    else if (name == "--help") o->help = true;
    else if (name == "--version") o->version = true;
    else if (name == "--frames") return whole(1, kMaxFrames, &o->frames);
    else if (name == "--seed") return whole(0, UINT32_MAX, &o->seed);
    else if (name == "--heap-limit") {
        // A bad size leaves the field empty, the same as no limit given. That does not reach the
        // caller, because the error returned next makes the parser drop the whole Options.
        o->heapLimit = ParseHeapSize(value);
        if (!o->heapLimit) return "'" + std::string(value) + "' is not a heap size (bytes, or a number of K or M, up to 4G)";
    }
    else if (name == "--fail-alloc") return whole(1, UINT64_MAX, &o->failAlloc);
    else if (name == "--fail-timer") return whole(1, UINT64_MAX, &o->shellFaults.failTimer);
    else if (name == "--fail-resource") return whole(1, UINT64_MAX, &o->shellFaults.failResource);
    else if (name == "--fail-create") {
        if (value == "display") o->shellFaults.failCreate = CreateFault::kDisplay;
        else if (value == "gl") o->shellFaults.failCreate = CreateFault::kGL;
        else if (value == "egl") o->shellFaults.failCreate = CreateFault::kEGL;
        else return "'" + std::string(value) + "' is not display, gl or egl";
    } else if (name == "--fail-egl") {
        const auto step = BringUpFaultNamed(value);
        if (!step) return "'" + std::string(value) + "' is not a bring-up step (see --help)";
        o->failEgl = *step;
    } else if (name == "--gl") {
        // Unlike the outputs, a second --gl simply replaces the first: "--gl null --gl mesa" ends
        // with nullGL false.
        if (value != "mesa" && value != "null") return "'" + std::string(value) + "' is not mesa or null";
        o->nullGL = value == "null";
    }
    else if (name == "--every") return whole(1, kMaxFrames, &o->every);
    else if (name == "--scale") return whole(1, 16, &o->scale);
    else if (name == "--screen") {
        o->screen = ParseScreenSize(value, kMaxScreen);
        if (!o->screen)
            return "'" + std::string(value) + "' is not WIDTHxHEIGHT with each from 1 to " + std::to_string(kMaxScreen);
    } else if (name == "--speed") {
        const std::optional<double> speed = DecimalNumber(value, 0.05, 20);
        if (!speed) return "'" + std::string(value) + "' is not a number from 0.05 to 20";
        o->speed = *speed;
    } else if (name == "--watchdog") {
        // Zero is within the range here, unlike for --speed, because it is how the watchdog is
        // turned off.
        const std::optional<double> seconds = DecimalNumber(value, 0, 86400);
        if (!seconds) return "'" + std::string(value) + "' is not a number of seconds from 0 to 86400";
        o->watchdogSeconds = *seconds;
    } else if (name == "--device") return path(&o->device);
    else if (name == "--devices") return path(&o->devicesPath);
    else if (name == "--keymap") return path(&o->keymapPath);
    else if (name == "--shot-dir") return path(&o->shotDir);
    else if (name == "--record") return output(&o->recordPath);
    else if (name == "--replay") return path(&o->replayPath);
    else if (name == "--save-state") return output(&o->saveStatePath);
    else if (name == "--load-state") return path(&o->loadStatePath);
    else if (name == "--input") return path(&o->inputPath);
    else if (name == "--log") return output(&o->logPath);
    else if (name == "--resources") return path(&o->resourcesDir);
    else if (name == "--screenshot") return output(&o->screenshotPath);
    else if (name == "--png-dir") return output(&o->pngDir);
    else if (name == "--contact-sheet") return output(&o->contactSheetPath);
    else if (name == "--capture") return output(&o->capturePath);
    else if (name == "--frame-times") return output(&o->frameTimesPath);
    // Flags and the branches that store without returning end here. So does a name that no branch
    // knows: an option added to the table without a branch above would be accepted and do nothing.
    return {};
}

// An option that means something only beside another, or only in the
// window: refused the same way, "X needs Y".
struct Needs {
    const char* option;
    bool (*given)(const Options&);
    // The tail of the message after "needs", so it has to read on from there.
    const char* needs;
    bool (*met)(const Options&);
};
bool InWindow(const Options& o) { return !o.headless; }
// The tests see the stored values, not the command line: "--headless --speed 1" passes, as 1
// cannot be told from no --speed, while "--headless --speed 2" is refused. The .gif test is exact,
// so "out.GIF" does not meet it. The first broken rule is the one reported.
const Needs kNeeds[] = {
    {"--every", [](const Options& o) { return o.every.has_value(); }, "--png-dir",
     [](const Options& o) { return !o.pngDir.empty(); }},
    {"--small-gif", [](const Options& o) { return o.smallCapture; }, "--capture FILE.gif",
     [](const Options& o) { return o.capturePath.ends_with(".gif"); }},
    {"--gif-dither", [](const Options& o) { return o.gifDither; }, "--capture FILE.gif",
     [](const Options& o) { return o.capturePath.ends_with(".gif"); }},
    {"--keymap", [](const Options& o) { return !o.keymapPath.empty(); }, "the window; it means nothing with --headless",
     InWindow},
    {"--scale", [](const Options& o) { return o.scale != 0; }, "the window; it means nothing with --headless",
     InWindow},
    {"--speed", [](const Options& o) { return o.speed != 1.0; }, "the window; --headless runs in virtual time as fast as it can",
     InWindow},
    {"--save-state", [](const Options& o) { return !o.saveStatePath.empty(); },
     "--headless", [](const Options& o) { return o.headless; }},
    {"--shot-dir", [](const Options& o) { return !o.shotDir.empty(); },
     "the window; --headless writes where --screenshot, --png-dir and --capture say", InWindow},
};

}  // namespace

// A view of the static array, not a copy, so it may be kept for as long as the program runs.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// Expects the arguments without the program's name. On failure *options is untouched and the
// message goes to error, which may be null; on success error is left alone.
bool ParseCommandLine(std::span<const std::string_view> args, Options* options, std::string* error) {
    Options parsed;
    // Returns false every time, so that a caller can set the message and leave in one statement.
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Anything without a leading dash is the module, and so are a lone "-" and an empty
        // argument, which is refused below.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            // After "--" the next argument is the module even if it starts with a dash: "-- -x.so"
            // gives "-x.so". Only that one is exempt; the arguments after it are read as options
            // again.
            const std::string_view file = arg == "--" && i + 1 < args.size() ? args[++i] : arg;
            if (!parsed.modulePath.empty()) return fail("more than one module given: " + parsed.modulePath + " and " + std::string(file));
            // An empty modulePath stands for no module given, which the check for a second module
            // relies on.
            if (file.empty()) return fail("the module path is empty");
            parsed.modulePath = file;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only the first '=' splits, so "--log=a=b" gives the value "a=b". "--log=" gives a value
        // that is present but empty, which the optional keeps apart from no value at all.
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // The short forms are replaced before the lookup, so the table holds long names only and
        // messages use them: "-v=1" is answered with "--log-keys takes no value".
        if (name == "-h") name = "--help";
        if (name == "-v") name = "--log-keys";
        const OptionSpec* spec = FindOption(name);
        if (!spec) return fail("unknown option " + std::string(name) + " (see --help)");
        if (spec->value.empty()) {
            if (value) return fail(std::string(name) + " takes no value");
        } else if (!value) {
            if (i + 1 >= args.size()) return fail(std::string(name) + " needs a value: " + std::string(spec->value));
            // The next argument is taken whatever it looks like, and the loop then skips it.
            // "--frames -5" therefore takes "-5" as the value, and Apply refuses it as no whole
            // number from 1 up.
            value = args[++i];
        }
        if (std::string reason = Apply(name, value.value_or(""), &parsed); !reason.empty())
            return fail(std::string(name) + ": " + reason);
    }
    // These rules wait until the loop is done because options may come in any order: "--every 2"
    // may stand before its "--png-dir". The options that only print something skip them, as no run
    // follows, but a malformed value beside them has already been refused.
    if (!parsed.help && !parsed.version && !parsed.listDevices && !parsed.listKeys) {
        for (const Needs& rule : kNeeds)
            if (rule.given(parsed) && !rule.met(parsed))
                return fail(std::string(rule.option) + " needs " + rule.needs);
        // Without a window there is nobody to close it, so a frame count, a script or a recording
        // has to bring the end. Any one of them is enough.
        if (parsed.headless && !parsed.frames && parsed.inputPath.empty() && parsed.replayPath.empty())
            return fail("--headless needs --frames, --input or --replay, or the run would never end");
        if (parsed.nullGL && !parsed.headless) return fail("--gl null draws nothing to show: it needs --headless");
        // Lists every option that writes pictures; a new one belongs here too, or it would be
        // accepted with nothing drawn for it.
        if (parsed.nullGL && (!parsed.screenshotPath.empty() || !parsed.pngDir.empty() ||
                              !parsed.contactSheetPath.empty() || !parsed.capturePath.empty()))
            return fail("--gl null draws no frames to write: drop the picture options or use --gl mesa");
        // The two flags are stored apart, which is what lets a clash be seen here instead of the
        // later one winning.
        if (parsed.glCheck && parsed.noGLCheck) return fail("--gl-check and --no-gl-check: give one");
        if (!parsed.inputPath.empty() && !parsed.replayPath.empty())
            return fail("--input and --replay both give the run's events; give one");
        // A replay checks one applet's frames against one recording.
        if (!parsed.replayPath.empty() && parsed.watch)
            return fail("--watch and --replay: a reloaded module's frames are not the recording's; give one");
        // A reload replays the life from its start, which a loaded state skipped.
        if (!parsed.loadStatePath.empty() && parsed.watch)
            return fail("--watch and --load-state: a reload replays the run from its start; give one");
        if (!parsed.replayPath.empty() && parsed.restartOnStop)
            return fail("--restart-on-stop and --replay: a recording ends with its stop; give one");
    }
    *options = std::move(parsed);
    return true;
}

// The option list follows the table by itself, but the exit statuses are written out by hand and
// must be changed together with the constants the program returns.
std::string UsageText() {
    std::string text =
        "Usage: hsim [options] [module]\n\n"
        "Runs the applet module (default: the game, treasure.so, beside hsim or in\n"
        "the lib/hsim of its installation) in a window, or with --headless in\n"
        "virtual time. Exit status: 0 ok, 1 an output could not be written during\n"
        "the run, 2 bad command line, module, input script, device profiles or\n"
        "output path, 3 leaks, heap faults or --gl-check findings, 4 a replay\n"
        "diverged, 5 the applet crashed, hung or called exit, 6 the applet ran no\n"
        "frame, 130/143 interrupted by SIGINT/SIGTERM. A 32-bit ARM module (the\n"
        "handset's build) runs on an emulated ARM core.\n\n"
        "Options:\n";
    for (const auto& spec : kOptions) {
        // "  --frames N" is 12 characters and is padded to 22. "  --contact-sheet FILE" is 22
        // already, so its text starts two spaces later, at 24. The longest left part that still
        // lines up has 20.
        std::string left = "  " + std::string(spec.name);
        if (!spec.value.empty()) left += " " + std::string(spec.value);
        // The text from column 22, or two spaces on when the left part is longer.
        if (left.size() + 2 <= 22) left.resize(22, ' ');
        else left += "  ";
        text += left + std::string(spec.help) + "\n";
    }
    return text;
}

// The pieces are joined at compile time, so HSIM_VERSION has to be a string literal.
std::string VersionText() { return "hsim " HSIM_VERSION "\n"; }

}  // namespace hsim
