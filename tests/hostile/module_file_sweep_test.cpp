// Damaged copies of an example's native module, each run under hsim: a
// flip of a few bytes at seeded places, or the file cut short. None may end
// hsim by a signal (as SIGBUS did for every cut inside the segments, and a
// SIGSEGV or an ld.so assertion for many flips): a damage ld.so would trip
// on is refused with status 2 and one line; any other runs as the module
// now is.
//
// The flips leave the module's code alone (see Places): a changed
// instruction is the applet's own fault at run time (its constructors'
// too), which the containment of its calls answers for, not a check of the
// file.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    std::vector<char> bytes;
    bool insideTheSegments = false;  // a cut inside the loadable segments' file bytes
};

struct Ended {
    bool signalled = false;
    int code = 0;  // the exit status, or the signal
    std::string said;
};

// hsim headless for a few frames on `module`, its output in dir/said.
Ended RunHsim(const fs::path& module, const fs::path& dir) {
    const std::string said = (dir / "said").string();
    std::vector<std::string> args = {HSIM,     "--headless", "--frames",     "3", "--gl", "null",
                                     "--seed", "1",          module.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    Ended ended;
    const int spawned = posix_spawn(&pid, HSIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ended.code = -1;
        return ended;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended.signalled = WIFSIGNALED(status);
    ended.code = ended.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    std::ifstream in(said);
    ended.said.assign(std::istreambuf_iterator<char>(in), {});
    return ended;
}

// The file bytes a flip may change: the loadable segments' outside the
// code, and outside what says where the module's constructors and
// destructors start (DT_INIT, DT_FINI, their arrays and the addends of the
// relocations that fill them): moved within the code, one starts
// mid-function, the module's own fault in its load, which no look at the
// file can tell from a real start.
std::vector<uint64_t> Places(const std::vector<char>& bytes, uint64_t* segmentsEnd) {
    auto read = [&](uint64_t at, auto* out) { std::memcpy(out, bytes.data() + at, sizeof *out); };
    ElfW(Ehdr) header;
    read(0, &header);
    std::vector<ElfW(Phdr)> loads;
    ElfW(Phdr) dynamic{};
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph;
        read(header.e_phoff + i * sizeof ph, &ph);
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
        if (ph.p_type == PT_DYNAMIC) dynamic = ph;
    }
    auto fileOf = [&](uint64_t vaddr) {
        for (const ElfW(Phdr) & l : loads)
            if (vaddr >= l.p_vaddr && vaddr < l.p_vaddr + l.p_filesz) return l.p_offset + vaddr - l.p_vaddr;
        return uint64_t{0};
    };
    std::set<uint64_t> kept;
    std::map<int64_t, uint64_t> tags;
    for (uint64_t at = dynamic.p_offset; at < dynamic.p_offset + dynamic.p_filesz; at += sizeof(ElfW(Dyn))) {
        ElfW(Dyn) d;
        read(at, &d);
        tags[d.d_tag] = d.d_un.d_val;
        if (d.d_tag == DT_INIT || d.d_tag == DT_FINI)
            for (uint64_t b = 0; b < sizeof d; ++b) kept.insert(at + b);
    }
    std::set<uint64_t> arrays;
    for (const auto& [array, size] :
         {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}})
        for (uint64_t b = 0; tags.contains(array) && b < tags[size]; ++b) {
            arrays.insert(tags[array] + b);
            kept.insert(fileOf(tags[array] + b));
        }
    for (uint64_t at = fileOf(tags[DT_RELA]); tags.contains(DT_RELA) && at < fileOf(tags[DT_RELA]) + tags[DT_RELASZ];
         at += sizeof(ElfW(Rela))) {
        ElfW(Rela) r;
        read(at, &r);
        if (arrays.contains(r.r_offset))
            for (uint64_t b = offsetof(ElfW(Rela), r_addend); b < sizeof r; ++b) kept.insert(at + b);
    }
    std::vector<uint64_t> places;
    *segmentsEnd = 0;
    for (const ElfW(Phdr) & l : loads) {
        *segmentsEnd = std::max<uint64_t>(*segmentsEnd, l.p_offset + l.p_filesz);
        for (uint64_t at = l.p_offset; !(l.p_flags & PF_X) && at < l.p_offset + l.p_filesz; ++at)
            if (!kept.contains(at)) places.push_back(at);
    }
    return places;
}

// 50 copies with 1 to 10 bytes flipped (one bit each) at Places, and 50 cut at lengths spread over the file; the
// same every run.
std::vector<Case> Cases(const std::vector<char>& module) {
    uint64_t segmentsEnd = 0;
    const std::vector<uint64_t> places = Places(module, &segmentsEnd);
    std::mt19937 random(24);
    std::vector<Case> cases;
    for (int i = 0; i < 50; ++i) {
        Case c{"flip" + std::to_string(i), module};
        const uint32_t flips = 1 + random() % 10;
        for (uint32_t f = 0; f < flips; ++f) {
            const uint64_t at = places[random() % places.size()];
            c.bytes[at] = static_cast<char>(c.bytes[at] ^ (1u << (random() % 8)));
        }
        cases.push_back(std::move(c));
    }
    for (int i = 0; i < 50; ++i) {
        const size_t length = module.size() * i / 50;
        Case c{"cut" + std::to_string(length), std::vector<char>(module.begin(), module.begin() + length),
               length < segmentsEnd};
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(ModuleFileSweep, NoDamageEndsHsimBySignal) {
    std::ifstream in(DOTS_SO, std::ios::binary);
    const std::vector<char> module{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(module.size(), sizeof(ElfW(Ehdr)));
    const std::vector<Case> cases = Cases(module);
    const fs::path root = fs::path(testing::TempDir()) / ("module_file_sweep-" + std::to_string(getpid()));
    fs::create_directories(root);

    std::vector<Ended> ended(cases.size());
    std::atomic<size_t> next = 0;
    std::vector<std::thread> runners;
    for (int t = 0; t < 2; ++t)
        runners.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) {
                const fs::path dir = root / cases[i].name;
                fs::create_directories(dir);
                const fs::path file = dir / "dots.so";
                std::ofstream(file, std::ios::binary)
                    .write(cases[i].bytes.data(), static_cast<std::streamsize>(cases[i].bytes.size()));
                ended[i] = RunHsim(file, dir);
            }
        });
    for (std::thread& t : runners) t.join();

    std::map<int, int> statuses;
    for (const Ended& e : ended) ++statuses[e.signalled ? 128 + e.code : e.code];
    std::ostringstream tally;
    for (const auto& [status, count] : statuses) tally << " " << count << " with status " << status << ";";
    std::cout << "the " << cases.size() << " damaged modules ended:" << tally.str() << "\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Ended& e = ended[i];
        EXPECT_FALSE(e.signalled) << c.name << ": ended by signal " << e.code << " (" << strsignal(e.code) << "):\n"
                                  << e.said;
        EXPECT_LE(e.code, 128) << c.name << ":\n" << e.said;
        EXPECT_GE(e.code, 0) << c.name << ": hsim did not start";
        // A refusal is one line naming the file.
        if (!e.signalled && e.code == 2) {
            EXPECT_NE(e.said.find("hsim: cannot load module: " + (root / c.name / "dots.so").string() + ": "),
                      std::string::npos)
                << c.name << ":\n"
                << e.said;
        }
        // Every cut inside the segments is refused so.
        if (c.insideTheSegments) {
            EXPECT_EQ(e.code, 2) << c.name << ":\n" << e.said;
        }
    }
    if (!HasFailure()) fs::remove_all(root);
}

}  // namespace
