// The ARM core spike: the same ARM code (the image built from
// arm_core/kernels.c and arm_core/image.S) on each candidate core, against
// the same code as a static program under qemu-arm and as host code, and
// probes of what the applets' ARM room needs of a core.
//
//   arm_core bench [PAIRS]   ns per guest instruction, ratios to qemu-arm
//   arm_core probes          what the recompiling core does at the edges
//
// The recompiler runs in the set-ups the ARM room might use (Bench's
// variants). Instructions are counted by its ticks (one a guest
// instruction); every side runs the same kernel on the same input, and
// the sides' results are compared, so the count holds for all of them.
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>
#include <dynarmic/interface/A32/context.h>
#include <dynarmic/interface/A32/coprocessor.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arm_core/kernels.h"

namespace {

using Dynarmic::HaltReason;
namespace A32 = Dynarmic::A32;
using Clock = std::chrono::steady_clock;

// The guest's space: 16 MiB from 0 over one host buffer, with the first page
// and one page at kHole unmapped, for the fault probes.
constexpr uint32_t kSpace = 16u << 20;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kImage = 0x00010000;
constexpr uint32_t kPixels = 0x00100000;
constexpr uint32_t kLit = 0x00180000;
constexpr uint32_t kStackTop = 0x00400000;
constexpr uint32_t kHole = 0x00800000;
constexpr uint32_t kData = 0x00900000;  // the probes' loads and stores

enum Entry : uint32_t {
    kReturn, kDots, kFixed, kCount, kLoad, kLdr, kLdrd, kStrd, kLdm, kStm, kVldr, kLdrh, kMrc, kSvc,
    kMovw, kThumb2, kBlx, kLoopLoad
};

struct Guest {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kSpace);
    uint32_t At(Entry e) const {
        uint32_t v;
        std::memcpy(&v, &memory[kImage + 4 * e], 4);
        return v;
    }
    bool Mapped(uint32_t at) const { return at >= kPage && at < kSpace && (at & ~(kPage - 1)) != kHole; }
};

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The kernels' input, the same the ARM runner fills in.
void Prepare(Guest& g, const std::vector<uint8_t>& image) {
    std::fill(g.memory.begin(), g.memory.end(), 0);
    std::copy(image.begin(), image.end(), g.memory.begin() + kImage);
    for (int i = 0; i < KERNEL_LIT_CELLS; ++i) g.memory[kLit + i] = static_cast<uint8_t>(i % 7 == 0 ? i : 0);
}

// ---------------------------------------------------------------- the recompiler

// How a recompiling core is set up.
struct CoreOptions {
    A32::ArchVersion arch = A32::ArchVersion::v7;
    bool detectUnaligned = false;  // misaligned accesses to the callbacks
    bool haltOnAccess = false;     // a halt asked for in a memory callback stops at that access
    bool systemControl = false;    // a p15 that refuses every access
    bool counting = true;          // ticks
    bool fetchRefusesCoprocessor = false;  // code fetch refuses ARM coprocessor instructions
};
struct Recompiler final : A32::UserCallbacks {
    struct Access {
        char kind;  // 'r' or 'w'
        int bits;
        uint32_t at;
    };
    Guest& guest;
    std::unique_ptr<std::array<uint8_t*, A32::UserConfig::NUM_PAGE_TABLE_ENTRIES>> pages =
        std::make_unique<std::array<uint8_t*, A32::UserConfig::NUM_PAGE_TABLE_ENTRIES>>();  // 8 MiB: not on the stack
    std::unique_ptr<A32::Jit> jit;
    uint64_t ticks = 0, budget = ~0ull >> 1;
    std::vector<Access> accesses;                 // those that reached the callbacks
    std::vector<uint32_t> svcs;                   // numbers, other than the return stub's
    std::optional<std::pair<uint32_t, A32::Exception>> exception;
    std::optional<uint32_t> fault;                // address of an access to unmapped memory
    bool returned = false;
    bool coprocessorRefused = false;
    bool refuseCoprocessor = false;

