// One run of the module: load it, create the applet, send the start event,
// then dispatch timer expiries and input one at a time on this thread until
// the run ends; then stop, release the applet and the module, close the
// library and write the leak report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "inputs/device_profiles.h"
#include "inputs/input_script.h"
#include "inputs/replay.h"
#include "loop/applet_calls.h"
#include "loop/applet_state.h"
#include "loop/clock.h"
#include "loop/frame_observer.h"
#include "loop/front_end.h"
#include "loop/module_library.h"
#include "objects/object.h"
#include "objects/shell.h"
#include "objects/timer_queue.h"
#include "objects/utility_table.h"

namespace hsim {

// An event delivered before frame `frame`.
struct DeliveredEvent {
    uint64_t frame;
    InputEvent event;
};

struct RunConfig {
    std::string modulePath;
    ShellConfig screen;
    std::optional<uint64_t> heapLimit;
    uint64_t failAlloc = 0;           // 0: none
    ShellFaults faults;               // shell requests to refuse
    std::optional<uint32_t> seed;     // nothing: one is drawn and logged
    std::optional<uint64_t> frames;   // the run ends after this many
    InputScript script;               // no steps: no script
    // Told as each frame begins and ends, in order; they outlive the run.
    std::vector<FrameObserver*> frameObservers;
    // The keys the device has; events for others are not delivered. Empty:
    // every key.
    std::set<uint16_t> keys;
    bool logKeyEvents = false;  // log key events too, not just the others
    // Told of every event delivered, with the frame it came before.
    std::function<void(uint64_t frame, const InputEvent& event)> eventDelivered;
    // Told of the timer each frame was (the number of the request that set
    // it) when more than one was pending, so that the choice can be made
    // again: the script's timer lines make it in place of the clock.
    std::function<void(uint64_t frame, uint64_t request)> timerChosen;
    // Checks the frames of a replay (may be null); the first that differs
    // ends the run with kExitReplayDiverged. Outlives the run.
    const FrameHasher* replay = nullptr;
    // A call into the applet that has not returned after this many seconds
    // of wall time is ended as a hang; 0: no limit.
    double watchdogSeconds = 5;

    // One life of the applet in a session of several (a restart, a reload):
    // the module's bytes as read before (null: read modulePath at Start);
    // the session's frames before this life (its first frame is the next);
    // how far into the script the lives before got.
    std::shared_ptr<const ModuleFile> module;
    uint64_t firstFrame = 0;
    size_t scriptCursor = 0;
    // A reload: the events of the life it replaces, delivered again before
    // the same frames, through frame `replayThrough`, in virtual time and
    // unseen (no log line, no observer, no picture shown); then the run
    // goes on as it was.
    std::vector<DeliveredEvent> replayEvents;
    uint64_t replayThrough = 0;
    // A stop event ends this life only: Restarting() then says so.
    bool restartOnStop = false;

    // Runs as the handset `device`: its keys, and `screen` and `heapLimit`
    // (the profile's own, unless an option or the script set others).
    void UseDevice(const DeviceProfile& device, ScreenSize screenSize, std::optional<uint64_t> heapBytes) {
        screen = {screenSize.width, screenSize.height};
        heapLimit = heapBytes;
        keys = device.keys;
    }
    void UseDevice(const DeviceProfile& device) { UseDevice(device, device.screen, device.heapBytes); }
};

class Simulator {
public:
    // `graphics` may be null (no display can be created). Clock, front end
    // and graphics must outlive the simulator.
    Simulator(RunConfig config, Clock& clock, FrontEnd& frontEnd, Graphics* graphics, ResourceLoader resources);
    // Finishes the run if that has not happened.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Start, steps until the end, finish: the exit status.
    int Run();

    // Loads the module, creates the applet and sends the start event; false
    // after one line in the log when any of that fails.
    bool Start();
    // Waits for and dispatches one thing (a timer expiry with the script's
    // steps before it, or input); false once the run has ended.
    bool Step();
    // Stops and releases everything and writes the leak report; the exit
    // status. Further calls only return it.
    int Finish();

    // Sends one event to the applet; its result.
    bool SendEvent(const InputEvent& event);

    // What ended the applet's last call when it did not return (a crash, a
    // hang, exit): nothing while the applet behaves.
    const std::optional<AppletFault>& AppletFailure() const { return calls_.Fault(); }

    // The last frame a run of `config` gets to, when that is known in
    // advance: --frames N runs N frames, unless the script ends the run
    // first (`end`, or the stop event, before their frame); without
    // --frames the script's last frame runs (its last step's, or its last
    // hashed frame when it has no steps).
    static std::optional<uint64_t> PlannedLastFrame(const RunConfig& config);
    uint64_t FramesRun() const { return framesRun_; }
    // The bytes the module was loaded from, for another life (null when
    // the load failed).
    std::shared_ptr<const ModuleFile> ModuleBytes() const { return moduleBytes_; }
    // Where in the script this life has got to, and what it delivered.
    size_t ScriptCursor() const { return scriptCursor_; }
    const std::vector<DeliveredEvent>& Delivered() const { return delivered_; }
    // The life ended on a stop event with restartOnStop: the session goes
    // on with a new start.
    bool Restarting() const { return restarting_; }
    // A reload's replay is still going on.
    bool Replaying() const { return clock_.Replaying(); }

