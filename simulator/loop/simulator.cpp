// One run of the module, from loading it to the leak report.
#include "loop/simulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <utility>

#include "common/exit_status.h"
#include "common/log.h"
#include "loop/interrupts.h"
#include "objects/object.h"

namespace hsim {
namespace {

uint32_t PickSeed(const std::optional<uint32_t>& seed) { return seed ? *seed : RandomSource::DrawSeed(); }

bool IsKeyEvent(const InputEvent& event) {
    return event.code == PF_EVT_KEY_PRESS || event.code == PF_EVT_KEY_RELEASE;
}

}  // namespace

Simulator::Simulator(RunConfig config, Clock& clock, FrontEnd& frontEnd, Graphics* graphics,
                     ResourceLoader resources)
    : config_(std::move(config)),
      outerClock_(clock),
      clock_(clock, config_.replayThrough > 0),
      frontEnd_(frontEnd),
      graphics_(graphics),
      calls_(config_.watchdogSeconds),
      services_(PickSeed(config_.seed)),
      scope_(services_),
      shell_(config_.screen, timers_, clock_, graphics, std::move(resources)) {
    services_.allocator.SetHeapLimit(config_.heapLimit);
    services_.allocator.SetFailAt(config_.failAlloc);
    shell_.SetFaults(config_.faults);
    // The applet's references before the module: what it holds beyond them
    // at the end is its leak.
    refsAtLoad_ = ReferenceSnapshot::Take();
    scriptCursor_ = config_.scriptCursor;
    framesRun_ = config_.firstFrame;
    ranFrame_ = config_.firstFrame > 0;
    // The log goes by the session's time, across the applet's lives.
    Log::Get().SetClock([this] { return outerClock_.NowUs() / 1000; });
    Log::Get().SetFrame(framesRun_);
    Log::Get().SetReporting(false);
    if (clock_.Replaying()) {
        replayStartNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
        Log::Get().SetMuted(true);
    }
}

Simulator::~Simulator() {
    Finish();
    // What is said after the run (the outputs closing) keeps the run's end
    // time, not a stamp of 0 that reads as before it.
    const int64_t endMs = outerClock_.NowUs() / 1000;
    Log::Get().SetClock([endMs] { return endMs; });
}

int Simulator::Run() {
    if (Start()) {
        while (Step()) {
        }
    }
    return Finish();
}

template <typename F>
bool Simulator::CallApplet(EntryPoint entry, F&& call, InputEvent event) {
    // What the call presents is one picture: the running frame's for its
    // timer, the coming frame's for anything else.
    const bool timer = entry == EntryPoint::kTimer;
    if (graphics_) graphics_->CallBegins(timer ? framesRun_ : framesRun_ + 1);
    const bool returned = calls_.Call({entry, framesRun_, event}, std::forward<F>(call));
    if (timer && returned && presenting_ && !clock_.Replaying())
        for (FrameObserver* observer : config_.frameObservers) observer->AppletReturned(framesRun_);
    // A read-back still owed must not touch a driver that faulted.
    if (!returned && calls_.Fault()->outsideModule && graphics_) graphics_->Abandon();
    const bool presented = graphics_ && graphics_->CallEnds();
    if (!returned) {
        ReportFailure();
        return false;
    }
    // A picture presented between frames is shown at once; the frame it
    // ends up in comes at the frame's end, as every frame does.
    if (presented && !timer && !clock_.Replaying())
        if (const std::optional<RgbView> picture = graphics_->Picture()) frontEnd_.ShowPicture(*picture);
    return true;
}

void Simulator::ReportFailure() {
    const AppletFault& fault = *calls_.Fault();
    Log::Get().SetMuted(false);
    for (const std::string& line : fault.lines) Log::Get().Line(line);
    // A fault inside the driver may have left it in any state: hsim makes
    // no further GL or EGL call, and the pictures already taken are all.
    if (fault.outsideModule && graphics_) {
        graphics_->Abandon();
        Log::Get().Line("hsim: the fault was outside the applet's code: no further GL or EGL call is made");
    }
    services_.allocator.SetInFrame(false);
    ended_ = true;
}

bool Simulator::Start() {
    Log& log = Log::Get();
    std::string error;
    library_ = config_.module ? ModuleLibrary::Load(config_.module, &error)
                              : ModuleLibrary::Open(config_.modulePath, &error);
    if (!library_) {
        Log::Get().SetMuted(false);
        // Its constructors did not return.
        if (calls_.Fault()) {
            ReportFailure();
            return false;
        }
        log.Error(error);
        startStatus_ = kExitUsage;
        return false;
    }
    moduleBytes_ = library_->FileBytes();
    shell_.SetTimerOwner(kAppletOwner);
    library_->OnCrash([this](const ModuleCrash& crash) { calls_.EndAsCrash(crash.what, crash.at, crash.detail); });
    // A module whose code has no host frames says where its call is itself.
    if (std::function<std::string()> where = library_->Where()) {
        calls_.SetEmulated(std::move(where));
    } else {
        calls_.SetModule(reinterpret_cast<const void*>(library_->Entry()), library_->CodeRanges());
    }
    int32_t loaded = -1;
    if (!CallApplet(EntryPoint::kModuleLoad,
                    [&] { loaded = library_->Entry()(shell_.shell(), GetUtilityTable(), &module_); })) {
        module_ = nullptr;
        return false;
    }
    if (loaded != 0 || !module_) {
        log.Error(config_.modulePath + ": " + PF_MODULE_ENTRY + " failed with " + std::to_string(loaded));
        module_ = nullptr;
        startStatus_ = kExitUsage;
        return false;
    }
    int32_t created = -1;
    if (!CallApplet(EntryPoint::kCreate,
                    [&] {
                        created = calls_.Code("the module's CreateInstance", module_->ops->CreateInstance)(
                            module_, shell_.shell(), PF_CLASS_APPLET, &applet_);
                    })) {
        applet_ = nullptr;
        return false;
    }
    if (created != 0 || !applet_) {
        char text[96];
        std::snprintf(text, sizeof text, ": creating the applet (class 0x%08X) failed with %d", PF_CLASS_APPLET, created);
        log.Error(config_.modulePath + text);
        applet_ = nullptr;
        startStatus_ = kExitUsage;
        return false;
    }
    // Said once the run is on, so that a failed start stays one line.
    if (!config_.seed) {
        const uint32_t seed = services_.random.Seed();
        log.Printf("random seed %u (--seed %u repeats this run)", seed, seed);
    }
    SendLogged({PF_EVT_START, 0, 0});
    return !calls_.Fault();
}

bool Simulator::SendEvent(const InputEvent& event) {
    if (!applet_) return false;
    bool handled = false;
    CallApplet(
        EntryPoint::kEvent,
        [&] {
            handled = calls_.Code("the applet's HandleEvent", applet_->ops->HandleEvent)(applet_, event.code,
                                                                                         event.param1, event.param2) != 0;
        },
        event);
    return handled;
}

bool Simulator::SendLogged(const InputEvent& event) {
    const bool handled = SendEvent(event);
    if (calls_.Fault()) return false;
    if (!IsKeyEvent(event) || config_.logKeyEvents)
        Log::Get().Printf("event %s -> %s", EventText(event).c_str(), handled ? "handled" : "not handled");
    return handled;
}

bool Simulator::Deliver(uint64_t frame, const InputEvent& event) {
    if (IsKeyEvent(event) && !config_.keys.empty() && !config_.keys.contains(static_cast<uint16_t>(event.param1))) {
        if (missingKeysLogged_.insert(static_cast<uint16_t>(event.param1)).second)
            Log::Get().Printf("key %s: this device has no such key; its events are not delivered",
                              EventText({PF_EVT_KEY_PRESS, event.param1, 0}).substr(6).c_str());
        return true;
    }
    if (presenting_) {
        if (config_.eventDelivered) config_.eventDelivered(frame, event);
        for (const auto& listener : eventListeners_) listener(frame, event);
    }
    // A stretch run again after a state put back delivers its events again:
    // the life's history has them once more.
    delivered_.push_back({frame, event});
    SendLogged(event);
    if (calls_.Fault()) return false;
    // The handset closes an applet it has stopped.
    if (event.code == PF_EVT_STOP) {
        stopSent_ = true;
        if (!config_.restartOnStop) return End("the applet was stopped");
        restarting_ = true;
        return End("the applet was stopped; it starts again (--restart-on-stop)");
    }
    return true;
}

std::optional<uint64_t> Simulator::PlannedLastFrame(const RunConfig& config) {
    // An end (or a stop) in the script ends the run before its frame,
    // --frames or not.
    const std::optional<uint64_t> stop = config.script.StopFrame();
    if (config.frames) return stop ? std::min(*stop, *config.frames) : *config.frames;
    // Without --frames the script's last frame runs, its steps delivered.
    return config.script.LastFrame();
}

bool Simulator::End(const std::string& reason) {
    // Short of --frames, the line says how far short.
    const std::string of = config_.frames && framesRun_ < *config_.frames
                               ? " of " + std::to_string(*config_.frames)
                               : std::string();
    if (!ended_)
        Log::Get().Printf("run ends after frame %llu%s: %s", static_cast<unsigned long long>(framesRun_), of.c_str(),
                          reason.c_str());
    ended_ = true;
    return false;
}

void Simulator::EndReplay() {
    clock_.EndReplay();
    Log::Get().SetMuted(false);
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count() - replayStartNs_;
    Log::Get().Printf("reload: %llu frame(s) replayed in %.1f ms; the run goes on from frame %llu",
                      static_cast<unsigned long long>(framesRun_ - config_.firstFrame), static_cast<double>(ns) / 1e6,
                      static_cast<unsigned long long>(framesRun_ + 1));
}

bool Simulator::Step() {
    if (ended_ || !applet_) return false;
    TellAgain();
    if (clock_.Replaying() && framesRun_ >= config_.replayThrough) EndReplay();
    if (config_.frames && framesRun_ >= *config_.frames) return End("--frames reached");
    // Without --frames the script's last frame is the run's: its steps are
    // delivered and it runs first.
    const auto& steps = config_.script.steps;
    if (!config_.frames && scriptCursor_ == steps.size())
        if (const std::optional<uint64_t> last = config_.script.LastFrame(); last && framesRun_ >= *last)
            return End("the input script is done");
    input_.clear();
    switch (clock_.Wait(NextDue(), frontEnd_, input_)) {
        case WaitResult::kClosed:
            // Said as what it was, so a log read later tells the two apart.
            if (const int signal = Interrupts::First(); signal != 0)
                return End(std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
            return End("the window was closed");
        case WaitResult::kIdle: return End("no timer is pending");
        case WaitResult::kInput:
            for (const InputEvent& event : input_)
                if (!Deliver(framesRun_ + 1, event)) return false;
            return true;
        case WaitResult::kDue: break;
    }
    return RunDue(true);
}

bool Simulator::RunDue(bool deliverScript) {
    // The script's steps for the coming frame go first, after what a
    // reload replays for it (what came before them the first time).
    const auto& steps = config_.script.steps;
    const uint64_t frame = framesRun_ + 1;
    const auto& replay = config_.replayEvents;
    while (replayCursor_ < replay.size() && replay[replayCursor_].frame <= frame)
        if (const InputEvent& event = replay[replayCursor_++].event; deliverScript && !Deliver(frame, event))
            return false;
    while (scriptCursor_ < steps.size() && steps[scriptCursor_].frame <= frame) {
        const ScriptStep& step = steps[scriptCursor_++];
        if (!deliverScript) continue;
        if (step.end) return End("the input script says end");
        if (!Deliver(frame, step.event)) return false;
    }
    // Those steps may have moved the timer.
    std::optional<Timer> timer;
    if (!PopFrameTimer(&timer)) return false;
    if (timer) RunTimer(*timer);
    if (calls_.Fault()) return false;
    if (config_.replay && !config_.replay->Divergence().empty()) {
        Log::Get().SetReporting(true);
        Log::Get().Line(config_.replay->Divergence());
        replayDiverged_ = true;
        return End("the replay diverged");
    }
    return true;
}

std::optional<int64_t> Simulator::NextDue() const {
    if (const TimerLine* line = config_.script.TimerOf(framesRun_ + 1))
        if (const std::optional<int64_t> due = timers_.DueOf(line->request)) return due;
    return timers_.NextDue();
}

bool Simulator::PopFrameTimer(std::optional<Timer>* timer) {
    const uint64_t frame = framesRun_ + 1;
    // With one timer pending there is nothing to choose, and nothing to say.
    const bool choice = timers_.Pending() > 1;
    const TimerLine* line = config_.script.TimerOf(frame);
    // A frame run again takes the timer it took the first time.
    if (const std::optional<uint64_t> again = std::exchange(stepTimer_, std::nullopt))
        if ((*timer = timers_.PopRequest(*again)) && (*timer)->dueUs > clock_.NowUs())
            clock_.SetNowUs((*timer)->dueUs);
    if (line && !*timer) {
        *timer = timers_.PopRequest(line->request);
        if (*timer) {
            // Virtual time goes to it, as it would to the earliest.
            if ((*timer)->dueUs > clock_.NowUs()) clock_.SetNowUs((*timer)->dueUs);
        } else if (config_.replay) {
            Log::Get().SetReporting(true);
            Log::Get().Printf("replay diverged at frame %llu: the timer of request %llu (line %d) is not pending",
                              static_cast<unsigned long long>(frame), static_cast<unsigned long long>(line->request),
                              line->line);
            replayDiverged_ = true;
            return End("the replay diverged");
        }
    }
    // Without a line for the frame (or, playing a script, with one whose
    // timer is gone) the clock chooses.
    if (!*timer) *timer = timers_.PopDue(clock_.NowUs());
    // What real time chose, and what the script did, is said again; virtual
    // time chooses the same way again by itself.
    if (!*timer || !choice || !presenting_ || clock_.Replaying()) return true;
    if ((line || frontEnd_.RealTime()) && config_.timerChosen) config_.timerChosen(frame, (*timer)->sequence);
    for (const auto& listener : timerListeners_) listener(frame, (*timer)->sequence);
    return true;
}

void Simulator::RunTimer(const Timer& timer) {
    ++framesRun_;
    Log::Get().SetFrame(framesRun_);
    // A replayed frame was told the first time.
    const bool told = presenting_ && !clock_.Replaying();
    if (told)
        for (FrameObserver* observer : config_.frameObservers) observer->FrameBegins(framesRun_);
    services_.allocator.SetFrame(framesRun_);
    services_.allocator.SetInFrame(true);
    // A frame that did not end is not told as ended.
    if (!CallApplet(EntryPoint::kTimer,
                    [&] { calls_.Code("the applet's timer callback", timer.callback)(timer.data); }))
        return;
    ranFrame_ = true;
    services_.allocator.SetInFrame(false);
    services_.allocator.CheckSome();
    // The frame's picture, the last one presented by now, goes to the
    // outputs; the time that takes is hsim's, within the frame.
    if (!presenting_) return;
    if (graphics_) graphics_->FrameEnds(framesRun_);
    if (told)
        for (FrameObserver* observer : config_.frameObservers) observer->FrameEnds(framesRun_);
}

int Simulator::Finish() {
    if (exitStatus_) return *exitStatus_;
    Log& log = Log::Get();
    log.SetMuted(false);
    log.SetReporting(true);
    ended_ = true;
    if (calls_.Fault()) return FinishFailed();
    // A replay that ended before its last hashed frame did not hold either.
    if (config_.replay && applet_ && !replayDiverged_) {
        if (const std::string verdict = config_.replay->Verdict(framesRun_); !verdict.empty()) {
            log.Line(verdict);
            replayDiverged_ = true;
        }
        // A replay that passed because it had nothing to compare must not
        // read as one that held.
        if (!config_.replay->Checking()) log.Line("replay: the file holds no frame hashes; nothing was checked");
    }
    if (applet_) {
        if (!stopSent_) SendLogged({PF_EVT_STOP, 0, 0});
        uint32_t left = 0;
        if (!calls_.Fault())
            CallApplet(EntryPoint::kAppletRelease,
                       [&] { left = calls_.Code("the applet's Release", applet_->ops->Release)(applet_); });
        if (left != 0) log.Printf("the applet still has %u reference(s) after its release", left);
        applet_ = nullptr;
    }
    // Whatever the release left pending must never fire.
    timers_.DropOwner(kAppletOwner);
    if (module_ && !calls_.Fault())
        CallApplet(EntryPoint::kModuleRelease,
                   [&] { calls_.Code("the module's Release", module_->ops->Release)(module_); });
    module_ = nullptr;
    if (calls_.Fault()) return FinishFailed();
    // Its destructors and atexit handlers run in the unload: one that does
    // not return ends the run as a fault, and what the applet left is still
    // counted (none of its code runs again).
    library_.reset();
    const bool unloadFailed = calls_.Fault().has_value();
    if (unloadFailed) ReportFailure();

    // Every reference the applet took must have come back, and none more.
    const std::vector<std::string> objectLeaks = refsAtLoad_.Leaks();
    for (const std::string& line : objectLeaks) log.Line(line);
    bool leaked = !objectLeaks.empty();
    if (const uint64_t refused = refsAtLoad_.RefusedReleases(); refused != 0) {
        log.Printf("references: %llu release(s) beyond the applet's own were refused",
                   static_cast<unsigned long long>(refused));
        leaked = true;
    }
    // Every block, live or freed, once nothing of the module's can write.
    services_.allocator.CheckAll();
    const uint64_t heapFaults = services_.allocator.Faults();
    const auto live = services_.allocator.LiveBlocks();
    leaked = leaked || !live.empty() || heapFaults != 0;
    // A start that failed says so in one line; the report follows only when
    // the failure left something behind.
    if (startStatus_ == kExitOk || leaked) {
        const HeapStats& stats = services_.allocator.Stats();
        log.Printf("heap: peak %llu bytes in %llu blocks; %llu allocations (%llu refused), %llu during frames",
                   static_cast<unsigned long long>(stats.peakBytes), static_cast<unsigned long long>(stats.peakBlocks),
                   static_cast<unsigned long long>(stats.allocations), static_cast<unsigned long long>(stats.refused),
                   static_cast<unsigned long long>(stats.frameAllocations));
        if (heapFaults != 0) log.Printf("heap: %llu fault(s) found", static_cast<unsigned long long>(heapFaults));
        for (const std::string& line : LeakReport(live, refsAtLoad_.Held())) log.Line(line);
    }

    const int interrupt = Interrupts::First();
    exitStatus_ = startStatus_ != kExitOk ? startStatus_
                  : unloadFailed            ? kExitAppletFailed
                  : replayDiverged_         ? kExitReplayDiverged
                  : interrupt != 0          ? kExitInterruptedBase + interrupt
                  : leaked                  ? kExitLeaks
                  : !ranFrame_              ? kExitNoFrame
                                            : kExitOk;
    // A smoke test's run that never got going must not pass as one that ran.
    if (*exitStatus_ == kExitNoFrame) log.Line("hsim: the applet ran no frame");
    return *exitStatus_;
}

int Simulator::FinishFailed() {
    // The applet's code cannot be trusted again: no stop event, no release,
    // and its library stays mapped (unloading would run its destructors).
    applet_ = nullptr;
    module_ = nullptr;
    timers_.DropOwner(kAppletOwner);
    if (library_) library_->KeepLoaded();
    Log::Get().Line("leaks: not checked: the applet did not finish");
    exitStatus_ = kExitAppletFailed;
    return *exitStatus_;
}

}  // namespace hsim