    explicit Recompiler(Guest& g, CoreOptions o = {}) : guest(g) {
        for (uint32_t page = 0; page < kSpace / kPage; ++page)
            (*pages)[page] = g.Mapped(page * kPage) ? &g.memory[page * kPage] : nullptr;
        A32::UserConfig config;
        config.callbacks = this;
        config.arch_version = o.arch;
        config.page_table = pages.get();
        config.check_halt_on_memory_access = o.haltOnAccess;
        config.enable_cycle_counting = o.counting;
        config.code_cache_size = 16u << 20;  // the default 128 MiB, several cores alive at once, is more than needed
        if (o.detectUnaligned) config.detect_misaligned_access_via_page_table = 8 | 16 | 32 | 64;
        refuseCoprocessor = o.fetchRefusesCoprocessor;
        if (o.systemControl) config.coprocessors[15] = std::make_shared<Refusing>(this);
        jit = std::make_unique<A32::Jit>(config);
    }

    // A coprocessor every access to which is undefined: its callback, run
    // when the instruction executes, stops the core there.
    struct Refusing final : A32::Coprocessor {
        Recompiler* core;
        explicit Refusing(Recompiler* c) : core(c) {}
        static uint64_t Refuse(void* self, uint32_t, uint32_t) {
            auto* c = static_cast<Recompiler*>(self);
            c->coprocessorRefused = true;
            c->jit->HaltExecution(HaltReason::UserDefined3);
            return 0;
        }
        Callback Refusal() const { return {&Refuse, core}; }
        std::optional<Callback> CompileInternalOperation(bool, unsigned, A32::CoprocReg, A32::CoprocReg,
                                                         A32::CoprocReg, unsigned) override { return Refusal(); }
        CallbackOrAccessOneWord CompileSendOneWord(bool, unsigned, A32::CoprocReg, A32::CoprocReg, unsigned) override {
            return Refusal();
        }
        CallbackOrAccessTwoWords CompileSendTwoWords(bool, unsigned, A32::CoprocReg) override { return Refusal(); }
        CallbackOrAccessOneWord CompileGetOneWord(bool, unsigned, A32::CoprocReg, A32::CoprocReg, unsigned) override {
            return Refusal();
        }
        CallbackOrAccessTwoWords CompileGetTwoWords(bool, unsigned, A32::CoprocReg) override { return Refusal(); }
        std::optional<Callback> CompileLoadWords(bool, bool, A32::CoprocReg, std::optional<uint8_t>) override {
            return Refusal();
        }
        std::optional<Callback> CompileStoreWords(bool, bool, A32::CoprocReg, std::optional<uint8_t>) override {
            return Refusal();
        }
    };

    void Call(uint32_t at, std::initializer_list<uint32_t> args) {
        auto& r = jit->Regs();
        r.fill(0);
        std::copy(args.begin(), args.end(), r.begin());
        r[13] = kStackTop;
        r[14] = guest.At(kReturn);
        r[15] = at & ~1u;
        jit->SetCpsr(0x10 | ((at & 1) << 5));  // user mode; Thumb where the address says so
        jit->SetFpscr(0);
        returned = false;
    }
    HaltReason Run() { return jit->Run(); }

