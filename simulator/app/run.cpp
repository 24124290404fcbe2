#include "app/run.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "app/data_location.h"
#include "app/lives.h"
#include "app/session.h"
#include "common/exit_status.h"
#include "common/log.h"
#include "common/output_guard.h"
#include "frontends/headless_front_end.h"
#include "frontends/pausable_clock.h"
#include "frontends/progress_line.h"
#include "frontends/window_launcher.h"
#include "gfx/graphics_factory.h"
#include "loop/applet_calls.h"
#include "loop/interrupts.h"
#include "loop/module_watch.h"
#include "loop/simulator.h"
#include "loop/state_file.h"
#include "objects/resource_folder.h"
#include "outputs/capture.h"
#include "outputs/contact_sheet.h"
#include "outputs/frame_capture.h"
#include "outputs/frame_times.h"
#include "outputs/output_file.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

// HSIM_WATCHDOG_SCALE stretches the watchdog's limit, for the sanitizer
// builds where every call takes several times as long.
double WatchdogScale() {
    const char* text = std::getenv("HSIM_WATCHDOG_SCALE");
    if (!text) return 1;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return end != text && *end == '\0' && scale >= 0 ? scale : 1;
}

// --gl-check, or HSIM_GL_CHECK=1 (how the tests turn it on everywhere)
// unless --no-gl-check.
bool WantsGLCheck(const Options& options) {
    if (options.noGLCheck) return false;
    const char* env = std::getenv("HSIM_GL_CHECK");
    return options.glCheck || (env && std::string_view(env) == "1");
}

int Fail(const std::string& message) {
    Log::Get().Error(message);
    return kExitUsage;
}

// Every file the run will write, tried before the applet is loaded: a path
// that cannot be written ends the run now, not after it. Empty, or the one
// line that says which.
std::string ProbeOutputs(const Options& options) {
    const std::pair<const char*, const std::string*> files[] = {
        {"--record", &options.recordPath},
        {"--screenshot", &options.screenshotPath},
        {"--contact-sheet", &options.contactSheetPath},
        {"--capture", &options.capturePath},
        {"--save-state", &options.saveStatePath},
    };
    std::string error;
    for (const auto& [option, path] : files)
        if (!path->empty() && !ProbeOutputFile(*path, &error)) return std::string(option) + ": " + error;
    if (!options.pngDir.empty() && !ProbeOutputFolder(options.pngDir, &error)) return "--png-dir: " + error;
    if (!options.shotDir.empty() && !ProbeOutputFolder(options.shotDir, &error)) return "--shot-dir: " + error;
    return {};
}

