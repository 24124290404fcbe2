// The simulator's side of the applet's state (loop/applet_state.h): taking
// it, putting it back, and stepping a run from there (the rewind's replays).
#include "loop/simulator.h"

#include <utility>

#include "common/log.h"
#include "loop/applet_state.h"

namespace hsim {

std::optional<AppletState> Simulator::CaptureState(std::string* why) {
    // A run that has ended still has its applet until it is finished.
    if (!applet_ || !library_) {
        if (why) *why = "there is no running applet to take the state of";
        return std::nullopt;
    }
    if (calls_.Fault()) {
        if (why) *why = "the applet's last call did not return, so its state is not whole";
        return std::nullopt;
    }
    AppletState state;
    state.frame = framesRun_;
    state.nowUs = clock_.NowUs();
    state.heap = services_.allocator.Capture();
    state.module = library_->Capture();
    state.objects = ObjectsImage::Take();
    state.timers = timers_.Capture();
    state.random = services_.random;
    state.scriptCursor = scriptCursor_;
    state.stopSent = stopSent_;
    state.timerRequests = shell_.TimerRequests();
    state.resourceRequests = shell_.ResourceRequests();
    for (const DeliveredEvent& d : delivered_)
        if (d.frame == framesRun_ + 1) state.takenIn.push_back(d.event);
    if (graphics_) {
        state.graphics = graphics_->CaptureState(why);
        if (!state.graphics) return std::nullopt;
    }
    return state;
}

bool Simulator::RestoreState(const AppletState& state, std::string* why) {
    if (!applet_ || !library_ || ended_) {
        if (why) *why = "there is no running applet to put the state back into";
        return false;
    }
    // Everything that may no longer match is checked before anything is
    // written: a refused state changes nothing.
    std::shared_ptr<const GraphicsState> gl = state.graphics;
    if (graphics_ && !gl && !state.graphicsFields.empty()) {
        StateReader in(state.graphicsFields);
        gl = graphics_->DecodeState(in, why);
        if (!gl) return false;
    }
    if (state.heap.arena.base != services_.allocator.Memory().Base()) {
        if (why) *why = "the heap's arena is not where it was when the state was taken";
        return false;
    }
    if (!library_->Check(state.module, why) || !state.objects.Check(why) ||
        (graphics_ && gl && !graphics_->CheckState(*gl, why)))
        return false;
    if (!clock_.SetNowUs(state.nowUs)) {
        if (why) *why = "this run's clock cannot be set back";
        return false;
    }
    state.objects.Restore(why);
    // Checked above; Mesa refusing a call of the state's is all that is left.
    if (graphics_ && gl && !graphics_->RestoreState(*gl, why)) return false;
    if (!services_.allocator.Restore(state.heap, why) || !library_->Restore(state.module, why)) return false;
    timers_.Restore(state.timers);
    services_.random = state.random;
    scriptCursor_ = state.scriptCursor;
    stopSent_ = state.stopSent;
    shell_.SetRequestCounts(state.timerRequests, state.resourceRequests);
    framesRun_ = state.frame;
    // What came after the state is undone: a reload must not replay it. The
    // input the state had taken in stays, and is told again once the run
    // goes on, after whatever cut the recording gets now.
    std::erase_if(delivered_, [&state](const DeliveredEvent& d) { return d.frame > state.frame; });
    for (const InputEvent& event : state.takenIn) delivered_.push_back({state.frame + 1, event});
    toTellAgain_ = state.takenIn;
    Log::Get().SetFrame(framesRun_);
    return true;
}

void Simulator::TellAgain() {
    for (const InputEvent& event : std::exchange(toTellAgain_, {})) {
        if (!presenting_) continue;
        if (config_.eventDelivered) config_.eventDelivered(framesRun_ + 1, event);
        for (const auto& listener : eventListeners_) listener(framesRun_ + 1, event);
    }
}

bool Simulator::RestoreSavedState(const AppletState& state, std::string* why) {
    if (!RestoreState(state, why)) return false;
    if (!config_.script.state.empty()) scriptCursor_ = 0;
    return true;
}

bool Simulator::DeliverInput(const std::vector<InputEvent>& input) {
    TellAgain();
    for (const InputEvent& event : input)
        if (ended_ || !Deliver(framesRun_ + 1, event)) return false;
    return !ended_;
}

bool Simulator::StepWith(const std::vector<InputEvent>& input, std::optional<uint64_t> timer) {
    if (ended_ || !applet_) return false;
    TellAgain();
    for (const InputEvent& event : input)
        if (!Deliver(framesRun_ + 1, event)) return false;
    // The events may have set the timer anew: it is looked for after them.
    std::optional<int64_t> due = timer ? timers_.DueOf(*timer) : std::nullopt;
    if (due) stepTimer_ = timer;
    else due = NextDue();
    if (!due) return End("no timer is pending");
    if (*due > clock_.NowUs()) clock_.SetNowUs(*due);
    return RunDue(false);
}

}  // namespace hsim
