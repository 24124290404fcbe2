// What ends hsim from inside a native applet without being one of the five
// fault signals at one of its entry points: every other signal whose
// default would end the process, a stack the unwinder cannot follow, a
// thread of the applet's calling into the platform or exiting, a fork, the
// module's constructors and destructors going wrong. Each
// row ends with its status and its line, its outputs whole and no *.tmp
// left; none takes hsim down with a signal.
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "hostile_run.h"

namespace {

namespace fs = std::filesystem;

struct SignalRow {
    const char* name;  // the test's
    const char* act;   // acts/ACT.cpp
    std::map<std::string, std::string> env;
    std::vector<std::string> args;  // after the table's own
    int status;
    std::string line;  // text the log must hold
    const char* also = "";  // and more, elsewhere in what hsim says
};

std::string N(int signal) { return std::to_string(signal); }

std::map<std::string, std::string> Raise(int signal) {
    return {{"HSIM_ACT_HOW", "raise"}, {"HSIM_ACT_SIGNAL", N(signal)}};
}

std::string Crashed(const std::string& signal, const char* act) {
    return "hsim: the applet crashed: " + signal + " in the frame timer, frame 3, at " + act + ".so+0x";
}

std::map<std::string, std::string> Code(const char* code) { return {{"HSIM_ACT_CODE", code}}; }
constexpr const char* kLeak = "leak: 32 bytes, module_code.cpp:55, allocation #1";

// Runs to at most a million frames: a thread that acts a little after its
// frame returned finds the run still on.
const std::vector<std::string> kLong = {"--frames", "1000000"};

const SignalRow kRows[] = {
    // Signals the applet raises on the applet thread.
    {"sigusr1", "signals_raise", Raise(SIGUSR1), {}, 5, Crashed("SIGUSR1", "signals_raise")},
    // The watchdog's own signal, raised by the applet, is not a hang.
    {"sigusr2", "signals_raise", Raise(SIGUSR2), {}, 5, Crashed("SIGUSR2", "signals_raise")},
    {"sigsys", "signals_raise", Raise(SIGSYS), {}, 5, Crashed("SIGSYS", "signals_raise")},
    {"sighup", "signals_raise", Raise(SIGHUP), {}, 5, Crashed("SIGHUP", "signals_raise")},
    {"sigquit", "signals_raise", Raise(SIGQUIT), {}, 5, Crashed("SIGQUIT", "signals_raise")},
    {"sigstkflt", "signals_raise", Raise(SIGSTKFLT), {}, 5, Crashed("SIGSTKFLT", "signals_raise")},
    {"sigxcpu", "signals_raise", Raise(SIGXCPU), {}, 5, Crashed("SIGXCPU", "signals_raise")},
    {"sigalrm", "signals_raise", Raise(SIGALRM), {}, 5, Crashed("SIGALRM", "signals_raise")},
    {"sigrtmin", "signals_raise", Raise(SIGRTMIN), {}, 5, Crashed("SIGRTMIN", "signals_raise")},
    {"sigrtmax", "signals_raise", Raise(SIGRTMAX), {}, 5, Crashed("SIGRTMIN+" + N(SIGRTMAX - SIGRTMIN), "signals_raise")},
    // The kernel raises them at the applet's doing.
    {"breakpoint", "signals_raise", {{"HSIM_ACT_HOW", "trap"}}, {}, 5, Crashed("SIGTRAP", "signals_raise")},
    {"timer_real", "signals_raise", {{"HSIM_ACT_HOW", "timer"}, {"HSIM_ACT_TIMER", "real"}}, {}, 5,
     Crashed("SIGALRM", "signals_raise")},
    {"timer_virtual", "signals_raise", {{"HSIM_ACT_HOW", "timer"}, {"HSIM_ACT_TIMER", "virtual"}}, {}, 5,
     Crashed("SIGVTALRM", "signals_raise")},
    {"timer_prof", "signals_raise", {{"HSIM_ACT_HOW", "timer"}, {"HSIM_ACT_TIMER", "prof"}}, {}, 5,
     Crashed("SIGPROF", "signals_raise")},
    // Raised on a thread of the applet's own while the frame waits for it.
    {"thread_sigusr1", "signals_raise", {{"HSIM_ACT_HOW", "thread"}, {"HSIM_ACT_SIGNAL", N(SIGUSR1)}}, {}, 5,
     "hsim: the applet crashed: SIGUSR1 on another thread, in the frame timer, frame 3"},
    // Or later, while hsim is between calls or in another.
    {"thread_sigusr1_later", "signals_raise", {{"HSIM_ACT_HOW", "later"}, {"HSIM_ACT_SIGNAL", N(SIGUSR1)}}, kLong, 5,
     "hsim: the applet crashed: SIGUSR1 "},
    // Stacks the crash handler's walk cannot follow to the end.
    {"walk_return", "walk_wild", {{"HSIM_ACT_WALK", "return"}}, {}, 5, Crashed("SIGSEGV", "walk_wild"),
     "(WildReturnFault+0x"},
    {"walk_frame", "walk_wild", {{"HSIM_ACT_WALK", "frame"}}, {}, 5, Crashed("SIGSEGV", "walk_wild"),
     "(WildFrameFault+0x"},
    {"walk_0x1000", "walk_wild", {{"HSIM_ACT_WALK", "0x1000"}}, {}, 5,
     "hsim: the applet crashed: SIGSEGV in the frame timer, frame 3, at 0x1000 (in no loaded file)",
     "(CallThrough(unsigned long)+0x"},
    {"walk_data", "walk_wild", {{"HSIM_ACT_WALK", "data"}}, {}, 5, Crashed("SIGSEGV", "walk_wild"),
     "(CallThrough(unsigned long)+0x"},
    // The applet's own thread calls the platform, or exits, while the frame
    // waits for it, or later, while hsim is between calls or in another.
    {"thread_set_timer", "threads_call", {{"HSIM_ACT_THREAD", "SetTimer"}}, {}, 5,
     "hsim: the applet called SetTimer from a thread of its own, in the frame timer, frame 3"},
    {"thread_alloc", "threads_call", {{"HSIM_ACT_THREAD", "alloc"}}, {}, 5,
     "hsim: the applet called alloc from a thread of its own, in the frame timer, frame 3"},
    {"thread_add_ref", "threads_call", {{"HSIM_ACT_THREAD", "AddRef"}}, {}, 5,
     "hsim: the applet called AddRef from a thread of its own, in the frame timer, frame 3"},
    {"thread_exit", "threads_call", {{"HSIM_ACT_THREAD", "exit"}}, {}, 5,
     "hsim: the applet called exit(0) from a thread of its own, in the frame timer, frame 3"},
    {"thread_underscore_exit", "threads_call", {{"HSIM_ACT_THREAD", "_exit"}}, {}, 5,
     "hsim: the applet called _exit(0) from a thread of its own, in the frame timer, frame 3"},
    {"thread_set_timer_later", "threads_call", {{"HSIM_ACT_THREAD", "SetTimer"}, {"HSIM_ACT_WAIT", "no"}}, kLong, 5,
     "hsim: the applet called SetTimer from a thread of its own, "},
    {"thread_exit_later", "threads_call", {{"HSIM_ACT_THREAD", "exit"}, {"HSIM_ACT_WAIT", "no"}}, kLong, 5,
     "hsim: the applet called exit(0) from a thread of its own, "},
    // The child leaves at its first call back into hsim, and says nothing.
    {"fork", "fork_child", {}, {}, 0, "applet: the child ended with status 0"},
    // The module's own code that the system loader runs: its constructors
    // and, after the run, its destructors and atexit handlers. What the
    // applet leaked is still reported after a bad unload.
    {"load_crash", "module_code", Code("load-crash"), {}, 5,
     "hsim: the applet crashed: SIGSEGV in the module's load, frame 0, at module_code.so+0x", "Load()+0x"},
    {"load_exit", "module_code", Code("load-exit"), {}, 5, "hsim: the applet called exit(0) in the module's load, frame 0"},
    {"load_underscore_exit", "module_code", Code("load-_exit"), {}, 5,
     "hsim: the applet called _exit(0) in the module's load, frame 0"},
    {"load_spin", "module_code", Code("load-spin"), {"--watchdog", "0.5"}, 5,
     "hsim: the applet hung: the module's load did not return within "},
    {"unload_crash", "module_code", Code("unload-crash"), {}, 5,
     "hsim: the applet crashed: SIGSEGV in the module's unload, frame 10, at module_code.so+0x", kLeak},
    {"unload_abort", "module_code", Code("unload-abort"), {}, 5,
     "hsim: the applet crashed: SIGABRT in the module's unload, frame 10, at module_code.so+0x", kLeak},
    {"unload_exit", "module_code", Code("unload-exit"), {}, 5,
     "hsim: the applet called exit(0) in the module's unload, frame 10", kLeak},
    {"atexit_underscore_exit", "module_code", Code("atexit-_exit"), {}, 5,
     "hsim: the applet called _exit(0) in the module's unload, frame 10", kLeak},
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs the row's act in a new folder `dir`, with `args` before the row's
// own, and checks its status and its lines; what it said.
std::string RunRow(const SignalRow& row, const fs::path& dir, std::vector<std::string> args) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(std::string(HOSTILE_DIR) + "/" + row.act + ".so");
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(HSIM, args, dir, row.env, std::chrono::seconds(30));
    const std::string said = run.Said();
    EXPECT_EQ(run.status, row.status) << said;
    EXPECT_NE(said.find(row.line), std::string::npos) << "no \"" << row.line << "\" in:\n" << said;
    EXPECT_NE(said.find(row.also), std::string::npos) << "no \"" << row.also << "\" in:\n" << said;
    return said;
}

class RaisedAndForeign : public testing::TestWithParam<SignalRow> {};

TEST_P(RaisedAndForeign, EndWithTheirStatusAndLineAndLeaveTheOutputsWhole) {
    const SignalRow& row = GetParam();
    const fs::path dir = hostile::TestFolder(std::string("hostile_signals_") + row.name);
    const std::string said = RunRow(row, dir,
                                    {"--headless", "--frames", "10", "--gl", "null", "--seed", "1", "--watchdog", "5",
                                     "--record", "run.txt", "--log", "run.log"});
    // One run said it all: no second hsim (a forked child) spoke.
    EXPECT_LE(Count(said, "run ends after frame"), 1u) << said;
    if (row.status == 0) {
        EXPECT_EQ(Count(said, "run ends after frame"), 1u) << said;
    }
    const std::string log = ReadAll(dir / "run.log");
    EXPECT_NE(log.find(row.line), std::string::npos) << log;
    const std::string recording = ReadAll(dir / "run.txt");
    EXPECT_TRUE(recording.ends_with(" end\n")) << recording;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Acts, RaisedAndForeign, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<SignalRow>& row) { return std::string(row.param.name); });