    // Accesses outside the page table: unmapped pages, or unaligned ones
    // where the configuration sends them here.
    template <typename T>
    T Read(uint32_t at, int bits) {
        if (accesses.size() < 64) accesses.push_back({'r', bits, at});
        if (!guest.Mapped(at)) {
            fault = at;
            jit->HaltExecution(HaltReason::MemoryAbort);
            return 0;
        }
        T v;
        std::memcpy(&v, &guest.memory[at], sizeof v);
        return v;
    }
    template <typename T>
    void Write(uint32_t at, T v, int bits) {
        if (accesses.size() < 64) accesses.push_back({'w', bits, at});
        if (!guest.Mapped(at)) {
            fault = at;
            jit->HaltExecution(HaltReason::MemoryAbort);
            return;
        }
        std::memcpy(&guest.memory[at], &v, sizeof v);
    }
    // Where asked, an ARM-state coprocessor instruction (MRC, MCR, CDP,
    // LDC, STC) is refused at fetch, which the core raises as a fault at
    // that instruction.
    std::optional<uint32_t> MemoryReadCode(uint32_t at) override {
        if (!guest.Mapped(at)) return std::nullopt;
        uint32_t v;
        std::memcpy(&v, &guest.memory[at], 4);
        const bool thumb = (jit->Cpsr() >> 5) & 1;
        if (refuseCoprocessor && !thumb && ((v & 0x0f000000) == 0x0e000000 || (v & 0x0e000000) == 0x0c000000))
            return std::nullopt;
        return v;
    }
    uint8_t MemoryRead8(uint32_t at) override { return Read<uint8_t>(at, 8); }
    uint16_t MemoryRead16(uint32_t at) override { return Read<uint16_t>(at, 16); }
    uint32_t MemoryRead32(uint32_t at) override { return Read<uint32_t>(at, 32); }
    uint64_t MemoryRead64(uint32_t at) override { return Read<uint64_t>(at, 64); }
    void MemoryWrite8(uint32_t at, uint8_t v) override { Write(at, v, 8); }
    void MemoryWrite16(uint32_t at, uint16_t v) override { Write(at, v, 16); }
    void MemoryWrite32(uint32_t at, uint32_t v) override { Write(at, v, 32); }
    void MemoryWrite64(uint32_t at, uint64_t v) override { Write(at, v, 64); }
    void InterpreterFallback(uint32_t pc, size_t) override {
        std::fprintf(stderr, "arm_core: interpreter fallback at %08x\n", pc);
        std::abort();
    }
    void CallSVC(uint32_t number) override {
        if (number == 0 && jit->Regs()[15] == guest.At(kReturn) + 4) {
            returned = true;
            jit->HaltExecution();
            return;
        }
        svcs.push_back(number);
    }
    void ExceptionRaised(uint32_t pc, A32::Exception e) override {
        exception = {pc, e};
        jit->HaltExecution(HaltReason::UserDefined2);
    }
    void AddTicks(uint64_t n) override { ticks += n; }
    uint64_t GetTicksRemaining() override { return ticks < budget ? budget - ticks : 0; }
};

// ---------------------------------------------------------------- Unicorn 2.0.1

// Set up as hsim's simulator/arm sets it up: a Cortex-A15 model with VFP on,
// user mode, and a block hook (hsim counts blocks in one).
struct Unicorn {
    uc_engine* uc = nullptr;
    uint64_t blocks = 0;
    explicit Unicorn(Guest& g) {
        if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) std::abort();
        uc_ctl(uc, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_A15);
        uint32_t fpexc = 0x40000000;
        uc_reg_write(uc, UC_ARM_REG_FPEXC, &fpexc);
        uint32_t cpsr;
        uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
        cpsr = (cpsr & ~0x1fu) | 0x10;
        uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
        uc_mem_map_ptr(uc, kPage, kHole - kPage, UC_PROT_ALL, &g.memory[kPage]);
        uc_mem_map_ptr(uc, kHole + kPage, kSpace - kHole - kPage, UC_PROT_ALL, &g.memory[kHole + kPage]);
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0);
    }
    ~Unicorn() { uc_close(uc); }
    static void OnBlock(uc_engine*, uint64_t, uint32_t, void* self) { ++static_cast<Unicorn*>(self)->blocks; }
    uint32_t Call(uint32_t at, uint32_t stub, std::initializer_list<uint32_t> args) {
        int reg = UC_ARM_REG_R0;
        for (uint32_t a : args) uc_reg_write(uc, reg++, &a);
        uint32_t sp = kStackTop, lr = stub;
        uc_reg_write(uc, UC_ARM_REG_SP, &sp);
        uc_reg_write(uc, UC_ARM_REG_LR, &lr);
        if (uc_err err = uc_emu_start(uc, at, stub, 0, 0); err != UC_ERR_OK) {
            std::fprintf(stderr, "arm_core: unicorn: %s\n", uc_strerror(err));
            std::abort();
        }
        uint32_t r0;
        uc_reg_read(uc, UC_ARM_REG_R0, &r0);
        return r0;
    }
};

