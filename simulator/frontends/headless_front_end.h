// The front end of --headless runs: virtual time, no window, no input but
// the script. An interrupt (Ctrl-C) ends the run the regular way, so the
// applet is still stopped and released and the leak report written.
#pragma once

#include <memory>

#include "loop/front_end.h"

namespace hsim {

class HeadlessFrontEnd : public FrontEnd {
public:
    HeadlessFrontEnd();
    ~HeadlessFrontEnd() override;
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;

    bool RealTime() const override { return false; }
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override;
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}
};

}  // namespace hsim
