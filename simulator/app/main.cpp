// hsim: the desktop simulator of the handset platform.
#include <sys/personality.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "common/exit_status.h"
#include "common/output_guard.h"
#include "loop/simulator.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    hsim::Options options;
    std::string error;
    if (!hsim::ParseCommandLine(args, &options, &error)) {
        std::fprintf(stderr, "hsim: %s\n", error.c_str());
        return hsim::kExitUsage;
    }
    if (options.help) {
        std::fputs(hsim::UsageText().c_str(), stdout);
        return hsim::kExitOk;
    }
    if (options.version) {
        std::fputs(hsim::VersionText().c_str(), stdout);
        return hsim::kExitOk;
    }
    // A state saved in one process is loaded in another only where the
    // module lands at the same address: run without address randomisation
    // (the process starts again as itself once, with it off).
    if (!options.saveStatePath.empty() || !options.loadStatePath.empty()) {
        const int persona = personality(0xffffffff);
        if (persona != -1 && !(persona & ADDR_NO_RANDOMIZE) && personality(persona | ADDR_NO_RANDOMIZE) != -1)
            execv("/proc/self/exe", argv);
        // Where that fails the run goes on; a load then says why it cannot.
    }
    // Before anything is opened: fds 0-2 held, the log's own descriptor, the
    // folder outputs are named from.
    hsim::GuardAtStart();
    const int status = hsim::RunHsim(options);
    {
        // What is left for standard output goes now, where a reader that
        // went away cannot end hsim with SIGPIPE.
        const hsim::WriteSignalsHeld held;
        std::fflush(stdout);
    }
    if (status == hsim::kExitAppletFailed) {
        // The applet's library is still mapped, its objects unreleased and
        // its destructors untrusted: with every output closed, end here
        // without running them (or a leak check over what it left).
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