// ---------------------------------------------------------------- the bench

struct Kernel {
    const char* name;
    enum Entry entry;
    uint32_t count;         // frames or passes for the fast sides
    uint32_t unicornCount;  // fewer for Unicorn 2.0.1, which is ~100x slower
};

struct Run {
    double ns = 0;
    uint32_t result = 0;
};

Run OnRecompiler(Guest& g, const std::vector<uint8_t>& image, const Kernel& k, uint32_t count, uint64_t* ticks,
                CoreOptions options = {}) {
    Prepare(g, image);
    const auto t0 = Clock::now();
    // A fresh core each run: its translation is in the time, as qemu's is.
    Recompiler core(g, options);
    if (k.entry == kDots) core.Call(g.At(kDots), {kPixels, kLit, count});
    else core.Call(g.At(kFixed), {count});
    core.Run();
    const auto t1 = Clock::now();
    if (!core.returned) {
        std::fprintf(stderr, "arm_core: %s did not return\n", k.name);
        std::exit(2);
    }
    if (ticks) *ticks = core.ticks;
    return {std::chrono::duration<double, std::nano>(t1 - t0).count(), core.jit->Regs()[0]};
}

Run OnUnicorn(Guest& g, const std::vector<uint8_t>& image, const Kernel& k, uint32_t count) {
    Prepare(g, image);
    const auto t0 = Clock::now();
    Unicorn core(g);
    const uint32_t r = k.entry == kDots ? core.Call(g.At(kDots), g.At(kReturn), {kPixels, kLit, count})
                                        : core.Call(g.At(kFixed), g.At(kReturn), {count});
    const auto t1 = Clock::now();
    return {std::chrono::duration<double, std::nano>(t1 - t0).count(), r};
}

Run OnQemu(const char* runner, const Kernel& k, uint32_t count) {
    const std::string command = std::string("qemu-arm ") + runner + " " + (k.entry == kDots ? "dots " : "fixed ") +
                                std::to_string(count);
    FILE* p = popen(command.c_str(), "r");
    long long ns = 0;
    unsigned result = 0;
    if (!p || std::fscanf(p, "%lld %u", &ns, &result) != 2) {
        std::fprintf(stderr, "arm_core: %s gave no time\n", command.c_str());
        std::exit(2);
    }
    pclose(p);
    return {static_cast<double>(ns), result};
}

Run OnHost(const Kernel& k, uint32_t count) {
    static std::vector<uint8_t> pixels(KERNEL_WIDTH * KERNEL_HEIGHT * 3), lit(KERNEL_LIT_CELLS);
    for (int i = 0; i < KERNEL_LIT_CELLS; ++i) lit[i] = static_cast<uint8_t>(i % 7 == 0 ? i : 0);
    std::fill(pixels.begin(), pixels.end(), 0);
    const auto t0 = Clock::now();
    const uint32_t r = k.entry == kDots ? DotsFrames(pixels.data(), lit.data(), count) : FixedLoop(count);
    const auto t1 = Clock::now();
    return {std::chrono::duration<double, std::nano>(t1 - t0).count(), r};
}

struct Summary {
    double median, low, high;
};
Summary Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

