// Misbehaves in the module's own code that the system loader runs, the way
// HSIM_ACT_CODE says: in a constructor ("load-crash", "load-exit",
// "load-_exit", "load-spin"), in a destructor ("unload-crash",
// "unload-abort", "unload-exit") or in a handler it gave atexit
// ("atexit-_exit"). It leaks one tagged block at start, which the leak
// report must still name when the unload goes wrong.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "../hostile.h"

namespace {

bool CodeIs(const char* code) {
    const char* asked = std::getenv("HSIM_ACT_CODE");
    return asked && std::strcmp(asked, code) == 0;
}

void Misbehave(const char* stage) {
    char crash[32], abortIt[32], exitIt[32], underscore[32], spin[32];
    const struct {
        char* text;
        const char* what;
    } names[] = {{crash, "-crash"}, {abortIt, "-abort"}, {exitIt, "-exit"}, {underscore, "-_exit"}, {spin, "-spin"}};
    for (const auto& name : names) {
        std::strcpy(name.text, stage);
        std::strcat(name.text, name.what);
    }
    if (CodeIs(crash)) *static_cast<volatile int*>(nullptr) = 1;
    if (CodeIs(abortIt)) std::abort();
    if (CodeIs(exitIt)) std::exit(0);
    if (CodeIs(underscore)) _exit(0);
    volatile bool spinning = CodeIs(spin);
    while (spinning) {
    }
}

void AtExit() { Misbehave("atexit"); }

__attribute__((constructor)) void Load() {
    Misbehave("load");
    if (CodeIs("atexit-_exit")) std::atexit(AtExit);
}

__attribute__((destructor)) void Unload() { Misbehave("unload"); }

}  // namespace

extern "C" void HostileOnStart(Hostile* applet) {
    applet->util->tag(applet->util->alloc(32), "module_code.cpp", 55);
}
