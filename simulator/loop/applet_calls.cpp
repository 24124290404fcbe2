#include "loop/applet_calls.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "common/applet_thread.h"
#include "common/log.h"
#include "common/shared_library.h"
#include "inputs/input_script.h"
#include "loaders/system_loader.h"
#include "loop/interrupts.h"
#include "loop/module_library.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// How a call ended when it did not return (sigsetjmp's value).
constexpr int kCrashed = 1;
constexpr int kHung = 2;
constexpr int kExited = 3;
constexpr int kEmulatedCrash = 4;
constexpr int kNotCode = 5;
// What another thread posted (see Post) ended the call, or came before it.
constexpr int kPosted = 6;
constexpr int kPostedBefore = 7;
constexpr int kPostedAfter = 8;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The signals whose default ends the process that nothing of hsim's raises:
// one the applet raises, or the kernel raises at its doing (a breakpoint, a
// timer it set, its CPU limit), ends its call as a crash. SIGINT and SIGTERM
// are the interrupts (loop/interrupts.h), SIGPIPE and SIGXFSZ the outputs'.
// The real-time ones are added from SIGRTMIN, which the C library fixes at
// run time.
constexpr int kRaisedSignals[] = {SIGTRAP, SIGSYS,    SIGUSR1, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGSTKFLT, SIGXCPU, SIGHUP,  SIGQUIT};
// The watchdog's signal to the applet thread, and the poke of a post; one
// the applet raises is a raised signal like the others.
constexpr int kHangSignal = SIGUSR2;
// What hsim's own SIGUSR2 carries (sigqueue), to be told from the applet's.
constexpr int kHangValue = 0x68616e67;
constexpr int kPostValue = 0x706f7374;
// Room for a stack overflow's handler and the unwinder behind the walk.
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kMaxFrames = 64;

// What the handlers see. Written on the applet thread only, and by a handler
// only while a call runs on it.
std::atomic<bool> gInCall{false};
pthread_t gAppletThread;
pid_t gPid = 0;
// Set in a forked child of hsim: there the applet's code may run on, but
// nothing of hsim's run is the child's (see LeaveChild).
volatile std::sig_atomic_t gForked = 0;
sigjmp_buf* gJump = nullptr;
std::atomic<uint64_t> gCallSeq{0};
std::atomic<int64_t> gCallStartNs{0};
// The call the watchdog gave up on; the hang signal ends only that one.
std::atomic<uint64_t> gHungSeq{0};
// What ended it: the limit, a second interrupt or the window's close.
enum class HangCause { kLimit, kInterrupt, kWindowClosed };
std::atomic<HangCause> gHangCause{HangCause::kLimit};
// How long a call may go on after the window was closed: enough for any
// frame, stop or release that is going to return.
constexpr int64_t kCloseGraceNs = 1'000'000'000;

// The fault's record, filled in the handler.
volatile std::sig_atomic_t gSignal = 0;
uintptr_t gPc = 0;
// The pc could not be read: a jump to nowhere, whose caller is gFrames[1].
bool gWildJump = false;
void* gFrames[kMaxFrames];
int gFrameCount = 0;
int gExitStatus = 0;
// An emulated crash's account, set just before the jump.
struct EmulatedCrash {
    std::string what, at;
    std::vector<std::string> detail;
};
EmulatedCrash* gEmulated = nullptr;
// A function pointer of the applet's found not to be code, before the jump.
const char* gNotCodeWhat = nullptr;
uintptr_t gNotCodeAddress = 0;
bool gUnderscoreExit = false;

struct sigaction gOldActions[NSIG];
// The signals whose handler is hsim's while an AppletCalls lives.
bool gHandled[NSIG];

// The frame walk's guard: an address the stack names that cannot be read
// (a return address the applet overwrote, a frame pointer gone wild) faults
// inside the unwinder; that fault ends the walk with the frames it has.
volatile std::sig_atomic_t gWalking = 0;
sigjmp_buf gWalkJump;

