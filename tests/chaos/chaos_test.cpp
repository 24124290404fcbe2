// The guarantee matrix: the chaos applet, whose every choice comes from the
// run's seed, run every way hsim promises gives the same frames. For each
// seed the straight headless run with --record is the truth, and these must
// give its hashes:
//   arm-record      the ARM build's own recording
//   arm-replay      the native recording replayed on the ARM build
//   native-replay   the ARM recording replayed on the native build
//   state           a state saved at a frame in one process, loaded in another
//                   and run on to the end (the frames after it)
//   arm-state       the same on the ARM build
//   reload          with --watch, the module written anew (the same bytes)
//                   after a frame of the seed's: both lives' frames, the
//                   replayed ones and those after the reload
//   arm-reload      the same on the ARM build
//   gl-check        the run with --gl-check: the same hashes and no finding
//                   (status 0)
//   device NAME     each profile's own truth against its replay
// Every run ends with status 0 (the reloads, interrupted once past the
// reload, with 130) and no leak. Every failure names the seed,
// the mode and the first frame that differs; the divergences hsim is known
// to have (below) are told as known instead.
//
//   chaos_tests [--seeds N] [gtest flags]   seeds 1 to N (8 unless told)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chaos/divergence.h"
#include "chaos/seeds_main.h"
#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using hsim::test::HsimProcess;
using hsim::test::ReadText;
using hsim::test::RecordedHashes;
using hsim::test::RunToEnd;
using hsim::test::WriteText;
using chaos::Divergence;
using chaos::FirstDivergence;
using chaos::Hashes;
using chaos::ReplayDivergence;

int gSeeds = 8;
constexpr int kFrames = 100;

struct Outcome {
    int status;
    std::string log;
    Hashes hashes;  // of the recording it wrote, if any
};

// A run with --watch whose module was written anew in the middle of it.
struct Reloaded {
    std::string failure;  // what went wrong; empty when it reloaded
    uint64_t shown = 0;   // the frame the reload came after
    Hashes before, after;  // each life's recording's
};

