#include "frontends/headless_front_end.h"

#include <csignal>

namespace hsim {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd() {
    gInterrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool HeadlessFrontEnd::WaitEvents(int64_t, std::vector<InputEvent>&) { return gInterrupted == 0; }

}  // namespace hsim