    PlatformServices& services() { return services_; }
    // The module's library once loaded (null before, and after the run).
    const ModuleLibrary* Library() const { return library_.get(); }

    // The applet's state now, between calls into it (loop/applet_state.h);
    // nothing, with `why` set, when there is no applet to take it of.
    std::optional<AppletState> CaptureState(std::string* why);
    // Puts a state taken by this run back: the run goes on from the frame
    // it was taken at. False with `why` set, and nothing changed, when the
    // applet's objects are no longer those of the state.
    bool RestoreState(const AppletState& state, std::string* why);
    // Puts back a state another run saved (--load-state), as RestoreState;
    // its place in the script is that run's, which a recording made from
    // the state does not share: the recording holds only what came after
    // the state, and is played from its first line.
    bool RestoreSavedState(const AppletState& state, std::string* why);
    // Runs the next frame with `input` delivered before it in place of the
    // front end's and the script's (whose steps it passes over): the frame
    // comes at once, the clock set to its timer: the timer of request
    // `timer` when given and pending (the one the clock chose the first
    // time), else the one the clock would choose. For running a stretch of
    // the run again from a state put back; false once the run has ended.
    bool StepWith(const std::vector<InputEvent>& input, std::optional<uint64_t> timer = std::nullopt);
    // Input from the front end that came while no frame could run (the run
    // going back in time), delivered before the next frame; false when it
    // ended the run.
    bool DeliverInput(const std::vector<InputEvent>& input);
    // Off: frames run and events delivered reach no frame sink, observer or
    // listener (a stretch run again, which was shown the first time).
    void SetPresenting(bool presenting) { presenting_ = presenting; }
    // Told of every event delivered while presenting, with its frame.
    void ListenToEvents(std::function<void(uint64_t frame, const InputEvent& event)> listener) {
        eventListeners_.push_back(std::move(listener));
    }
    // Told of the timer each presented frame was (its request) when more
    // than one was pending: what a run of the frame again must take.
    void ListenToTimers(std::function<void(uint64_t frame, uint64_t request)> listener) {
        timerListeners_.push_back(std::move(listener));
    }
    // Told as each presented frame begins and ends, after the run's own.
    void Observe(FrameObserver* observer) { config_.frameObservers.push_back(observer); }

    // The graphics the run draws through (may be null).

    Graphics* graphics() const { return graphics_; }
    ShellHost& shellHost() { return shell_; }
    TimerQueue& timers() { return timers_; }
    // When the coming frame's timer is due: the script's timer for it when
    // that one is pending, else the earliest.
    std::optional<int64_t> NextDue() const;
    Applet* applet() const { return applet_; }

private:
    static constexpr TimerOwner kAppletOwner = 1;

    bool End(const std::string& reason);
    // Runs one call into the applet; false (after the report) when it did
    // not return, which ends the run.
    template <typename F>
    bool CallApplet(EntryPoint entry, F&& call, InputEvent event = {});
    void ReportFailure();
    // Finish after a call that did not return.
    int FinishFailed();
    void RunTimer(const Timer& timer);
    // The coming frame: the script's steps for it (delivered, or only passed
    // over), then its timer if due; false once the run has ended.
    bool RunDue(bool deliverScript);
    // Takes the coming frame's timer, if it is due; false when the script's
    // timer for it is not pending in a replay (the run has ended).
    bool PopFrameTimer(std::optional<Timer>* timer);
    // Sends one event, logging it and the applet's answer.
    bool SendLogged(const InputEvent& event);
    // An event from the script or the front end, before frame `frame`:
    // false when it ended the run (the stop event).
    bool Deliver(uint64_t frame, const InputEvent& event);

    // The replay is done: the log, the observers and the clock go on.
    void EndReplay();
    // Tells the events a state put back had taken in, as delivered before
    // the coming frame (once, and only while presenting).
    void TellAgain();

    RunConfig config_;
    Clock& outerClock_;
    LifeClock clock_;
    FrontEnd& frontEnd_;
    Graphics* graphics_;
    AppletCalls calls_;
    PlatformServices services_;
    ServicesScope scope_;
    TimerQueue timers_;
    ShellHost shell_;
    std::unique_ptr<ModuleLibrary> library_;
    std::shared_ptr<const ModuleFile> moduleBytes_;
    std::vector<DeliveredEvent> delivered_;
    size_t replayCursor_ = 0;
    int64_t replayStartNs_ = 0;
    bool restarting_ = false;
    Module* module_ = nullptr;
    Applet* applet_ = nullptr;
    size_t scriptCursor_ = 0;
    uint64_t framesRun_ = 0;
    // A frame's timer returned, in this life or (a restart's) one before.
    bool ranFrame_ = false;
    std::vector<InputEvent> input_;
    bool ended_ = false;
    bool stopSent_ = false;
    bool replayDiverged_ = false;
    bool presenting_ = true;
    std::vector<std::function<void(uint64_t, const InputEvent&)>> eventListeners_;
    std::vector<std::function<void(uint64_t, uint64_t)>> timerListeners_;
    // StepWith's timer for the frame it runs.
    std::optional<uint64_t> stepTimer_;
    // The input of a state put back, to be told again.
    std::vector<InputEvent> toTellAgain_;
    std::set<uint16_t> missingKeysLogged_;
    std::optional<int> exitStatus_;  // set once finished
    int startStatus_ = kExitOk;
    ReferenceSnapshot refsAtLoad_;
};

}  // namespace hsim