// One seed's files, in a folder of its own.
class SeedRuns {
public:
    explicit SeedRuns(int seed) : seed_(seed) {
        dir_ = fs::temp_directory_path() / ("chaos-" + std::to_string(seed) + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The keys, from the seed too: a few presses of keys that change
        // what the applet draws, each released a frame or two later.
        std::mt19937 random(static_cast<unsigned>(seed));
        static const char* const kKeys[] = {"up", "down", "left", "right", "select", "5", "star"};
        std::map<int, std::vector<std::string>> steps;
        for (int n = 0; n < 8; ++n) {
            const int frame = 1 + static_cast<int>(random() % (kFrames - 3));
            const std::string key = kKeys[random() % 7];
            steps[frame].push_back("press " + key);
            steps[frame + 1 + static_cast<int>(random() % 2)].push_back("release " + key);
        }
        std::string script;
        for (const auto& [frame, actions] : steps)
            for (const auto& action : actions) script += std::to_string(frame) + " " + action + "\n";
        WriteText(dir_ / "keys.script", script);
        saveAt_ = 10 + static_cast<int>(random() % (kFrames - 20));
        reloadAt_ = 10 + static_cast<int>(random() % (kFrames / 2));
    }
    // A failing seed's files stay, to be looked at: the keys, the
    // recordings and the state.
    ~SeedRuns() {
        if (::testing::Test::HasFailure())
            std::cout << "seed " << seed_ << ": its files are in " << dir_.string() << "\n";
        else
            fs::remove_all(dir_);
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    int SaveAt() const { return saveAt_; }

    // hsim on `module` with the seed, the keys, no GL checks unless `extra`
    // asks, and --record into `record` when given.
    Outcome Hsim(const std::string& module, std::vector<std::string> extra, const std::string& record = "") const {
        std::vector<std::string> args = {module, "--headless"};
        if (std::find(extra.begin(), extra.end(), "--gl-check") == extra.end()) args.push_back("--no-gl-check");
        args.insert(args.end(), extra.begin(), extra.end());
        if (!record.empty()) {
            args.push_back("--record");
            args.push_back(File(record));
        }
        const fs::path runDir = dir_ / ("run" + std::to_string(runs_++));
        fs::create_directories(runDir);
        const auto finished = RunToEnd(HSIM, args, runDir, {}, std::chrono::seconds(120));
        Outcome run{finished.status, finished.Said(), {}};
        if (!record.empty()) run.hashes = RecordedHashes(ReadText(File(record)));
        return run;
    }
    // `module` (copied into a folder of its own, which --watch watches)
    // run with the seed and the keys until the recording has frame
    // ReloadAt; then written anew, as a build writes it (beside, renamed
    // over), and run on a few frames after the reload, then interrupted.
    Reloaded Reload(const std::string& module, const std::string& mode) const {
        using namespace std::chrono_literals;
        Reloaded run;
        const fs::path folder = dir_ / mode, placed = folder / "module" / fs::path(module).filename();
        fs::create_directories(folder / "module");
        fs::create_directories(folder / "tmp");  // the module's private copies
        fs::copy_file(module, placed);
        HsimProcess hsim;
        if (!hsim.Start(HSIM,
                        {placed.string(), "--headless", "--no-gl-check", "--watch", "--seed", std::to_string(seed_),
                         "--frames", "1000000", "--input", File("keys.script"), "--record",
                         (folder / "run.txt").string()},
                        folder, {{"TMPDIR", (folder / "tmp").string()}})) {
            run.failure = "hsim did not start";
            return run;
        }
        // Waits (at most 30 s, and not past the run's end) until `done`.
        auto await = [&hsim](const std::function<bool()>& done) {
            for (int i = 0; i < 3000; ++i) {
                if (done()) return true;
                if (hsim.Err().find("] run ends after frame ") != std::string::npos) return done();
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        auto hashed = [](const fs::path& recording, uint64_t frame) {
            const Hashes hashes = RecordedHashes(ReadText(recording));
            return !hashes.empty() && hashes.rbegin()->first >= frame;
        };
        if (!await([&] { return hashed(folder / "run.txt", static_cast<uint64_t>(reloadAt_)); })) {
            run.failure = "the run did not get to frame " + std::to_string(reloadAt_) + "\n" + hsim.Err();
            return run;
        }
        const fs::path written = placed.string() + ".new";
        fs::copy_file(module, written);
        fs::rename(written, placed);
        static const std::regex replays("reload: [^\n]* replays frames 1 to (\\d+)\n[\\s\\S]*frame\\(s\\) replayed in");
        std::smatch m;
        std::string log;
        if (!await([&] { return std::regex_search(log = hsim.Err(), m, replays); })) {
            run.failure = "the module written anew was not reloaded\n" + hsim.Err();
            return run;
        }
        run.shown = std::stoull(m[1]);
        if (!await([&] { return hashed(folder / "run-2.txt", run.shown + 10); })) {
            run.failure = "the run did not go on after the reload\n" + hsim.Err();
            return run;
        }
        kill(hsim.Pid(), SIGINT);
        if (const int status = hsim.Wait(60s); status != 130)
            run.failure = "the run ended with status " + std::to_string(status) + ", not 130 (SIGINT)\n" + hsim.Err();
        else if (log = hsim.Err(); log.find("] leaks: none\n") == log.rfind("] leaks: none\n"))
            run.failure = "not every life left no leak\n" + log;
        run.before = RecordedHashes(ReadText(folder / "run.txt"));
        run.after = RecordedHashes(ReadText(folder / "run-2.txt"));
        return run;
    }
    std::vector<std::string> Straight(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--seed", std::to_string(seed_), "--frames", std::to_string(kFrames),
                                         "--input", File("keys.script")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

private:
    int seed_;
    fs::path dir_;
    int saveAt_ = 0, reloadAt_ = 0;
    mutable int runs_ = 0;
};

// Divergences hsim has today, each hsim's to mend; until then the matrix
// tells them on a line of their own, marked known, and fails on any other.
// Each stays expected: a case of the table that no longer diverges fails
// too, to be taken off it.
// The ARM build's pixels after GL, the device bitmap after a load, lit
// frames after a load and a new life's device bitmap were found here and
// mended.
const std::map<std::pair<int, std::string>, const char*> kKnown = {};

struct Verdict {
    std::vector<std::string> failures, known;
};

class Matrix {
public:
    explicit Matrix(int seed) : seed_(seed) {}

    // `mode` is the row's name, `detail` what the line says of it besides;
    // `atPixels`: what a first divergence at a frame of pixels is known as.
    void Check(const std::string& mode, const Divergence& d, const std::string& detail = "") {
        const auto listed = kKnown.find({seed_, mode});
        const char* expected = listed == kKnown.end() ? nullptr : listed->second;
        std::ostringstream say;
        say << "seed " << seed_ << ", mode " << mode << detail;
        if (d.frame == 0) {
            if (expected) verdict.failures.push_back(say.str() + ": no longer diverges; take it off the known list");
            return;
        }
        say << ": first diverging frame " << d.frame << " (expected " << d.expected << ", got " << d.got << ")";
        if (expected)
            verdict.known.push_back(say.str() + ": known: " + expected);
        else
            verdict.failures.push_back(say.str());
    }
    void Fail(const std::string& mode, const std::string& what) {
        verdict.failures.push_back("seed " + std::to_string(seed_) + ", mode " + mode + ": " + what);
    }

    // A replay of `module`: it ends with status 0, or with 4 and the frame
    // it diverged at.
    void Replayed(const std::string& mode, const Outcome& replay) {
        const Divergence d = ReplayDivergence(replay.log);
        if (replay.status == 0 || (replay.status == 4 && d.frame != 0))
            Check(mode, d);
        else
            Fail(mode, "the replay ended with status " + std::to_string(replay.status) + "\n" + replay.log);
    }

    Verdict verdict;

private:
    int seed_;
};

class Chaos : public ::testing::TestWithParam<int> {};

TEST_P(Chaos, EveryWayOfRunningItGivesTheStraightRunsFrames) {
    const int seed = GetParam();
    const SeedRuns runs(seed);
    const std::string native = CHAOS_NATIVE, arm = CHAOS_ARM;

    const Outcome truth = runs.Hsim(native, runs.Straight(), "truth.txt");
    ASSERT_EQ(truth.status, 0) << "seed " << seed << ", mode truth:\n" << truth.log;
    ASSERT_NE(truth.log.find("] leaks: none\n"), std::string::npos) << "seed " << seed << ":\n" << truth.log;
    ASSERT_EQ(truth.hashes.size(), size_t{kFrames}) << "seed " << seed << ":\n" << truth.log;
    Matrix matrix(seed);

    if (fs::exists(arm)) {
        const Outcome armRun = runs.Hsim(arm, runs.Straight(), "arm.txt");
        if (armRun.status != 0)
            matrix.Fail("arm-record", "status " + std::to_string(armRun.status) + "\n" + armRun.log);
        matrix.Check("arm-record", FirstDivergence(truth.hashes, armRun.hashes));
        matrix.Replayed("arm-replay", runs.Hsim(arm, {"--replay", runs.File("truth.txt")}));
        matrix.Replayed("native-replay", runs.Hsim(native, {"--replay", runs.File("arm.txt")}));
    } else {
        std::cout << "no ARM build of the chaos applet (no cross compiler): its rows are left out\n";
    }

    // A state saved in one process goes on in another, on each build.
    const std::string at = std::to_string(runs.SaveAt());
    auto state = [&](const std::string& mode, const std::string& module) {
        const Outcome saved = runs.Hsim(module, {"--seed", std::to_string(seed), "--frames", at, "--input",
                                                 runs.File("keys.script"), "--save-state", runs.File(mode + ".state")});
        if (saved.status != 0)
            return matrix.Fail(mode, "the save at frame " + at + " ended with status " +
                                         std::to_string(saved.status) + "\n" + saved.log);
        const Outcome loaded = runs.Hsim(module, runs.Straight({"--load-state", runs.File(mode + ".state")}),
                                        mode + "-loaded.txt");
        if (loaded.status != 0)
            return matrix.Fail(mode, "the load of frame " + at + " ended with status " +
                                         std::to_string(loaded.status) + "\n" + loaded.log);
        matrix.Check(mode, FirstDivergence(truth.hashes, loaded.hashes, runs.SaveAt()),
                     " (saved at frame " + at + ")");
    };
    state("state", native);
    if (fs::exists(arm)) state("arm-state", arm);

    // The same module reloaded mid-run replays the frames shown and goes on
    // as the straight run, on each build.
    auto reload = [&](const std::string& mode, const std::string& module) {
        const Reloaded run = runs.Reload(module, mode);
        if (!run.failure.empty()) return matrix.Fail(mode, run.failure);
        // The straight run as long as the reloaded one, when that is longer.
        Hashes straight = truth.hashes;
        const uint64_t last = run.after.empty() ? 0 : run.after.rbegin()->first;
        if (last > straight.rbegin()->first) {
            const Outcome longer = runs.Hsim(module, {"--seed", std::to_string(seed), "--frames", std::to_string(last),
                                                      "--input", runs.File("keys.script")},
                                             mode + "-straight.txt");
            if (longer.status != 0)
                return matrix.Fail(mode, "the straight run of " + std::to_string(last) + " frames ended with status " +
                                             std::to_string(longer.status) + "\n" + longer.log);
            straight = longer.hashes;
        }
        straight.erase(straight.upper_bound(last), straight.end());
        const std::string after = " (reloaded after frame " + std::to_string(run.shown) + ")";
        Hashes shown = straight;
        shown.erase(shown.upper_bound(run.shown), shown.end());
        matrix.Check(mode + " first life", FirstDivergence(shown, run.before), after);
        matrix.Check(mode, FirstDivergence(straight, run.after), after);
    };
    reload("reload", native);
    if (fs::exists(arm)) reload("arm-reload", arm);

    // The checks see nothing wrong in a correct applet and change no frame.
    const Outcome checked = runs.Hsim(native, runs.Straight({"--gl-check"}), "checked.txt");
    if (checked.status != 0)
        matrix.Fail("gl-check", "status " + std::to_string(checked.status) + "\n" + checked.log);
    matrix.Check("gl-check", FirstDivergence(truth.hashes, checked.hashes));

    // Each handset: its own truth, and its replay; the default one's is the
    // straight run's.
    const auto list = RunToEnd(HSIM, {"--list-devices"}, runs.File(""));
    std::istringstream lines(list.out);
    static const std::regex profile(R"(^(\S+)\s+\d+x\d+\s)");
    int devices = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, profile)) continue;
        const std::string name = m[1];
        ++devices;
        const std::string mode = "device " + name;
        const Outcome own = runs.Hsim(native, runs.Straight({"--device", name}), "device.txt");
        if (own.status != 0 || own.log.find("] leaks: none\n") == std::string::npos) {
            matrix.Fail(mode, "the straight run ended with status " + std::to_string(own.status) + "\n" + own.log);
            continue;
        }
        if (line.find("(default)") != std::string::npos)
            matrix.Check(mode + " named", FirstDivergence(truth.hashes, own.hashes));
        matrix.Replayed(mode, runs.Hsim(native, {"--replay", runs.File("device.txt")}));
    }
    EXPECT_GT(devices, 1) << list.Said();

    for (const auto& known : matrix.verdict.known) std::cout << known << "\n";
    for (const auto& failure : matrix.verdict.failures) ADD_FAILURE() << failure;
}

// The seeds are known once main has read --seeds: the suite is made then.
INSTANTIATE_TEST_SUITE_P(Seeds, Chaos, ::testing::Range(1, gSeeds + 1), [](const auto& param) {
    return "seed" + std::to_string(param.param);
});

}  // namespace

int main(int argc, char** argv) { return chaos::RunWithSeeds(argc, argv, &gSeeds); }
