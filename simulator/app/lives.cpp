// The session's applet lives (app/lives.h).
#include "app/lives.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "common/exit_status.h"
#include "common/log.h"
#include "loop/applet_memory.h"
#include "loop/rewind.h"
#include "outputs/output_file.h"

namespace hsim {
namespace {

// Of two lives' statuses, the one the session ends with: a crash over a
// diverged replay over an interrupt over a leak; a life that ran no frame
// only over a clean one (a later life carries the frames before it).
int Worse(int a, int b) {
    auto rank = [](int status) {
        switch (status) {
            case kExitOk: return 0;
            case kExitNoFrame: return 1;
            case kExitOutputFailed: return 2;
            case kExitLeaks: return 3;
            case kExitReplayDiverged: return 5;
            case kExitAppletFailed: return 6;
            default: return status > kExitInterruptedBase ? 4 : 3;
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
    return {library ? library->BuildId() : "", device, library ? library->Base() : 0, HsimBuild()};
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

// The frame a state put back is on show at once: paused, or until the
// next frame, the window would go on showing the run that was left.
void ShowRestored(const Lives& lives, uint64_t frame) {
    if (!lives.graphics) return;
    if (const std::optional<RgbView> picture = lives.graphics->Picture()) lives.frontEnd.ShowRestored({frame, *picture});
}

// F7 keeps the run's state in the slot, F9 puts it back.
void CarryOut(HostCommand command, Simulator& simulator, Rewinder* rewind, std::optional<AppletState>* slot,
              const Lives& lives) {
    Session& session = lives.session;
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
    ShowRestored(lives, (*slot)->frame);
    log.Printf("state: back at frame %llu (%.1f ms)", static_cast<unsigned long long>((*slot)->frame), ms());
}

// --load-state: the state put back into the first life once it has
// started; false after one line when it cannot be.
bool LoadState(Simulator& simulator, const Lives& lives) {
    const Options& options = lives.options;
    const std::string& device = lives.device;
    const std::pair<AppletState, StateIdentity>& loaded = *lives.loaded;
    Log& log = Log::Get();
    const auto& [state, saved] = loaded;
    std::string error;
    if (const std::string why = IdentityOf(simulator, device).Mismatch(saved); !why.empty()) {
        log.Error("--load-state: " + options.loadStatePath + " cannot be loaded: " + why);
        return false;
    }
    if (!simulator.RestoreSavedState(state, &error)) {
        log.Error("--load-state: " + options.loadStatePath + " cannot be loaded: " + error);
        return false;
    }
    ShowRestored(lives, state.frame);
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
        !WriteOutputFile(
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
}  // namespace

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
    for (bool first = true;; first = false) {
        if (!first) lives.graphics->NewLife();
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
            !LoadState(*simulator, lives)) {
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
                CarryOut(command, *simulator, rewind ? &*rewind : nullptr, &slot, lives);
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

}  // namespace hsim
