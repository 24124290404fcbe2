#include "app/run.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "app/data_location.h"
#include "app/session.h"
#include "common/log.h"
#include "frontends/headless_front_end.h"
#include "frontends/pausable_clock.h"
#include "frontends/progress_line.h"
#include "frontends/window_front_end.h"
#include "gfx/graphics_factory.h"
#include "gfx/layers/stray_calls.h"
#include "loop/applet_memory.h"
#include "loop/module_watch.h"
#include "loop/rewind.h"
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

// The frames a reload replays were shown, written and captured the first
// time: they go no further than the recording's hasher before this.
class ReplayGate final : public FrameSink {
public:
    explicit ReplayGate(FrameSink* next) : next_(next) {}
    void DropThrough(uint64_t frame) { dropThrough_ = frame; }
    bool WantsFrame(uint64_t index) override { return index > dropThrough_ && next_->WantsFrame(index); }
    // A picture of a replayed frame may still be the first frame's after it.
    bool WantsFramesFrom(uint64_t index) override { return next_->WantsFramesFrom(std::max(index, dropThrough_ + 1)); }
    void OnFrame(const Frame& frame) override {
        if (frame.index > dropThrough_) next_->OnFrame(frame);
    }

private:
    FrameSink* next_;
    uint64_t dropThrough_ = 0;
};

// Of two lives' statuses, the one the session ends with: a crash over a
// diverged replay over an interrupt over a leak.
int Worse(int a, int b) {
    auto rank = [](int status) {
        switch (status) {
            case kExitOk: return 0;
            case kExitOutputFailed: return 1;
            case kExitLeaks: return 2;
            case kExitReplayDiverged: return 4;
            case kExitAppletFailed: return 5;
            default: return status > kExitInterruptedBase ? 3 : 2;
        }
    };
    return rank(b) > rank(a) ? b : a;
}

// The module file as --watch found it rebuilt, if it loads: a module dlopen
// accepts, with its entry. Otherwise one line says why, and null.
std::shared_ptr<const ModuleFile> RebuiltModule(const std::string& path) {
    std::string error;
    std::shared_ptr<const ModuleFile> file = ModuleFile::Read(path, &error);
    if (file && ModuleLibrary::Load(file, &error)) return file;
    Log::Get().Printf("reload: %s; the running module goes on", error.c_str());
    return nullptr;
}

// What a state of this run is a state of.
StateIdentity IdentityOf(const Simulator& simulator, const std::string& device) {
    const ModuleLibrary* library = simulator.Library();
    return {library ? library->BuildId() : "", device, library ? library->Base() : 0};
}

// While the rewind key is held, one frame back every frame period, each
// shown; what the user pressed meanwhile reaches the applet when it is let
// go. A window closed meanwhile ends the run at the next step.
void RewindWhileHeld(Simulator& simulator, FrontEnd& frontEnd, Rewinder& rewind) {
    Log& log = Log::Get();
    std::vector<InputEvent> input;
    bool stopSaid = false;
    while (frontEnd.Rewinding()) {
        const uint64_t now = simulator.FramesRun();
        std::string why;
        if (now > rewind.Oldest() && rewind.Oldest() != 0 && rewind.GoTo(now - 1, &why)) {
            stopSaid = false;
        } else if (!stopSaid) {
            log.Line(why.empty() ? "rewind: frame " + std::to_string(now) + " is as far back as the rewind keeps"
                                 : "rewind: " + why);
            stopSaid = true;
        }
        if (!frontEnd.WaitEvents(33, input)) return;
    }
    log.Printf("rewind: back at frame %llu; the run goes on from there",
               static_cast<unsigned long long>(simulator.FramesRun()));
    // A stop among them ends the run: the next step says so.
    simulator.DeliverInput(input);
}

// F7 keeps the run's state in the slot, F9 puts it back.
void CarryOut(HostCommand command, Simulator& simulator, Rewinder* rewind, std::optional<AppletState>* slot,
              Session& session) {
    Log& log = Log::Get();
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    if (command == HostCommand::kSaveState) {
        if (std::optional<AppletState> state = simulator.CaptureState(&why)) {
            log.Printf("state: frame %llu kept (%zu bytes, %.1f ms); F9 puts it back",
                       static_cast<unsigned long long>(state->frame), state->Bytes(), ms());
            *slot = std::move(state);
        } else {
            log.Line("state: not kept: " + why);
        }
        return;
    }
    if (!*slot) {
        log.Line("state: none kept yet (F7 keeps one)");
        return;
    }
    if (!simulator.RestoreState(**slot, &why)) {
        log.Line("state: frame " + std::to_string((*slot)->frame) + " cannot be put back: " + why);
        return;
    }
    // What the rewind kept, and what the recording has after it, are of the
    // run that was left.
    if (rewind) rewind->Forget();
    session.CutRecording(simulator, (*slot)->frame);
    log.Printf("state: back at frame %llu (%.1f ms)", static_cast<unsigned long long>((*slot)->frame), ms());
}

