// Starts a thread of its own in its 3rd frame that calls into the platform
// or exits, as HSIM_ACT_THREAD says: "SetTimer", "alloc", "AddRef" (on the
// shell), "exit" or "_exit". The frame waits for it, unless HSIM_ACT_WAIT
// is "no": then the frame returns and the thread acts a little later, while
// hsim is between calls or in another.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "../hostile.h"

namespace {

bool Is(const char* name, const char* value) {
    const char* asked = std::getenv(name);
    return asked && std::strcmp(asked, value) == 0;
}

void Nothing(void*) {}

void* Act(void* data) {
    auto* applet = static_cast<Hostile*>(data);
    if (Is("HSIM_ACT_WAIT", "no")) usleep(40000);
    if (Is("HSIM_ACT_THREAD", "SetTimer")) {
        // A timer hsim's heap would keep: reached, it corrupts it.
        for (int i = 0; i < 1000; ++i) applet->shell->ops->SetTimer(applet->shell, 1000 + i, Nothing, &applet[i]);
    }
    if (Is("HSIM_ACT_THREAD", "alloc")) applet->util->free(applet->util->alloc(64));
    if (Is("HSIM_ACT_THREAD", "AddRef")) applet->shell->ops->AddRef(applet->shell);
    if (Is("HSIM_ACT_THREAD", "exit")) std::exit(0);
    if (Is("HSIM_ACT_THREAD", "_exit")) _exit(0);
    return nullptr;
}

}  // namespace

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame != 3) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Act, applet) != 0) return;
    if (Is("HSIM_ACT_WAIT", "no")) {
        pthread_detach(thread);
    } else {
        pthread_join(thread, nullptr);
    }
}