int Bench(const std::vector<uint8_t>& image, const char* runner, int pairs) {
    Guest g;
    const Kernel kernels[] = {{"dots frame (byte stores)", kDots, 1200, 20}, {"16.16 fixed-point loop", kFixed, 2000, 100}};
    // The recompiler's set-ups: as it comes; without ticks; with the halt
    // on access exact faults need; and with misaligned accesses to the
    // callbacks as well, as alignment faults would need.
    struct Variant {
        const char* name;
        CoreOptions options;
    };
    const Variant variants[] = {{"recompiler", {}},
                                {"recompiler uncounted", {.counting = false}},
                                {"recompiler halt-on-access", {.haltOnAccess = true}},
                                {"recompiler checked", {.detectUnaligned = true, .haltOnAccess = true}}};
    constexpr size_t kVariants = std::size(variants);
    std::printf("%d pairs; ns per guest instruction a run; the ratios are taken within each pair, then summarised\n\n",
                pairs);
    int status = 0;
    for (const Kernel& k : kernels) {
        uint64_t instructions = 0, unicornInstructions = 0;
        const Run reference = OnRecompiler(g, image, k, k.count, &instructions);
        const Run unicornReference = OnRecompiler(g, image, k, k.unicornCount, &unicornInstructions);
        const double n = static_cast<double>(instructions), nu = static_cast<double>(unicornInstructions);
        std::vector<double> qemu, uni, host, uniToQemu, perInsn[kVariants], toQemu[kVariants], extra[kVariants];
        for (int pair = 0; pair < pairs; ++pair) {
            Run q, u, h, r[kVariants];
            std::vector<std::function<void()>> sides = {[&] { q = OnQemu(runner, k, k.count); },
                                                        [&] { u = OnUnicorn(g, image, k, k.unicornCount); },
                                                        [&] { h = OnHost(k, k.count); }};
            for (size_t v = 0; v < kVariants; ++v)
                sides.push_back([&, v] { r[v] = OnRecompiler(g, image, k, k.count, nullptr, variants[v].options); });
            // Alternate the order, so that a drift in the machine's load
            // does not always favour the same side.
            if (pair % 2) std::reverse(sides.begin(), sides.end());
            for (auto& side : sides) side();
            bool same = q.result == reference.result && h.result == reference.result && u.result == unicornReference.result;
            for (const Run& run : r) same = same && run.result == reference.result;
            if (!same) {
                std::fprintf(stderr, "arm_core: %s: the sides' results differ\n", k.name);
                status = 2;
            }
            qemu.push_back(q.ns / n);
            host.push_back(h.ns / n);
            uni.push_back(u.ns / nu);
            uniToQemu.push_back(uni.back() / qemu.back());
            for (size_t v = 0; v < kVariants; ++v) {
                perInsn[v].push_back(r[v].ns / n);
                toQemu[v].push_back(r[v].ns / q.ns);
                // The measure: the cost over native, against qemu-arm's.
                extra[v].push_back((r[v].ns - h.ns) / (q.ns - h.ns));
            }
        }
        std::printf("%s: %llu guest instructions a run (%llu in Unicorn's shorter run)\n", k.name,
                    static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(unicornInstructions));
        const auto row = [](const std::string& what, const std::vector<double>& v) {
            const Summary s = Summarise(v);
            std::printf("  %-52s median %8.3f  (min %.3f, max %.3f)\n", what.c_str(), s.median, s.low, s.high);
        };
        row("host code, ns/insn", host);
        row("qemu-arm, ns/insn", qemu);
        row("Unicorn 2.0.1, ns/insn", uni);
        row("Unicorn 2.0.1 / qemu-arm", uniToQemu);
        for (size_t v = 0; v < kVariants; ++v) {
            const std::string name = variants[v].name;
            row(name + ", ns/insn", perInsn[v]);
            row(name + " / qemu-arm", toQemu[v]);
            row("(" + name + " - host) / (qemu - host)", extra[v]);
        }
        std::printf("\n");
    }
    return status;
}

