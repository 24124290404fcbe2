// The page as a front end: input is what the page queued (its keys and
// on-screen buttons, and its visibility as suspend and resume), and the loop
// never waits: the page calls in when its one-shot timer fires and the loop
// runs what is due then. Hidden, the page's clock stands still and nothing
// is called, so no timer of the applet fires.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "loop/clock.h"
#include "loop/front_end.h"

namespace hsim {

class WebFrontEnd final : public FrontEnd {
public:
    bool RealTime() const override { return true; }
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override;
    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const Frame&) override {}

    // What the page sends; delivered before the next frame.
    void Queue(const InputEvent& event) { queued_.push_back(event); }

private:
    std::vector<InputEvent> queued_;
};

// The page's clock. Virtual: time jumps to each timer as the page calls in
// (the demo and its test: the frames come at the native run's times, as
// fast as the page's timer goes). Real: the browser's clock, less the time
// the page was hidden. Either way a timer not yet due when the page calls
// in waits for the next call (Due says when).
class PageClock final : public Clock {
public:
    // `nowMs`: the browser's clock in milliseconds (the page's
    // emscripten_get_now).
    PageClock(bool virtualTime, std::function<double()> nowMs);
    int64_t NowUs() const override;
    WaitResult Wait(std::optional<int64_t> dueUs, FrontEnd& frontEnd, std::vector<InputEvent>& input) override;

    // Stops and restarts the clock (the page hidden and shown).
    void SetRunning(bool running);
    bool Running() const { return running_; }
    // The last Wait found its timer not yet due (nothing was run).
    bool Early() const { return early_; }

private:
    std::function<double()> nowMs_;
    bool virtual_;
    bool running_ = true;
    bool early_ = false;
    int64_t virtualUs_ = 0;
    double startMs_;     // the browser's clock at 0, moved on by the time hidden
    double stoppedMs_ = 0;  // when it stopped
};

}  // namespace hsim