// The run itself, on the applet thread; `windowOpener` opens the window when
// the run has one.
int RunOnAppletThread(const Options& options, WindowOpener* windowOpener) {
    Log& log = Log::Get();
    log.SetTerse(options.quiet);
    std::string error;
    // The log file, at its place as the run goes; left to the log whatever
    // way the run ends below, and closed when it is over.
    LiveOutput logFile;
    struct Detached {
        ~Detached() { Log::Get().DetachFile(); }
    } detached;
    if (!options.logPath.empty()) {
        if (!logFile.Open(options.logPath, &error))
            return Fail("cannot open log file '" + options.logPath + "': " + error);
        log.AttachFile(logFile.File(), options.logPath);
    }
    if (const std::optional<int> listed = ListIfAsked(options)) return *listed;
    if (const std::string unwritable = ProbeOutputs(options); !unwritable.empty()) return Fail(unwritable);
    // Read before anything starts, so a file that is no state fails at once.
    std::optional<std::pair<AppletState, StateIdentity>> loaded;
    std::string stateHash;  // of the file loaded; empty: none
    if (!options.loadStatePath.empty() &&
        !ReadStateFile(options.loadStatePath, &loaded.emplace().first, &loaded->second, &stateHash, &error))
        return Fail(error);

    RunConfig config;
    config.modulePath = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
    config.failAlloc = options.failAlloc;
    config.faults = options.shellFaults;
    config.frames = options.frames;
    config.watchdogSeconds = options.watchdogSeconds * WatchdogScale();
    config.restartOnStop = options.restartOnStop;
    const std::unique_ptr<Session> session = Session::Open(options, &config, &error);
    if (!session) return Fail(error);
    std::unique_ptr<ModuleWatch> watch;
    if (options.watch && !(watch = ModuleWatch::Start(config.modulePath, &error))) return Fail(error);
    // A recording made from a state replays only from that state.
    if (!config.script.state.empty() && stateHash != config.script.state) {
        const std::string& script = options.replayPath.empty() ? options.inputPath : options.replayPath;
        if (options.loadStatePath.empty())
            return Fail(script + ": the recording starts from the state " + config.script.state +
                        ": give that state with --load-state FILE");
        return Fail(script + ": --load-state " + options.loadStatePath + " is not the state the recording starts from (" +
                    config.script.state + ", this file's " + stateHash + ")");
    }
    session->StartsFromState(stateHash);
    std::unique_ptr<FrameTimes> frameTimes;
    if (!options.frameTimesPath.empty()) {
        frameTimes = FrameTimes::Open(options.frameTimesPath, &error);
        if (!frameTimes) return Fail(error);
        config.frameObservers.push_back(frameTimes.get());
    }
    const fs::path resourcesDir =
        options.resourcesDir.empty() ? fs::path(config.modulePath).parent_path() : fs::path(options.resourcesDir);

    GraphicsOptions graphicsOptions;
    graphicsOptions.width = session->Screen().width;
    graphicsOptions.height = session->Screen().height;
    graphicsOptions.glStats = session->WantsGLStats();
    graphicsOptions.glCheck = WantsGLCheck(options);
    // A state of the applet holds its GL state, which the shadow keeps. On in
    // every run, so a window's run and its headless replay see one GL (the
    // shadow refuses texture units the profile lacks, as GL ES does).
    graphicsOptions.glShadow = true;
    // The state written at the end holds the device bitmap as the last frame
    // left it, GL's pictures in it, whatever outputs the run has.
    graphicsOptions.keepScreen = !options.saveStatePath.empty();
    graphicsOptions.nullGL = options.nullGL;
    graphicsOptions.bringUpFault = options.failEgl;
    std::optional<WindowOptions> window;
    if (!options.headless) {
        if (!session->LoadWindowKeys(&error)) return Fail(error);
        window = WindowOptions{session->Screen().width, session->Screen().height, options.scale,
                               "hsim - " + fs::path(config.modulePath).filename().string(), &session->Keys(),
                               &session->Live(), nullptr, options.shotDir};
        // The window opens on the main thread while Mesa starts here.
        windowOpener->Request(*window);
    }
    std::unique_ptr<Graphics> graphics = CreateGraphics(graphicsOptions, &error, session->Device().gl);
    if (!graphics) return Fail(error);

    std::unique_ptr<FrontEnd> frontEnd;
    std::unique_ptr<Clock> clock;
    if (options.headless) {
        frontEnd = std::make_unique<HeadlessFrontEnd>();
        clock = std::make_unique<VirtualClock>();
    } else {
        window->graphics = graphics.get();
        frontEnd = windowOpener->Open(*window, &error);
        if (!frontEnd) return Fail(error);
        // P and '.' in the window hold the run and step it.
        clock = std::make_unique<PausableClock>(std::make_unique<RealClock>(options.speed));
    }

    const std::optional<uint64_t> lastFrame = Simulator::PlannedLastFrame(config);
    // A long headless run says how far it is, where someone is watching.
    std::optional<ProgressLine> progress;
    if (options.headless && isatty(STDERR_FILENO)) config.frameObservers.push_back(&progress.emplace(lastFrame));
    std::optional<ContactSheet> sheet;
    FrameSink* shown = frontEnd.get();
    if (!options.contactSheetPath.empty()) shown = &sheet.emplace(options.contactSheetPath, lastFrame, shown);
    std::unique_ptr<CaptureSink> recording;
    if (!options.capturePath.empty()) {
        recording = OpenCapture(options.capturePath, {options.smallCapture, options.gifDither},
                                [&clock] { return clock->NowUs(); }, shown, &error);
        if (!recording) return Fail(error);
        shown = recording.get();
    }
    CaptureOptions capture{options.screenshotPath, lastFrame, options.pngDir, options.every.value_or(1)};
    FrameCapture frames(std::move(capture), shown);
    ReplayGate gate(&frames);
    graphics->SetFrameSink(session->Frames(&gate));

    int status;
    bool captured = true;
    uint64_t glFindings = 0;
    {
        ResourceFolder resources(resourcesDir);
        status = RunLives({*clock, *frontEnd, graphics.get(), resources, *session, gate, watch.get(), options,
                           session->Device().name, loaded},
                          std::move(config));
        if (progress) progress->Finish();
        if (const GLCheckFindings found = graphics->CheckFindings(); found.skipped + found.errors != 0) {
            log.Printf("gl-check: %llu call(s) skipped, %llu GL error(s)", static_cast<unsigned long long>(found.skipped),
                       static_cast<unsigned long long>(found.errors));
            glFindings = found.skipped + found.errors;
        }
    }
    graphics->SetFrameSink(nullptr);
    // Calls after the applet let go of its GL and EGL (its teardown, or a
    // failed bring-up) reach nothing on a handset.
    if (const StrayCalls stray = graphics->StrayCallsSoFar(); stray.gl + stray.egl != 0)
        log.Printf("graphics: the applet made %llu GL and %llu EGL call(s) through objects it had released",
                   static_cast<unsigned long long>(stray.gl), static_cast<unsigned long long>(stray.egl));
    // A fault that was never injected tried nothing: say so, or the run
    // reads as one the applet survived.
    if (const BringUpFault unreached = graphics->UnreachedFault(); unreached != BringUpFault::kNone)
        log.Line(UnreachedFaultLine(unreached));
    // A run the applet ended itself, or an interrupt ended between two
    // frames, leaves its last picture for the screenshot (one that came
    // during a frame has kept that frame already).
    const bool cutShort = status == kExitAppletFailed || Interrupts::Count() > 0;
    captured = frames.Finish(cutShort ? graphics->Picture() : std::nullopt) && captured;
    if (sheet) captured = sheet->Finish() && captured;
    if (recording) captured = recording->Finish() && captured;
    if (frameTimes && !frameTimes->Close(&error)) {
        log.Line(error);
        captured = false;
    }
    if (session->WantsGLStats()) {
        const WriteSignalsHeld held;
        graphics->PrintGLStats(stdout);
        std::fflush(stdout);
    }
    // A log file that could not be written whole was said at the first
    // failure; it fails the run as any other output does.
    if (!log.DetachFile()) captured = false;
    if (!logFile.Close(&error)) {
        log.Error("--log: " + error);
        captured = false;
    }
    // What the checking GL found is a fault of the applet's, like a leak.
    // A run without a frame says so only where nothing else failed.
    if ((status == kExitOk || status == kExitNoFrame) && glFindings != 0) status = kExitLeaks;
    if ((status == kExitOk || status == kExitNoFrame) && !captured) status = kExitOutputFailed;
    return status;
}

}  // namespace

int RunHsim(const Options& options) {
    // A state saved by one process loads in another only with the module at
    // the same address: loaded first, before the graphics and the window
    // map anything.
    if (!options.saveStatePath.empty() || !options.loadStatePath.empty()) {
        // Its constructors run contained, as a run's calls do: one that does
        // not return ends hsim here, before any output is made.
        AppletCalls calls(options.watchdogSeconds * WatchdogScale());
        ModuleLibrary::Preload(options.modulePath.empty() ? DefaultModulePath() : options.modulePath);
        if (const std::optional<AppletFault>& fault = calls.Fault()) {
            for (const std::string& line : fault->lines) Log::Get().Line(line);
            return kExitAppletFailed;
        }
    }
    // Headless, all of it is the one thread's; with a window, this thread
    // keeps the window and the run goes to a thread of its own.
    if (options.headless) return RunOnAppletThread(options, nullptr);
    return RunBesideWindow([&options](WindowOpener& opener) { return RunOnAppletThread(options, &opener); });
}

}  // namespace hsim
