// Raises a signal in its 3rd frame, the way HSIM_ACT_HOW says: "raise" (on
// the applet thread), "trap" (a breakpoint instruction), "timer" (an
// interval timer of the kind HSIM_ACT_TIMER names, "real", "virtual" or
// "prof", and a spin until it fires), "thread" (raised on a thread of the
// applet's own, which the frame waits for) or "later" (raised on a thread of
// its own a little after the frame returned, while hsim is between calls or
// in another). HSIM_ACT_SIGNAL is the signal's number; none of these ends
// the run by itself.
#include <unistd.h>

#include <pthread.h>
#include <sys/time.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "../hostile.h"

namespace {

bool HowIs(const char* how) {
    const char* asked = std::getenv("HSIM_ACT_HOW");
    return asked && std::strcmp(asked, how) == 0;
}

int Asked() {
    const char* number = std::getenv("HSIM_ACT_SIGNAL");
    return number ? std::atoi(number) : 0;
}

void* RaiseOnThread(void*) {
    if (HowIs("later")) usleep(40000);
    raise(Asked());
    return nullptr;
}

int TimerKind() {
    const char* kind = std::getenv("HSIM_ACT_TIMER");
    if (kind && std::strcmp(kind, "virtual") == 0) return ITIMER_VIRTUAL;
    if (kind && std::strcmp(kind, "prof") == 0) return ITIMER_PROF;
    return ITIMER_REAL;
}

}  // namespace

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    if (HowIs("raise")) raise(Asked());
    if (HowIs("trap")) asm volatile("int3");
    if (HowIs("timer")) {
        itimerval once = {};
        once.it_value.tv_usec = 20000;
        setitimer(TimerKind(), &once, nullptr);
        volatile bool spin = true;
        while (spin) {
        }
    }
    if (HowIs("thread")) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, RaiseOnThread, nullptr) == 0) pthread_join(thread, nullptr);
    }
    if (HowIs("later")) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, RaiseOnThread, nullptr) == 0) pthread_detach(thread);
    }
    applet->util->debugPrint("still here after frame 3");
}