// With a state to save or load the module is loaded before anything else,
// and its constructors run contained there too: one that does not return
// ends hsim at once, in one line, before any output is made.
const SignalRow kFirstRows[] = {
    {"load_crash", "module_code", Code("load-crash"), {}, 5,
     "hsim: the applet crashed: SIGSEGV in the module's load, frame 0, at module_code.so+0x", "Load()+0x"},
    {"load_exit", "module_code", Code("load-exit"), {}, 5, "hsim: the applet called exit(0) in the module's load, frame 0"},
    {"load_spin", "module_code", Code("load-spin"), {}, 5,
     "hsim: the applet hung: the module's load did not return within "},
};

class LoadedFirst : public testing::TestWithParam<SignalRow> {};

TEST_P(LoadedFirst, EndsAtTheLoadWithItsLineAndNoOutput) {
    const SignalRow& row = GetParam();
    const fs::path dir = hostile::TestFolder(std::string("hostile_first_") + row.name);
    RunRow(row, dir,
           {"--headless", "--frames", "10", "--gl", "null", "--watchdog", "0.5", "--save-state", "run.state", "--record",
            "run.txt"});
    // Only what the test's own process made: hsim's standard output and error.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename() == "out" || entry.path().filename() == "err") << entry.path();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Acts, LoadedFirst, testing::ValuesIn(kFirstRows),
                         [](const testing::TestParamInfo<SignalRow>& row) { return std::string(row.param.name); });

}  // namespace