// What a thread other than the applet thread found that ends the run: a
// signal of the applet's that landed there or between calls, a call into
// the platform or an exit from a thread of the applet's own. The first one
// is kept; the applet thread reports it, at once if a call runs (poked by
// kHangSignal), or as its next call begins.
enum class PostKind { kSignal, kForeignCall, kForeignExit };
struct Post {
    PostKind kind;
    int signal;        // kSignal
    const char* what;  // kForeignCall: the entry; kSignal: where it came
    int status;        // kForeignExit
    bool underscore;
};
std::atomic<int> gPostState{0};  // 0: none, 1: being written, 2: posted, 3: reported
Post gPost{};

// Code by whose it is, for a handler (no allocation, no lock): the module's
// executable segments and hsim's own.
struct CodeRanges {
    static constexpr int kMax = 8;
    uintptr_t begin[kMax], end[kMax];
    int count = 0;
    void Add(uintptr_t from, uintptr_t to) {
        if (count < kMax) begin[count] = from, end[count++] = to;
    }
    bool Has(uintptr_t address) const {
        for (int i = 0; i < count; ++i)
            if (address >= begin[i] && address < end[i]) return true;
        return false;
    }
};
CodeRanges gModuleCode, gHsimCode;

void AddExecutableSegments(const dl_phdr_info* object, CodeRanges* to) {
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            to->Add(object->dlpi_addr + segment.p_vaddr, object->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uintptr_t ContextPc(void* context) {
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

uintptr_t ContextSp(void* context) {
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
}

// Whether `bytes` at `address` can be read, asked of the kernel (a system
// call, safe in a signal handler), which refuses an unmapped or unreadable
// address instead of faulting.
bool Readable(uintptr_t address, size_t bytes, void* into) {
    iovec local = {into, bytes};
    iovec remote = {reinterpret_cast<void*>(address), bytes};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes);
}

bool OnAppletThread() { return gInCall.load() && pthread_equal(pthread_self(), gAppletThread); }

// A forked child of hsim leaves at its first call back into hsim, without a
// word and without touching anything of the parent's run: no handler, no
// flush, no destructor (the child has no watchdog thread to join).
[[noreturn]] void LeaveChild(int status) { _Exit(status); }

_Unwind_Reason_Code WalkStep(_Unwind_Context* context, void*) {
    if (gFrameCount >= kMaxFrames) return _URC_END_OF_STACK;
    gFrames[gFrameCount++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

// The frames from here outwards into gFrames: the unwinder's walk, guarded
// (see gWalking), so that a stack the applet wrecked ends the trace instead
// of faulting in the handler. Safe in a handler once the unwinder has run
// (the constructor runs it first).
void Walk() {
    gFrameCount = 0;
    if (sigsetjmp(gWalkJump, 0) == 0) {
        gWalking = 1;
        _Unwind_Backtrace(WalkStep, nullptr);
    }
    gWalking = 0;
}

bool IsFaultSignal(int signal) {
    for (int fault : kFaultSignals)
        if (fault == signal) return true;
    return false;
}

// A raised signal sent from outside the process (kill from a shell, a
// terminal's hangup or quit key) is not the applet's: it ends hsim as it
// always did.
bool FromOutside(int signal, const siginfo_t* info) {
    if (info->si_code == SI_TIMER) return false;  // a timer of the process's
    if (info->si_code <= 0) return info->si_pid != gPid;
    return signal == SIGHUP || signal == SIGQUIT;
}

void Poke() {
    if (gPostState.load() == 2 && gInCall.load() && !pthread_equal(pthread_self(), gAppletThread))
        pthread_sigqueue(gAppletThread, kHangSignal, sigval{kPostValue});
}

// Keeps the first post: the applet thread takes it at once where it runs
// the applet's code, else at its next entry into the platform or as its
// call returns.
void PostForAppletThread(const Post& post) {
    int none = 0;
    if (!gPostState.compare_exchange_strong(none, 1)) return;
    gPost = post;
    gPostState = 2;
    AppletThread::RefuseEvery();
    Poke();
}

// A thread that posted never goes back into the applet's code. It pokes
// again until the post is taken: the first may have found the applet
// thread inside hsim.
[[noreturn]] void Park() {
    for (;;) {
        Poke();
        usleep(20'000);
    }
}

// Where the interrupted applet thread is inside hsim on the applet's
// behalf (a platform call, or what that called): a jump out of there would
// leave hsim's locks held. From the interrupted pc outwards, hsim's code
// before the module's.
bool InsideHsim() {
    int i = 0;
    while (i < gFrameCount && reinterpret_cast<uintptr_t>(gFrames[i]) != gPc) ++i;
    for (; i < gFrameCount; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(gFrames[i]);
        if (gModuleCode.Has(address)) return false;
        if (gHsimCode.Has(address)) return true;
    }
    return false;
}

// An entry into the platform refused (common/applet_thread.h).
void OnRefusedCall(const char* what) {
    if (gForked) LeaveChild(0);
    if (pthread_equal(pthread_self(), gAppletThread)) {
        // A post waits: taken here, where hsim holds nothing. Outside a call
        // the entry is hsim's own use.
        if (OnAppletThread() && gPostState.load() == 2) {
            gPc = 0;
            Walk();
            siglongjmp(*gJump, kPosted);
        }
        return;
    }
    PostForAppletThread({PostKind::kForeignCall, 0, what, 0, false});
    Park();
}

void RecordFault(int signal, const siginfo_t* info, void* context) {
    gSignal = signal;
    gPc = ContextPc(context);
    // A jump to where nothing can be read (a wild function pointer), or to
    // what is no code (the fetch itself faulted: data): the unwinder finds
    // nothing there and would end its walk. The return address the call
    // left on the stack is the trace.
    uint8_t probe;
    void* caller = nullptr;
    gWildJump = !Readable(gPc, 1, &probe) || (signal == SIGSEGV && reinterpret_cast<uintptr_t>(info->si_addr) == gPc);
    if (!gWildJump) {
        Walk();
    } else {
        gFrames[0] = reinterpret_cast<void*>(gPc);
        gFrameCount = Readable(ContextSp(context), sizeof caller, &caller) ? 2 : 1;
        gFrames[1] = caller;
    }
}

// The watchdog's signal, or a post's poke, on the applet thread.
void OnPoke(int value, void* context) {
    if (!OnAppletThread()) return;
    if (value == kPostValue) {
        if (gPostState.load() != 2) return;
        gPc = ContextPc(context);
        Walk();
        if (!InsideHsim()) siglongjmp(*gJump, kPosted);
        return;
    }
    // Late: the call returned before the signal came.
    if (gCallSeq.load() != gHungSeq.load()) return;
    gPc = ContextPc(context);
    Walk();
    siglongjmp(*gJump, kHung);
}

extern "C" void OnSignal(int signal, siginfo_t* info, void* context) {
    if (gWalking && IsFaultSignal(signal) && pthread_equal(pthread_self(), gAppletThread)) siglongjmp(gWalkJump, 1);
    if (gForked) LeaveChild(0);
    if (signal == kHangSignal && info->si_code == SI_QUEUE && info->si_pid == gPid &&
        (info->si_value.sival_int == kHangValue || info->si_value.sival_int == kPostValue)) {
        OnPoke(info->si_value.sival_int, context);
        return;
    }
    if (IsFaultSignal(signal)) {
        if (!OnAppletThread()) {
            // hsim's own fault (or one on another thread): not contained.
            // The action that was there before takes it; a fault the kernel
            // raised comes back as the instruction runs again.
            sigaction(signal, &gOldActions[signal], nullptr);
            if (info->si_code <= 0) raise(signal);
            return;
        }
        RecordFault(signal, info, context);
        siglongjmp(*gJump, kCrashed);
    }
    if (FromOutside(signal, info)) {
        // Blocked while this runs: it lands on the old action as this returns.
        sigaction(signal, &gOldActions[signal], nullptr);
        raise(signal);
        return;
    }
    if (OnAppletThread()) {
        RecordFault(signal, info, context);
        if (!InsideHsim()) siglongjmp(*gJump, kCrashed);
        PostForAppletThread({PostKind::kSignal, signal, "inside a call into the platform", 0, false});
        return;
    }
    // On another thread, or between calls: the applet thread says it.
    PostForAppletThread({PostKind::kSignal, signal, gInCall.load() ? "on another thread" : nullptr, 0, false});
}

// "SIGSEGV", "SIGRTMIN+2".
std::string SignalName(int signal) {
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    const char* name = sigabbrev_np(signal);
    return name ? "SIG" + std::string(name) : "signal " + std::to_string(signal);
}

std::string Hex(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

std::string Demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain ? plain : name;
    std::free(plain);
    return result;
}

// libdw, loaded for the first report that names frames, never linked (see
// common/shared_library.h): X(name) for each function hsim calls.
#define HSIM_DW_FUNCTIONS(X)         \
    X(dwfl_addrmodule)               \
    X(dwfl_begin)                    \
    X(dwfl_end)                      \
    X(dwfl_lineinfo)                 \
    X(dwfl_linux_proc_find_elf)      \
    X(dwfl_linux_proc_report)        \
    X(dwfl_module_addrinfo)          \
    X(dwfl_module_getsrc)            \
    X(dwfl_report_end)               \
    X(dwfl_standard_find_debuginfo)

struct DwLibrary {
    HSIM_DW_FUNCTIONS(HSIM_LIBRARY_POINTER)
};

// Null when libdw cannot be loaded: the report then names no symbols or
// lines, said once in the log.
const DwLibrary* Dw() {
    static const DwLibrary* const dw = []() -> const DwLibrary* {
        auto loaded = std::make_unique<DwLibrary>();
        DwLibrary* table = loaded.get();
        const LibrarySlot slots[] = {HSIM_DW_FUNCTIONS(HSIM_LIBRARY_SLOT)};
        std::string why;
        if (LoadLibraryFunctions("libdw.so.1", slots, &why)) return loaded.release();
        Log::Get().Printf("crash reports name no symbols or lines: cannot load %s", why.c_str());
        return nullptr;
    }();
    return dw;
}

// Symbols from the files' own symbol tables (hidden ones too) and, where
// there is debug information, source lines.
class Symbols {
public:
    Symbols() {
        if (!Dw()) return;
        static const Dwfl_Callbacks callbacks = {FindElf, Dw()->dwfl_standard_find_debuginfo, nullptr, nullptr};
        dwfl_ = Dw()->dwfl_begin(&callbacks);
        if (dwfl_ && (Dw()->dwfl_linux_proc_report(dwfl_, getpid()) != 0 ||
                      Dw()->dwfl_report_end(dwfl_, nullptr, nullptr) != 0)) {
            Dw()->dwfl_end(dwfl_);
            dwfl_ = nullptr;
        }
    }
    ~Symbols() {
        if (dwfl_) Dw()->dwfl_end(dwfl_);
    }
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;

    // "Player::Update+0x22, player.cpp:40", or empty.
    std::string Describe(uintptr_t address) const {
        if (!dwfl_) return {};
        Dwfl_Module* module = Dw()->dwfl_addrmodule(dwfl_, address);
        if (!module) return {};
        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char* name = Dw()->dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
        std::string text = name ? Demangled(name) + "+" + Hex(offset) : std::string();
        if (Dwfl_Line* line = Dw()->dwfl_module_getsrc(module, address)) {
            int number = 0;
            const char* file = Dw()->dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
            if (file && number > 0)
                text += (text.empty() ? "" : ", ") + std::filesystem::path(file).filename().string() + ":" +
                        std::to_string(number);
        }
        return text;
    }

private:
    // The module is a private copy removed once loaded: its symbols come
    // from the descriptor the library keeps; every other file as usual.
    static int FindElf(Dwfl_Module* module, void** userdata, const char* name, Dwarf_Addr base, char** fileName,
                       Elf** elf) {
        if (const int fd = ModuleCopyDescriptor(name); fd >= 0) {
            *fileName = strdup(name);
            return fd;
        }
        return Dw()->dwfl_linux_proc_find_elf(module, userdata, name, base, fileName, elf);
    }

    Dwfl* dwfl_ = nullptr;
};

std::string HangText(HangCause cause, const char* limit) {
    switch (cause) {
        case HangCause::kInterrupt: return " did not return after a second interrupt";
        case HangCause::kWindowClosed: return " did not return after the window was closed";
        case HangCause::kLimit: break;
    }
    return " did not return within " + std::string(limit) + " s";
}

AppletFaultKind PostFaultKind() {
    return gPost.kind == PostKind::kForeignExit ? AppletFaultKind::kExit : AppletFaultKind::kCrash;
}

// The post's line: "in" the call it ended, or "before" the one it stopped.
std::string PostLine(const CallSite& site, bool during) {
    const std::string where =
        std::string(during ? "in " : "before ") + CallSiteText(site) + ", frame " + std::to_string(site.frame);
    switch (gPost.kind) {
        case PostKind::kSignal:
            return "hsim: the applet crashed: " + SignalName(gPost.signal) + " " +
                   (during && gPost.what ? gPost.what : "outside its calls") + ", " + where;
        case PostKind::kForeignCall:
            return "hsim: the applet called " + std::string(gPost.what) + " from a thread of its own, " + where;
        case PostKind::kForeignExit:
            return "hsim: the applet called " + std::string(gPost.underscore ? "_exit(" : "exit(") +
                   std::to_string(gPost.status) + ") from a thread of its own, " + where;
    }
    return {};
}

bool InLibc(uintptr_t address) {
    static const void* libcBase = [] {
        Dl_info info;
        return dladdr(reinterpret_cast<void*>(&abort), &info) ? info.dli_fbase : nullptr;
    }();
    Dl_info info;
    return libcBase && dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fbase == libcBase;
}

}  // namespace

struct AppletCalls::Impl {
    void* altStack = nullptr;
    stack_t oldAltStack{};
    sigset_t callMask;  // the applet thread's, as calls begin
    std::thread watchdog;
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool stop = false;
};

AppletCalls::AppletCalls(double watchdogSeconds) : watchdogSeconds_(watchdogSeconds), impl_(new Impl) {
    // The walk binds and warms the unwinder on its first use, which a signal
    // handler must not be the one to do.
    Walk();
    gFrameCount = 0;

    impl_->altStack = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (impl_->altStack != MAP_FAILED) {
        stack_t stack = {};
        stack.ss_sp = impl_->altStack;
        stack.ss_size = kAltStackBytes;
        sigaltstack(&stack, &impl_->oldAltStack);
    } else {
        impl_->altStack = nullptr;
    }
    gAppletThread = pthread_self();
    gPid = getpid();
    gPostState = 0;
    AppletThread::Set(OnRefusedCall);
    SetModuleCodeRunner(&AppletCalls::RunModuleCode, this);
    // hsim's own code: the executable's, the first object listed.
    gHsimCode.count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void*) {
            AddExecutableSegments(object, &gHsimCode);
            return 1;
        },
        nullptr);
    // A child the applet forks is the applet's alone; it goes with hsim.
    static const bool atFork = pthread_atfork(nullptr, nullptr, [] {
        if (gHandled[kHangSignal]) {
            gForked = 1;
            AppletThread::RefuseEvery();
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
    }) == 0;
    (void)atFork;
    struct sigaction action = {};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    // A fault inside the walk must reach the handler that walks.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : kFaultSignals) {
        sigaction(signal, &action, &gOldActions[signal]);
        gHandled[signal] = true;
    }
    // What was not on the default action (ignored, or someone's handler) is
    // left as it was. SA_RESTART: hsim's blocking calls go on after one
    // that lands between the applet's calls.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    auto raised = [&](int signal) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
        sigaction(signal, &action, &gOldActions[signal]);
        gHandled[signal] = true;
    };
    for (int signal : kRaisedSignals) raised(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) raised(signal);
    sigaction(kHangSignal, &action, &gOldActions[kHangSignal]);
    gHandled[kHangSignal] = true;
    pthread_sigmask(SIG_SETMASK, nullptr, &impl_->callMask);

    // The watchdog looks often enough to be on time within a tenth of the
    // limit; without a limit it still ends a call on a second interrupt.
    const auto limitNs = static_cast<int64_t>(watchdogSeconds * 1e9);
    const auto period = std::chrono::milliseconds(
        limitNs > 0 ? std::clamp<int64_t>(limitNs / 10'000'000, 5, 50) : 50);
    // No signal of the process's may land on the watchdog's thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pthread_t applet = gAppletThread;
    impl_->watchdog = std::thread([this, limitNs, period, applet] {
        std::unique_lock lock(impl_->mutex);
        impl_->started = true;
        impl_->wake.notify_all();
        while (!impl_->wake.wait_for(lock, period, [this] { return impl_->stop; })) {
            if (!gInCall.load()) continue;
            const uint64_t seq = gCallSeq.load();
            const int64_t now = SteadyNs(), start = gCallStartNs.load();
            const bool overdue = limitNs > 0 && now - start > limitNs;
            const bool interrupted = Interrupts::Count() >= 2;
            const int64_t closed = Interrupts::WindowClosedNs();
            const bool closedOn = closed != 0 && now - std::max(start, closed) > kCloseGraceNs;
            if ((!overdue && !interrupted && !closedOn) || gHungSeq.load() == seq) continue;
            gHangCause = overdue ? HangCause::kLimit : interrupted ? HangCause::kInterrupt : HangCause::kWindowClosed;
            gHungSeq = seq;
            pthread_sigqueue(applet, kHangSignal, sigval{kHangValue});
        }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Running before this returns: what starting a thread maps (a sanitizer's
    // own pieces, say) is done by then, and a module loaded next lands where
    // it lands in every process (see ModuleLibrary::Preload).
    std::unique_lock lock(impl_->mutex);
    impl_->wake.wait(lock, [this] { return impl_->started; });
}

AppletCalls::~AppletCalls() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->wake.notify_all();
    impl_->watchdog.join();
    for (int signal = 1; signal < NSIG; ++signal)
        if (std::exchange(gHandled[signal], false)) sigaction(signal, &gOldActions[signal], nullptr);
    AppletThread::Clear();
    SetModuleCodeRunner(nullptr, nullptr);
    if (impl_->altStack) {
        sigaltstack(&impl_->oldAltStack, nullptr);
        munmap(impl_->altStack, kAltStackBytes);
    }
    delete impl_;
}

void AppletCalls::SetModule(const void* address, std::vector<ModuleRange> code) {
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fbase) {
        moduleBase_ = reinterpret_cast<uintptr_t>(info.dli_fbase);
        moduleName_ = std::filesystem::path(info.dli_fname ? info.dli_fname : "").filename().string();
    }
    code_ = std::move(code);
    // The crash handler's walk reads them too, where nothing may allocate.
    gModuleCode.count = 0;
    for (const ModuleRange& range : code_) gModuleCode.Add(range.begin, range.end);
}

void AppletCalls::CheckCode(const char* what, const void* address) {
    if (code_.empty() || !OnAppletThread() || !gJump) return;
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const auto& [begin, end] : code_)
        if (at >= begin && at < end) return;
    gNotCodeWhat = what;
    gNotCodeAddress = at;
    siglongjmp(*gJump, kNotCode);
}

bool AppletCalls::Invoke(const CallSite& site, void (*call)(void*), void* context) {
    if (fault_) return false;
    // A call the applet makes from inside one (none today) is the outer
    // call's.
    if (OnAppletThread()) {
        call(context);
        return true;
    }
    lastFrame_ = site.frame;
    sigjmp_buf jump;
    gJump = &jump;
    gAppletThread = pthread_self();
    gCallStartNs = SteadyNs();
    gCallSeq.fetch_add(1);
    gInCall = true;
    // The signal mask is not saved with each call (a system call a frame);
    // the rare jump out of a handler puts back the mask calls run with.
    int how = sigsetjmp(jump, 0);
    // Posted while no call ran: this one is not made.
    if (how == 0 && gPostState.load() == 2) how = kPostedBefore;
    if (how != 0) {
        pthread_sigmask(SIG_SETMASK, &impl_->callMask, nullptr);
        gInCall = false;
        gJump = nullptr;
        Report(site, how);
        return false;
    }
    call(context);
    if (gForked) LeaveChild(0);
    gInCall = false;
    gJump = nullptr;
    // Posted while the call was inside hsim, and not taken since.
    if (gPostState.load() == 2) {
        Report(site, kPostedAfter);
        return false;
    }
    return true;
}

bool AppletCalls::RunModuleCode(void* self, ModuleCodeStage stage, const char* path, void (*code)(void*),
                                void* context) {
    auto* calls = static_cast<AppletCalls*>(self);
    const bool load = stage == ModuleCodeStage::kLoad;
    if (load) calls->loadingPath_ = path;
    const bool returned =
        calls->Invoke({load ? EntryPoint::kModuleCode : EntryPoint::kModuleUnload, calls->lastFrame_}, code, context);
    calls->loadingPath_.clear();
    return returned;
}

void AppletCalls::FindLoadingModule() {
    if (moduleBase_ != 0 || loadingPath_.empty()) return;
    // The loader has not handed the module over yet: its ranges as mapped.
    struct Search {
        const std::string* path;
        uintptr_t first = 0;
        std::vector<ModuleRange> code;
    } search{&loadingPath_};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (!object->dlpi_name || *s->path != object->dlpi_name) return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const uintptr_t at = object->dlpi_addr + segment.p_vaddr;
                if (!s->first) s->first = at;
                if (segment.p_flags & PF_X) s->code.push_back({at, at + segment.p_memsz});
            }
            return 1;
        },
        &search);
    if (search.first) SetModule(reinterpret_cast<const void*>(search.first), std::move(search.code));
}