// --load-state: the state put back into the first life once it has
// started; false after one line when it cannot be.
bool LoadState(Simulator& simulator, const Options& options, const std::string& device,
               const std::pair<AppletState, StateIdentity>& loaded) {
    Log& log = Log::Get();
    const auto& [state, saved] = loaded;
    std::string error;
    if (const std::string why = IdentityOf(simulator, device).Mismatch(saved); !why.empty()) {
        log.Error("--load-state: " + options.loadStatePath + " cannot be loaded: " + why);
        return false;
    }
    if (!simulator.RestoreState(state, &error)) {
        log.Error("--load-state: " + options.loadStatePath + " cannot be loaded: " + error);
        return false;
    }
    log.Printf("state: %s loaded; the run goes on from frame %llu", options.loadStatePath.c_str(),
               static_cast<unsigned long long>(state.frame));
    return true;
}

// --save-state: the last life's state at the end of the run, before the
// applet is stopped and released; false after one line when it was not
// written.
bool SaveState(Simulator& simulator, const Options& options, const std::string& device) {
    Log& log = Log::Get();
    std::string error;
    std::optional<AppletState> state = simulator.CaptureState(&error);
    if (!state) {
        log.Line("--save-state: " + error + "; " + options.saveStatePath + " not written");
        return false;
    }
    if (const std::vector<uint8_t> bytes = EncodeState(*state, IdentityOf(simulator, device));
        !WriteFileAtomically(
            options.saveStatePath,
            [&bytes](std::FILE* out, std::string*) {
                return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            },
            &error)) {
        log.Line("--save-state: " + error);
        return false;
    }
    log.Printf("state: frame %llu saved to %s (%zu bytes of the applet's)", static_cast<unsigned long long>(state->frame),
               options.saveStatePath.c_str(), state->Bytes());
    return true;
}

// What the session's applet lives share: each life is a Simulator of its
// own (its heap, its timers, its load of the module), one after another.
struct Lives {
    Clock& clock;
    FrontEnd& frontEnd;
    Graphics* graphics;
    ResourceFolder& resources;
    Session& session;
    ReplayGate& gate;
    ModuleWatch* watch;  // null without --watch
    const Options& options;
    const std::string& device;
    // --load-state's state, for the first life.
    const std::optional<std::pair<AppletState, StateIdentity>>& loaded;
};

