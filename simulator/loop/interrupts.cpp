/*
 * Records interrupts and the window's closing in process-wide atomics, which the static getters
 * read from any thread. An Interrupts object resets them, installs the handler and puts the
 * previous signal actions back when destroyed.
 */
#include "loop/interrupts.h"

#include <atomic>
#include <chrono>
#include <csignal>

namespace hsim {
namespace {

std::atomic<int> gFirst{0};
std::atomic<int> gCount{0};
std::atomic<int64_t> gClosedNs{0};
struct sigaction gOldInt, gOldTerm;

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    // The exchange succeeds only while the value is 0: SIGINT followed by SIGTERM leaves SIGINT as
    // first, with a count of 2.
    gFirst.compare_exchange_strong(none, signal);
    gCount.fetch_add(1);
}

}  // namespace

Interrupts::Interrupts() {
    // Cleared before the handlers go in, so a signal arriving right after installation is not
    // wiped.
    gFirst = 0;
    gCount = 0;
    gClosedNs = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A blocking call in hsim (a pipe to ffmpeg, say) goes on after it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &gOldInt);
    sigaction(SIGTERM, &action, &gOldTerm);
}

Interrupts::~Interrupts() {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
}

int Interrupts::First() { return gFirst.load(); }
int Interrupts::Count() { return gCount.load(); }

void Interrupts::WindowClosed() {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t none = 0;
    gClosedNs.compare_exchange_strong(none, now);
}

int64_t Interrupts::WindowClosedNs() { return gClosedNs.load(); }

}  // namespace hsim