// ---------------------------------------------------------------- the probes

const char* ExceptionName(A32::Exception e) {
    switch (e) {
    case A32::Exception::UndefinedInstruction: return "UndefinedInstruction";
    case A32::Exception::UnpredictableInstruction: return "UnpredictableInstruction";
    case A32::Exception::DecodeError: return "DecodeError";
    case A32::Exception::NoExecuteFault: return "NoExecuteFault";
    case A32::Exception::Breakpoint: return "Breakpoint";
    default: return "another exception";
    }
}

void Say(const char* what, bool yes, const std::string& how) {
    std::printf("%-40s %-4s %s\n", what, yes ? "yes" : "no", how.c_str());
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

int Probes(const std::vector<uint8_t>& image) {
    Guest g;
    Prepare(g, image);

    {  // Exact counts: 1 + 2 * 100 + 1 in the probe, 1 for the stub's svc.
        Recompiler c(g);
        c.Call(g.At(kCount), {});
        c.Run();
        Say("instruction count exact", c.returned && c.ticks == 203,
            "ticks " + std::to_string(c.ticks) + " for 1 + 2*100 + 1 instructions and the return svc (203)");
        // And a budget stops it at the instruction: 50 ticks, then resume.
        Recompiler b(g);
        b.budget = 50;
        b.Call(g.At(kCount), {});
        b.Run();
        const uint32_t r0 = b.jit->Regs()[0], pc = b.jit->Regs()[15];
        const uint64_t stoppedAt = b.ticks;
        b.budget = ~0ull >> 1;
        b.Run();
        Say("tick budget stops at the instruction", stoppedAt == 50 && b.returned && b.ticks == 203,
            "stopped after " + std::to_string(stoppedAt) + " ticks, r0 " + std::to_string(r0) + " pc " + Hex(pc) +
                "; resumed to " + std::to_string(b.ticks));
    }
    for (bool haltOnAccess : {false, true}) {  // A load from an unmapped page.
        Recompiler c(g, {.haltOnAccess = haltOnAccess});
        c.Call(g.At(kLoad), {kHole + 16});
        c.Run();
        const auto& r = c.jit->Regs();
        const uint32_t load = g.At(kLoad) + 4;
        Say(haltOnAccess ? "fault pc exact (halt check on access)" : "fault pc exact (default config)",
            c.fault && r[15] == load && r[3] == 0,
            "load at " + Hex(load) + "; halted with pc " + Hex(r[15]) + ", r1 " + std::to_string(r[1]) +
                ", r3 (the next insn's) " + std::to_string(r[3]) + ", ticks " + std::to_string(c.ticks));
    }
    {  // The ticks at such a fault: 203 instructions ran before the load, two of them in its block.
        Recompiler c(g, {.haltOnAccess = true});
        c.Call(g.At(kLoopLoad), {kHole + 16});
        c.Run();
        const uint32_t load = g.At(kLoopLoad) + 20;
        Say("ticks exact at a fault (halt on access)", c.fault && c.jit->Regs()[15] == load && c.ticks == 203,
            "halted with pc " + Hex(c.jit->Regs()[15]) + " (load at " + Hex(load) + "), ticks " +
                std::to_string(c.ticks) + " for the 203 before it");
    }
    {  // Alignment: each access at an address 2 past a word (LDRD 4 past a doubleword too).
        struct Case {
            const char* name;
            enum Entry entry;
            uint32_t offset;
        } cases[] = {{"LDR +2", kLdr, 2},   {"LDRH +1", kLdrh, 1}, {"LDRD +4", kLdrd, 4}, {"LDRD +2", kLdrd, 2},
                     {"STRD +2", kStrd, 2}, {"LDM +2", kLdm, 2},   {"STM +2", kStm, 2},   {"VLDR +2", kVldr, 2}};
        for (bool detect : {false, true}) {
            for (const Case& k : cases) {
                Recompiler c(g, {.detectUnaligned = detect});
                c.Call(g.At(k.entry), {kData + k.offset});
                c.Run();
                std::string how = std::string(detect ? "misaligned to callbacks: " : "default: ");
                if (c.exception) how += std::string("exception ") + ExceptionName(c.exception->second) + " ";
                how += std::to_string(c.accesses.size()) + " callback accesses";
                for (const auto& a : c.accesses) how += std::string(" ") + a.kind + std::to_string(a.bits) + "@+" +
                                                        std::to_string(a.at - kData);
                Say((std::string(k.name) + ": alignment fault raised").c_str(), c.exception.has_value(), how + (c.returned ? ", ran on" : ""));
            }
        }
    }
    {  // mrc p15 of a system register, in user mode. With no coprocessor
       // given the core cannot say so: the host process dies (in a child
       // here). With one, its callback is where the undefined instruction
       // is raised.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            Recompiler c(g);
            c.Call(g.At(kMrc), {});
            c.Run();
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Say("mrc p15, no coprocessor: raised", false,
            WIFSIGNALED(status) ? "the host process died by signal " + std::to_string(WTERMSIG(status))
                                : "the host process ran on, status " + std::to_string(WEXITSTATUS(status)));
        Recompiler c(g, {.systemControl = true});
        c.Call(g.At(kMrc), {});
        c.Run();
        const uint32_t mrc = g.At(kMrc) + 4;
        Say("mrc p15, a coprocessor that refuses: raised", c.coprocessorRefused && c.jit->Regs()[15] == mrc,
            std::string(c.coprocessorRefused ? "its callback ran" : "its callback did not run") + ", halted with pc " +
                Hex(c.jit->Regs()[15]) + " (insn at " + Hex(mrc) + "), r2 (the next insn's) " +
                std::to_string(c.jit->Regs()[2]) + ", ticks " + std::to_string(c.ticks));
        Recompiler f(g, {.fetchRefusesCoprocessor = true});
        f.Call(g.At(kMrc), {});
        f.Run();
        const auto& r = f.jit->Regs();
        Say("mrc p15, refused at fetch: raised", f.exception && f.exception->first == mrc && r[1] == 3 && r[2] == 0,
            (f.exception ? std::string(ExceptionName(f.exception->second)) + " at " + Hex(f.exception->first)
                         : std::string("no exception")) +
                " (insn at " + Hex(mrc) + "), r1 (the insn before) " + std::to_string(r[1]) + ", r2 (after) " +
                std::to_string(r[2]) + ", pc " + Hex(r[15]) + ", ticks " + std::to_string(f.ticks));
    }
    {  // svc with its number, and where the pc is in the callback.
        Recompiler c(g);
        c.Call(g.At(kSvc), {});
        c.Run();
        Say("svc gives its number", c.svcs.size() == 1 && c.svcs[0] == 0x42 && c.returned && c.jit->Regs()[0] == 6,
            "numbers seen: " + (c.svcs.empty() ? std::string("none") : Hex(c.svcs[0])) + ", ran on to r0 " +
                std::to_string(c.jit->Regs()[0]));
    }
    {  // Step: one instruction each, through the count loop.
        Recompiler c(g);
        c.Call(g.At(kCount), {});
        std::vector<uint32_t> pcs;
        for (int i = 0; i < 6; ++i) {
            c.jit->Step();
            pcs.push_back(c.jit->Regs()[15]);
        }
        const uint32_t at = g.At(kCount);
        const bool ok = pcs == std::vector<uint32_t>{at + 4, at + 8, at + 4, at + 8, at + 4, at + 8};
        std::string how = "pcs";
        for (uint32_t pc : pcs) how += " " + Hex(pc);
        Say("Step() one instruction", ok && c.ticks == 6, how + ", ticks " + std::to_string(c.ticks));
    }
    {  // Save a context halfway through three frames, carry it to a new core.
        Recompiler whole(g);
        whole.Call(g.At(kDots), {kPixels, kLit, 3});
        whole.Run();
        const uint32_t expected = whole.jit->Regs()[0];
        const uint64_t total = whole.ticks;
        // How the context goes over: as it is; with the new core's cache
        // cleared after it; or register by register.
        enum How { kAsIs, kThenClear, kRegisters };
        const auto carry = [&](How how) {
            Prepare(g, image);
            Recompiler first(g);
            first.budget = total / 2;
            first.Call(g.At(kDots), {kPixels, kLit, 3});
            first.Run();
            const A32::Context saved = first.jit->SaveContext();
            Recompiler second(g);
            if (how == kRegisters) {
                second.jit->Regs() = saved.Regs();
                second.jit->ExtRegs() = saved.ExtRegs();
                second.jit->SetCpsr(saved.Cpsr());
                second.jit->SetFpscr(saved.Fpscr());
            } else {
                second.jit->LoadContext(saved);
                if (how == kThenClear) second.jit->ClearCache();
            }
            second.ticks = first.ticks;
            second.Run();
            return std::pair(second.returned && second.jit->Regs()[0] == expected && second.ticks == total,
                             "result " + Hex(second.jit->Regs()[0]) + " (whole run " + Hex(expected) + "), ticks " +
                                 std::to_string(second.ticks) + " of " + std::to_string(total));
        };
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {  // it may run wild: a child, with a time limit
            alarm(10);
            const auto [ok, how] = carry(kAsIs);
            Say("LoadContext of another core's context", ok, how);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            Say("LoadContext of another core's context", false,
                "the host process died by signal " + std::to_string(WTERMSIG(status)));
        const auto [cleared, clearedHow] = carry(kThenClear);
        Say("  ... then ClearCache()", cleared, clearedHow);
        const auto [registers, registersHow] = carry(kRegisters);
        Say("  ... registers, CPSR and FPSCR copied", registers, registersHow);
    }
    {  // ARMv5TE only: an ARMv6T2 encoding and a Thumb-2 one are undefined; v5TE's blx runs.
        struct Case {
            const char* name;
            enum Entry entry;
            bool undefined;
        } cases[] = {{"v5TE: movw (ARM) undefined", kMovw, true},
                     {"v5TE: movw (32-bit Thumb) undefined", kThumb2, true},
                     {"v5TE: blx runs", kBlx, false}};
        for (const Case& k : cases) {
            Recompiler c(g, {.arch = A32::ArchVersion::v5TE});
            c.Call(g.At(k.entry), {});
            c.Run();
            const bool undefined = c.exception && c.exception->second == A32::Exception::UndefinedInstruction;
            Say(k.name, undefined == k.undefined && (undefined || c.returned),
                c.exception ? std::string(ExceptionName(c.exception->second)) + " at " + Hex(c.exception->first)
                            : "returned, r0 " + Hex(c.jit->Regs()[0]));
        }
        Recompiler c(g);
        c.Call(g.At(kMovw), {});
        c.Run();
        Say("v7: movw runs", c.returned && c.jit->Regs()[0] == 0x1234, "r0 " + Hex(c.jit->Regs()[0]));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a probe that aborts the process leaves the lines before it
    const std::vector<uint8_t> image = ReadFile(ARM_CORE_IMAGE);
    if (image.empty()) {
        std::fprintf(stderr, "arm_core: no image at %s\n", ARM_CORE_IMAGE);
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "bench";
    if (mode == "probes") return Probes(image);
    if (mode == "bench") return Bench(image, ARM_CORE_RUNNER, argc > 2 ? std::atoi(argv[2]) : 7);
    std::fprintf(stderr, "usage: arm_core [bench [PAIRS] | probes]\n");
    return 2;
}