std::string AppletCalls::Where(uintptr_t address, bool returnAddress) const {
    Dl_info info;
    std::string text;
    // A return address is the instruction after the call; the call is what
    // the source names.
    const uintptr_t lookup = returnAddress ? address - 1 : address;
    if (dladdr(reinterpret_cast<void*>(lookup), &info) && info.dli_fbase) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
        text = std::filesystem::path(info.dli_fname ? info.dli_fname : "").filename().string() + "+" +
               Hex(address - base);
    } else {
        // Code the driver generated at run time, say.
        text = Hex(address) + " (in no loaded file)";
    }
    static thread_local Symbols* symbols = nullptr;
    if (!symbols) symbols = new Symbols();  // kept: made on the first report only
    if (const std::string described = symbols->Describe(lookup); !described.empty()) text += " (" + described + ")";
    return text;
}

void AppletCalls::EndAsCrash(const std::string& what, const std::string& at, const std::vector<std::string>& detail) {
    if (!OnAppletThread() || !gJump) return;
    static EmulatedCrash crash;
    crash = {what, at, detail};
    gEmulated = &crash;
    siglongjmp(*gJump, kEmulatedCrash);
}

void AppletCalls::Report(const CallSite& site, int how) {
    // What another thread posted: alone before a call, with the applet
    // thread's frames when it ended one.
    if (how == kPosted || how == kPostedBefore || how == kPostedAfter) gPostState = 3;
    if (how == kPostedBefore || how == kPostedAfter) {
        fault_ = AppletFault{PostFaultKind(), site, {PostLine(site, how == kPostedAfter)}, false};
        return;
    }
    if (how == kNotCode) {
        AppletFault fault{AppletFaultKind::kCrash, site, {}, false};
        fault.lines.push_back("hsim: the applet crashed: " + std::string(gNotCodeWhat) + " " + Hex(gNotCodeAddress) +
                              " is not code in " + CallSiteText(site) + ", frame " + std::to_string(site.frame) +
                              ", at " + Where(gNotCodeAddress, false));
        fault_ = std::move(fault);
        return;
    }
    if (how == kEmulatedCrash) {
        AppletFault fault{AppletFaultKind::kCrash, site, {}, false};
        fault.lines.push_back("hsim: the applet crashed: " + gEmulated->what + " in " + CallSiteText(site) +
                              ", frame " + std::to_string(site.frame) + ", at " + gEmulated->at);
        fault.lines.insert(fault.lines.end(), gEmulated->detail.begin(), gEmulated->detail.end());
        fault_ = std::move(fault);
        return;
    }
    if (how == kHung && emulatedWhere_) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", watchdogSeconds_);
        AppletFault fault{AppletFaultKind::kHang, site, {}, false};
        fault.lines.push_back("hsim: the applet hung: " + CallSiteText(site) + HangText(gHangCause.load(), limit) +
                              ", frame " + std::to_string(site.frame) + ", at " + emulatedWhere_());
        fault_ = std::move(fault);
        return;
    }
    FindLoadingModule();
    AppletFault fault{how == kCrashed ? AppletFaultKind::kCrash
                      : how == kHung  ? AppletFaultKind::kHang
                      : how == kPosted ? PostFaultKind()
                                       : AppletFaultKind::kExit,
                      site, {}, false};
    const std::string where = CallSiteText(site) + ", frame " + std::to_string(site.frame);
    auto inModule = [this](uintptr_t address) {
        Dl_info info;
        return moduleBase_ != 0 && dladdr(reinterpret_cast<void*>(address), &info) &&
               reinterpret_cast<uintptr_t>(info.dli_fbase) == moduleBase_;
    };
    // The C library only passes a fault on (abort, raise): the place is the
    // first frame past it, from the interrupted instruction outwards.
    uintptr_t pc = gPc;
    if (InLibc(pc)) {
        int i = 0;
        while (i < gFrameCount && reinterpret_cast<uintptr_t>(gFrames[i]) != gPc) ++i;
        while (i < gFrameCount && InLibc(reinterpret_cast<uintptr_t>(gFrames[i]))) ++i;
        if (i < gFrameCount) pc = reinterpret_cast<uintptr_t>(gFrames[i]);
    }
    // Where the driver faulted, the graphics are not to be trusted again; a
    // jump to nowhere is the jumping code's fault.
    const uintptr_t culprit =
        how == kCrashed && gWildJump && gFrameCount > 1 ? reinterpret_cast<uintptr_t>(gFrames[1]) - 1 : pc;
    fault.outsideModule = fault.kind != AppletFaultKind::kExit && how != kPosted && !inModule(culprit);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", watchdogSeconds_);
    if (how == kPosted) {
        fault.lines.push_back(PostLine(site, true));
    } else switch (fault.kind) {
        case AppletFaultKind::kCrash:
            fault.lines.push_back("hsim: the applet crashed: " + std::string(SignalName(gSignal)) + " in " + where +
                                  ", at " + Where(pc, pc != gPc));
            break;
        case AppletFaultKind::kHang:
            fault.lines.push_back("hsim: the applet hung: " + CallSiteText(site) +
                                  HangText(gHangCause.load(), limit) +
                                  ", frame " + std::to_string(site.frame) + ", at " + Where(pc, pc != gPc));
            break;
        case AppletFaultKind::kExit:
            fault.lines.push_back("hsim: the applet called " + std::string(gUnderscoreExit ? "_exit(" : "exit(") +
                                  std::to_string(gExitStatus) + ") in " + where);
            break;
    }

    // The applet's own frames, innermost first: in a signal handler's
    // backtrace the interrupted instruction itself is one of them.
    int shown = 0;
    for (int i = 0; i < gFrameCount; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(gFrames[i]);
        if (!inModule(address)) continue;
        // A recursion says its frame once.
        int same = 0;
        while (i + 1 < gFrameCount && gFrames[i + 1] == gFrames[i]) ++i, ++same;
        fault.lines.push_back("hsim:   #" + std::to_string(shown++) + " " + Where(address, address != gPc) +
                              (same ? " and " + std::to_string(same) + " more like it" : std::string()));
    }
    // Code without unwind tables (a driver's generated code) ends the trace.
    if (shown == 0) fault.lines.push_back("hsim:   (no frame of the applet's could be traced from there)");
    fault_ = std::move(fault);
}

void AppletCalledExit(int status, bool underscore) {
    if (gForked) LeaveChild(status);
    // No thread of hsim's own exits while it runs the applet.
    if (AppletThread::Foreign()) {
        PostForAppletThread({PostKind::kForeignExit, 0, nullptr, status, underscore});
        Park();
    }
    if (!OnAppletThread()) return;
    gExitStatus = status;
    gUnderscoreExit = underscore;
    gPc = 0;
    Walk();
    siglongjmp(*gJump, kExited);
}

}  // namespace hsim
