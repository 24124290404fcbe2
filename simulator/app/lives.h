// The session's applet lives, one Simulator after another: the first, and
// each restart (F4, or a stop with --restart-on-stop) and reload (--watch)
// after it, with the window's rewind and state slot (F7, F9) inside a life.
// app/run.cpp wires a run together and hands it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/options.h"
#include "app/session.h"
#include "common/frame.h"
#include "loop/applet_state.h"
#include "loop/clock.h"
#include "loop/front_end.h"
#include "loop/module_watch.h"
#include "loop/simulator.h"
#include "loop/state_file.h"
#include "objects/graphics.h"
#include "objects/resource_folder.h"

namespace hsim {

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
int RunLives(const Lives& lives, RunConfig config);

}  // namespace hsim
