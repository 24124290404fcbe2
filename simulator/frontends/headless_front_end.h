// The front end of --headless runs: virtual time, no window, no input but
// the script. An interrupt (Ctrl-C, SIGTERM) ends the run the regular way
// once the applet's call returns, so the applet is still stopped and released
// and the leak report written; a second one ends a call that does not return.
#pragma once

#include <memory>

#include "loop/front_end.h"
#include "loop/interrupts.h"

namespace hsim {

class HeadlessFrontEnd : public FrontEnd {
public:
    HeadlessFrontEnd() = default;
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;

    bool RealTime() const override { return false; }
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override;
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}

private:
    Interrupts interrupts_;
};

}  // namespace hsim
