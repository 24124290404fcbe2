// The module's code linked in and run on the simulator's own utility table,
// shell and timers, in virtual time, over the GL that draws nothing: a test
// can drive the applet by the frame and look inside the game as it runs.
#pragma once

#include <memory>

#include "applet/applet_record.h"
#include "loop/clock.h"
#include "objects/graphics.h"
#include "objects/resource_folder.h"
#include "objects/shell.h"
#include "objects/timer_queue.h"
#include "objects/utility_table.h"

namespace faults {

class AppletHarness {
public:
    explicit AppletHarness(uint32_t seed = 1);
    // Stops and releases the applet and the module if that has not happened.
    ~AppletHarness();

    // Loads the module, creates the applet and sends the start event.
    bool Start();
    // The applet's answer to one event.
    bool Event(uint32_t code, uint32_t param1 = 0);
    // Moves time to the next timer and runs it as a frame; false when no
    // timer is pending.
    bool Frame();
    // Stop event, then the releases; true when every reference and block
    // came back.
    bool Finish();

    AppletRecord* record() const { return reinterpret_cast<AppletRecord*>(applet_); }
    GameApp& game() const { return record()->mGame; }
    const hsim::HeapStats& heap() const { return services_.allocator.Stats(); }
    uint64_t frames() const { return frames_; }
    // The run's virtual time.
    int64_t NowUs() const { return clock_.NowUs(); }

private:
    hsim::PlatformServices services_;
    hsim::ServicesScope scope_{services_};
    hsim::TimerQueue timers_;
    hsim::VirtualClock clock_;
    std::unique_ptr<hsim::Graphics> graphics_;
    hsim::ResourceFolder resources_;
    hsim::ShellHost host_;
    Module* module_ = nullptr;
    Applet* applet_ = nullptr;
    uint64_t frames_ = 0;
    int interfacesAtStart_ = 0;  // the Graphics' own display
};

}  // namespace faults