// Runs the session's lives: a restart (a stop with --restart-on-stop, or
// asked for in the window) releases the applet and starts it anew with the
// same seed; a reload (--watch) releases it, and the new module replays
// the life's events up to the frame shown and goes on from there. The
// session's status.
int RunLives(const Lives& lives, RunConfig config) {
    Log& log = Log::Get();
    int status = kExitOk;
    std::shared_ptr<const ModuleFile> running;  // the bytes of the module of the life before
    bool reloading = false;
    for (;;) {
        std::optional<Simulator> simulator;
        simulator.emplace(config, lives.clock, lives.frontEnd, lives.graphics,
                          [&resources = lives.resources](const char* file, uint16_t id, uint32_t type) {
                              return resources.LoadBitmap(file, id, type);
                          });
        lives.session.Attach(*simulator, config.firstFrame);
        RunMemory memory(simulator->services().allocator, [&simulator] { return simulator->Library(); });
        lives.graphics->SetAppletMemory(&memory);
        const bool started = simulator->Start();
        if (!started && reloading && !simulator->AppletFailure()) {
            // The new module did not start: what was running goes on, its
            // frames replayed again.
            simulator->Finish();
            lives.graphics->SetAppletMemory(nullptr);
            log.SetFrame(config.replayThrough);
            log.Line("reload: the new module did not start; the running module goes on");
            config.module = running;
            reloading = false;
            continue;
        }
        if (started && lives.loaded && config.firstFrame == 0 && !reloading &&
            !LoadState(*simulator, lives.options, lives.device, *lives.loaded)) {
            simulator->Finish();
            lives.graphics->SetAppletMemory(nullptr);
            lives.session.Finish(*simulator);
            return kExitUsage;
        }
        if (started) lives.session.StartRecording(*simulator);
        enum class Next { kEnd, kRestart, kReload } next = Next::kEnd;
        std::shared_ptr<const ModuleFile> rebuilt;
        // In the window hsim's own keys go back in time and keep a state,
        // of this life.
        std::optional<Rewinder> rewind;
        std::optional<AppletState> slot;
        if (started && lives.frontEnd.RealTime()) {
            rewind.emplace(*simulator, RewindOptions{});
            rewind->SetCut([&](uint64_t keepThrough) { lives.session.CutRecording(*simulator, keepThrough); });
        }
        while (started) {
            if (rewind && lives.frontEnd.Rewinding()) RewindWhileHeld(*simulator, lives.frontEnd, *rewind);
            if (const HostCommand command = lives.frontEnd.TakeCommand(); command == HostCommand::kRestart) {
                next = Next::kRestart;
                break;
            } else if (command != HostCommand::kNone) {
                CarryOut(command, *simulator, rewind ? &*rewind : nullptr, &slot, lives.session);
                continue;
            }
            if (!simulator->Step()) break;
            if (lives.watch && lives.watch->Changed() && (rebuilt = RebuiltModule(config.modulePath))) {
                next = Next::kReload;
                break;
            }
        }
        if (rewind && simulator->FramesRun() > config.firstFrame)
            log.Printf("rewind: %zu state(s) kept, %.1f MiB; keeping them took %.3f ms a frame", rewind->Keyframes(),
                       static_cast<double>(rewind->Bytes()) / (1 << 20),
                       static_cast<double>(rewind->CaptureNs()) / 1e6 /
                           static_cast<double>(simulator->FramesRun() - config.firstFrame));
        rewind.reset();
        if (next == Next::kEnd && simulator->Restarting()) next = Next::kRestart;
        if (simulator->AppletFailure()) next = Next::kEnd;
        const uint64_t frames = simulator->FramesRun();
        if (next == Next::kReload)
            log.Printf("reload: %s was rebuilt; the applet is released and the new module replays frames %llu to %llu",
                       std::filesystem::path(config.modulePath).filename().c_str(),
                       static_cast<unsigned long long>(config.firstFrame + 1), static_cast<unsigned long long>(frames));
        else if (next == Next::kRestart && !simulator->Restarting())
            log.Printf("restart: asked for after frame %llu; the applet is released and starts again",
                       static_cast<unsigned long long>(frames));
        if (next == Next::kEnd && started && !lives.options.saveStatePath.empty() &&
            !SaveState(*simulator, lives.options, lives.device))
            status = Worse(status, kExitOutputFailed);
        status = Worse(status, simulator->Finish());
        lives.graphics->SetAppletMemory(nullptr);
        if (next == Next::kEnd) {
            if (!lives.session.Finish(*simulator)) status = Worse(status, kExitOutputFailed);
            return status;
        }
        if (!lives.session.EndLife(*simulator)) status = Worse(status, kExitOutputFailed);
        // Every life has the first one's seed.
        config.seed = simulator->services().random.Seed();
        config.scriptCursor = simulator->ScriptCursor();
        running = simulator->ModuleBytes();
        if (next == Next::kRestart) {
            config.module = running;
            config.firstFrame = frames;
            config.replayEvents.clear();
            config.replayThrough = 0;
            log.Printf("restart: the applet starts again after frame %llu, seed %u",
                       static_cast<unsigned long long>(frames), *config.seed);
        } else {
            config.module = rebuilt;
            config.replayEvents = simulator->Delivered();
            config.replayThrough = frames;
            lives.gate.DropThrough(frames);
            reloading = true;
        }
    }
}

// The run itself, on the applet thread; `windowOpener` opens the window when
// the run has one.
int RunOnAppletThread(const Options& options, WindowOpener* windowOpener) {
    Log& log = Log::Get();
    log.SetTerse(options.quiet);
    std::string error;
    if (!options.logPath.empty() && !log.OpenFile(options.logPath, &error)) return Fail(error);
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
    if (const StrayCalls stray = StrayCallCounts(); stray.gl + stray.egl != 0)
        log.Printf("graphics: the applet made %llu GL and %llu EGL call(s) through objects it had released",
                   static_cast<unsigned long long>(stray.gl), static_cast<unsigned long long>(stray.egl));
    captured = frames.Finish() && captured;
    if (sheet) captured = sheet->Finish() && captured;
    if (recording) captured = recording->Finish() && captured;
    if (frameTimes && !frameTimes->Close(&error)) {
        log.Line(error);
        captured = false;
    }
    if (session->WantsGLStats()) graphics->PrintGLStats(stdout);
    // A log file that could not be written whole was said at the first
    // failure; it fails the run as any other output does.
    if (!log.CloseFile()) captured = false;
    // What the checking GL found is a fault of the applet's, like a leak.
    if (status == kExitOk && glFindings != 0) status = kExitLeaks;
    if (status == kExitOk && !captured) status = kExitOutputFailed;
    return status;
}

}  // namespace

int RunHsim(const Options& options) {
    // A state saved by one process loads in another only with the module at
    // the same address: loaded first, before the graphics and the window
    // map anything.
    if (!options.saveStatePath.empty() || !options.loadStatePath.empty())
        ModuleLibrary::Preload(options.modulePath.empty() ? DefaultModulePath() : options.modulePath);
    // Headless, all of it is the one thread's; with a window, this thread
    // keeps the window and the run goes to a thread of its own.
    if (options.headless) return RunOnAppletThread(options, nullptr);
    return RunBesideWindow([&options](WindowOpener& opener) { return RunOnAppletThread(options, &opener); });
}

}  // namespace hsim
