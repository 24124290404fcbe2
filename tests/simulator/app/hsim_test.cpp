// Whole runs of build/hsim, as a user starts it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "outputs/png_file.h"
#include "outputs/video_capture.h"
#include "support/png_reader.h"
#include "support/run_tool.h"
#include "support/simulator/hsim_process.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

using tooltest::ShellQuote;

using test::ReadText;

class HsimTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("hsim-run-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // `prefix` goes before hsim on the shell's line (an `env ...`, say).
    RunResult Run(const std::vector<std::string>& args, const std::string& prefix = "") {
        return RunProgram(HSIM, args, prefix);
    }
    RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& prefix = "") {
        std::string command = prefix + " " + ShellQuote(program);
        for (const auto& a : args) command += " " + ShellQuote(a);
        command += " >" + ShellQuote((dir / "out").string()) + " 2>" + ShellQuote((dir / "err").string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        RunResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadText(dir / "out");
        r.err = ReadText(dir / "err");
        return r;
    }

    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

    fs::path dir;
};

TEST_F(HsimTest, HeadlessRunOfTheModuleBesideIt) {
    const RunResult r = Run({"--headless", "--frames", "100"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, " *** Width 240, Height 320")) << r.err;
    // The game prints the EGL version eglInitialize gives: the handset's, not Mesa's.
    EXPECT_TRUE(Has(r.err, "] applet:  *** ES version 1.0\n")) << r.err;
    // 100 frames 33 ms apart in virtual time, then the report.
    EXPECT_TRUE(Has(r.err, "[   3300 ms #   100] run ends after frame 100: --frames reached")) << r.err;
    EXPECT_TRUE(Has(r.err, "] leaks: none\n")) << r.err;
    EXPECT_FALSE(Has(r.err, "] leak: ")) << r.err;
}

TEST_F(HsimTest, ScreenOptionSetsTheDeviceSize) {
    const RunResult r = Run({"--headless", "--frames", "2", "--screen", "176x208"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, " *** Width 176, Height 208")) << r.err;
    EXPECT_TRUE(Has(r.err, "] applet:  *** ES version 1.0\n")) << r.err;
}

TEST_F(HsimTest, ABadScriptIsRefusedWithItsLineBeforeTheRun) {
    const fs::path script = Write("drive.txt", "# drive\n1 press up\n5 jump\n");
    const RunResult r = Run({"--headless", "--input", script.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, script.string() + ":3: unknown action 'jump'")) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_FALSE(Has(r.err, "Width")) << "the module ran: " << r.err;
}

TEST_F(HsimTest, UsageAndLoadErrorsAreOneLineAndStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--frames", "x"}, "hsim: --frames: 'x' is not a whole number from 1 to 1000000000\n"},
        {{"--bogus"}, "hsim: unknown option --bogus (see --help)\n"},
        {{"--headless", "--frames", "1", (dir / "none.so").string()},
         "cannot load module: " + (dir / "none.so").string() + ": cannot open shared object file: No such file or directory\n"},
        {{"--headless", "--frames", "1", "--frame-times", (dir / "none" / "times").string()},
         "--frame-times: cannot write " + (dir / "none" / "times").string() + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_TRUE(r.err.size() >= c.line.size() && r.err.compare(r.err.size() - c.line.size(), c.line.size(), c.line) == 0)
            << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
}

// A window with nowhere to show it is refused at once, whatever SDL would
// fall back to; `timeout` turns a run that goes on unseen into a failure.
TEST_F(HsimTest, WithNoDisplayTheWindowIsRefusedNotRunUnseen) {
    const char* environments[] = {
        "env -u DISPLAY -u WAYLAND_DISPLAY",
        "env -u WAYLAND_DISPLAY DISPLAY=:9999",  // no server there
        "env SDL_VIDEODRIVER=offscreen",
        "env SDL_VIDEODRIVER=dummy",
    };
    for (const char* environment : environments) {
        const RunResult r = Run({"--seed", "1"}, std::string("timeout 20 ") + environment);
        EXPECT_EQ(r.status, 2) << environment << ": " << r.err;
        EXPECT_EQ(r.err, "hsim: no display to open a window on; use --headless\n") << environment;
    }
}

// SDL (and the Xlib it uses) are loaded only for the window: the dynamic
// loader's own record of the files it opens shows none in a headless run,
// and shows SDL where the window opens, so the check can tell. No run of a
// native module that does not crash or capture loads the libraries only
// those need.
TEST_F(HsimTest, OnlyTheWindowLoadsSdl) {
    struct Case {
        std::vector<std::string> args;
        bool window;
    };
    const Case cases[] = {
        {{"--headless", "--frames", "1", "--seed", "1"}, false},
        {{"--headless", "--gl", "null", "--frames", "1", "--seed", "1"}, false},
        {{"--frames", "1", "--seed", "1"}, true},
    };
    // The window on a server of its own: one on the shared display would
    // take the focus from another test's window.
    const std::optional<std::string> xvfb = FindOnPath("Xvfb", std::getenv("PATH"));
    test::PrivateXServer server;
    if (xvfb) {
        ASSERT_TRUE(server.Start(*xvfb, dir / "x")) << server.Err();
    }
    for (const Case& c : cases) {
        if (c.window && !xvfb) continue;
        const RunResult r = Run(c.args, "env LD_DEBUG=files DISPLAY=" + server.Display());
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(Has(r.err, "file=libSDL2-2.0.so.0"), c.window) << c.args[0];
        if (!c.window) {
            EXPECT_FALSE(Has(r.err, "file=libX11.so.6")) << c.args[0];
        }
        // Nor what only an ARM module, a crash report or a GIF needs (but
        // Mesa's driver, where it is loaded, loads libelf for itself).
        const bool mesa = Has(r.err, "swrast_dri.so");
        for (const char* library :
             {"libunicorn.so.2", "libelf.so.1", "libdw.so.1", "libgif.so.7", "libimagequant.so.0"})
            if (!mesa || std::string_view(library) != "libelf.so.1") {
                EXPECT_FALSE(Has(r.err, std::string("file=") + library)) << c.args[0] << " loads " << library;
            }
    }
}

// Without SDL the window and key names say so in one line, with the status
// of a window with no display; a headless run goes on without it.
TEST_F(HsimTest, WithoutSdlTheWindowAndKeyNamesSaySoInOneLine) {
    const std::string noSdl = "env HSIM_SDL_LIBRARY=libhsim-no-such-sdl.so.0";
    const std::string line =
        "hsim: cannot load SDL (libhsim-no-such-sdl.so.0: cannot open shared object file: No such file or directory): "
        "the window and key names need it; --headless runs without\n";
    const std::vector<std::string> needSdl[] = {{"--frames", "1"}, {"--list-keys"}};
    for (const std::vector<std::string>& args : needSdl) {
        const RunResult r = Run(args, "timeout 20 " + noSdl);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, line) << args[0];
    }
    const RunResult headless = Run({"--headless", "--frames", "3", "--seed", "1"}, noSdl);
    EXPECT_EQ(headless.status, 0) << headless.err;
}

TEST_F(HsimTest, HelpGoesToStandardOutput) {
    const RunResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Usage: hsim [options] [module]"));
    EXPECT_TRUE(Has(r.out, "  --headless "));
    EXPECT_TRUE(r.err.empty());
}

TEST_F(HsimTest, VersionIsOneLineOfTheNameAndTheProjectsVersion) {
    const RunResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hsim " HSIM_VERSION "\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// --devices reads the profiles from another file; a file hsim cannot use is
// one line and status 2, naming FILE:LINE, before the module is loaded.
TEST_F(HsimTest, DevicesReadsTheProfilesFromAnotherFile) {
    // The shipped profiles and one more: the 176x208 line under another name.
    const std::string shipped = ReadText(DEVICES_FILE);
    const size_t at = shipped.find("\n176x208 ");
    ASSERT_NE(at, std::string::npos) << shipped;
    const std::string line = shipped.substr(at + 8, shipped.find('\n', at + 1) - at - 8);
    const fs::path phones = Write("phones.txt", shipped + "\ntiny-phone " + line + "\n");
    const RunResult list = Run({"--devices", phones.string(), "--list-devices"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "devices (" + phones.string() + "):\n")) << list.out;
    EXPECT_TRUE(Has(list.out, "\ntiny-phone ")) << list.out;
    const RunResult run = Run({"--headless", "--frames", "2", "--devices=" + phones.string(), "--device", "tiny-phone"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, " *** Width 176, Height 208")) << run.err;
    // hsim's own profiles have no such device.
    EXPECT_EQ(Run({"--headless", "--frames", "2", "--device", "tiny-phone"}).status, 2);

    const fs::path bad = Write("bad.txt", "# phones\nbogus\n");
    for (const auto& args : {std::vector<std::string>{"--devices", bad.string(), "--list-devices"},
                             std::vector<std::string>{"--headless", "--frames", "1", "--devices", bad.string()}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("hsim: " + bad.string() + ":2: ", 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(Has(r.err, "Width")) << "the module ran: " << r.err;
    }
    const RunResult missing = Run({"--devices", (dir / "none.txt").string(), "--list-devices"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing.err, (dir / "none.txt").string())) << missing.err;
    EXPECT_EQ(Lines(missing.err), 1) << missing.err;
}

// hsim finds its files from where it is, never from where it was built:
// alone in a folder it finds no profiles (not the source tree's); laid out
// as installed, it finds the profiles under share and the game under lib.
TEST_F(HsimTest, HsimFindsItsFilesFromWhereItIsNotWhereItWasBuilt) {
    const fs::path prefix = dir / "prefix";
    const fs::path hsim = prefix / INSTALLED_BIN_DIR / "hsim";
    fs::create_directories(hsim.parent_path());
    fs::copy_file(HSIM, hsim);
    const fs::path devices = prefix / INSTALLED_DATA_DIR / "devices.txt";
    const RunResult alone = RunProgram(hsim, {"--list-devices"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "hsim: cannot read device profiles " + devices.string() + ": No such file or directory\n");

    fs::create_directories(devices.parent_path());
    fs::copy_file(DEVICES_FILE, devices);
    const fs::path modules = prefix / INSTALLED_MODULE_DIR;
    fs::create_directories(modules);
    const fs::path built = fs::path(HSIM).parent_path();
    for (const char* file : {"treasure.so", "textures.bar"}) fs::copy_file(built / file, modules / file);
    const RunResult listed = RunProgram(hsim, {"--list-devices"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(Has(listed.out, "devices (" + devices.string() + "):\n")) << listed.out;
    const RunResult run = RunProgram(hsim, {"--headless", "--frames", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, " *** Width 240, Height 320")) << run.err;
    EXPECT_FALSE(Has(run.err, "] resources: ")) << "textures.bar was not found beside the game: " << run.err;
}

TEST_F(HsimTest, ALeakingModuleGivesStatus3AndTheBlock) {
    const fs::path script = Write("leak.txt", "1 event 0x7001\n3 end\n");
    const RunResult r = Run({"--headless", "--input", script.string(), PROBE_OK});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "] leaks: 1 block(s), 24 byte(s) still allocated\n")) << r.err;
    EXPECT_TRUE(Has(r.err, "] leak: 24 bytes, ProbeLeak:7, allocation #3\n")) << r.err;
}

TEST_F(HsimTest, TheSameSeedDrawsTheSameLastFrame) {
    RgbImage first, second;
    std::string error;
    for (RgbImage* image : {&first, &second}) {
        const RunResult r = Run({"--headless", "--frames", "20", "--seed", "7", "--screenshot",
                                 (dir / "last.png").string(), "--log", (dir / "log").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(ReadPng((dir / "last.png").string(), image, &error)) << error;
        // The log file holds the same lines as standard error.
        EXPECT_EQ(ReadText(dir / "log"), r.err);
    }
    EXPECT_EQ(first.width, 240);
    EXPECT_EQ(first.height, 320);
    EXPECT_EQ(first.rgb, second.rgb);
    // Something was drawn: not one flat colour.
    EXPECT_NE(std::count(first.rgb.begin(), first.rgb.end(), first.rgb[0]), static_cast<long>(first.rgb.size()));
}

// Without a font the run goes on: the text is left out of the pictures,
// said once, and the rest of the picture is the same as with one.
TEST_F(HsimTest, WithNoFontTheTextIsLeftOutAndSaidOnce) {
    const fs::path config = Write("fonts.conf", "<fontconfig></fontconfig>");
    const std::vector<std::string> args = {"--headless", "--frames", "12", "--seed", "7", "--screenshot"};
    auto with = args, without = args;
    with.push_back((dir / "with.png").string());
    without.push_back((dir / "without.png").string());
    const RunResult a = Run(with);
    const RunResult b = Run(without, "env FONTCONFIG_FILE=" + ShellQuote(config.string()));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_FALSE(Has(a.err, "text:")) << a.err;
    const std::string line = "text: fontconfig finds no sans font; the display's text is left out of the pictures";
    ASSERT_TRUE(Has(b.err, line)) << b.err;
    EXPECT_EQ(b.err.find(line), b.err.rfind(line)) << "said more than once:\n" << b.err;
    RgbImage shown, bare;
    std::string error;
    ASSERT_TRUE(ReadPng((dir / "with.png").string(), &shown, &error)) << error;
    ASSERT_TRUE(ReadPng((dir / "without.png").string(), &bare, &error)) << error;
    ASSERT_EQ(shown.rgb.size(), bare.rgb.size());
    // The count text is a small part of the screen: most pixels agree, some
    // do not.
    size_t differ = 0;
    for (size_t i = 0; i < shown.rgb.size(); ++i) differ += shown.rgb[i] != bare.rgb[i];
    EXPECT_GT(differ, 0u);
    EXPECT_LT(differ, shown.rgb.size() / 10);
}

// A state saved by one hsim and loaded by another goes on as the run it was
// taken from: frame 200 is the same picture as an uninterrupted run's.
TEST_F(HsimTest, AStateSavedByOneRunGoesOnInAnotherAsTheRunItWasTakenFrom) {
    const std::string state = (dir / "at100.state").string();
    const RunResult save = Run({"--headless", "--seed", "7", "--frames", "100", "--save-state", state});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(Has(save.err, "state: frame 100 saved to " + state)) << save.err;
    const RunResult load = Run({"--headless", "--seed", "7", "--frames", "200", "--load-state", state, "--screenshot",
                                (dir / "loaded.png").string(), "--record", (dir / "loaded.txt").string()});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_TRUE(Has(load.err, "state: " + state + " loaded; the run goes on from frame 100")) << load.err;
    const RunResult whole = Run({"--headless", "--seed", "7", "--frames", "200", "--screenshot",
                                 (dir / "whole.png").string(), "--record", (dir / "whole.txt").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Every frame from 101 on hashes as the uninterrupted run's.
    const auto wholeHashes = test::RecordedHashesAfter(ReadText(dir / "whole.txt"), 100);
    EXPECT_EQ(wholeHashes.size(), 100u);
    EXPECT_EQ(test::RecordedHashesAfter(ReadText(dir / "loaded.txt"), 100), wholeHashes);
    RgbImage loaded, uninterrupted;
    std::string error;
    ASSERT_TRUE(ReadPng((dir / "loaded.png").string(), &loaded, &error)) << error;
    ASSERT_TRUE(ReadPng((dir / "whole.png").string(), &uninterrupted, &error)) << error;
    EXPECT_EQ(loaded.rgb, uninterrupted.rgb);
    // And it is not the picture of frame 100 (the state moved on).
    const RunResult at100 =
        Run({"--headless", "--seed", "7", "--frames", "100", "--screenshot", (dir / "100.png").string()});
    RgbImage picture100;
    ASSERT_TRUE(ReadPng((dir / "100.png").string(), &picture100, &error)) << error;
    EXPECT_NE(picture100.rgb, uninterrupted.rgb);
}

// A state that is not of this run is refused before any frame, with one
// line and status 2.
TEST_F(HsimTest, AStateOfAnotherModuleDeviceOrNoStateAtAllIsRefused) {
    const std::string state = (dir / "s.state").string();
    ASSERT_EQ(Run({"--headless", "--seed", "7", "--frames", "5", "--save-state", state}).status, 0);
    const fs::path notState = Write("notes.txt", "seed 7\n");
    // The same state as another build of hsim would have written it (the
    // heading is not under the body's hash).
    std::string bytes = ReadText(state);
    const size_t build = bytes.find("\nhsim-build ");
    ASSERT_NE(build, std::string::npos) << bytes.substr(0, 200);
    const size_t value = build + 12, end = bytes.find('\n', value);
    const std::string ours = bytes.substr(value, end - value);
    bytes.replace(value, end - value, "0123abcd");
    const fs::path otherHsim = Write("other-hsim.state", bytes);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--headless", "--frames", "9", "--load-state", state, PROBE_OK},
         "hsim: --load-state: " + state + " cannot be loaded: it is of another build of the module"},
        {{"--headless", "--frames", "9", "--load-state", otherHsim.string()},
         "hsim: --load-state: " + otherHsim.string() +
             " cannot be loaded: it was saved by another build of hsim (build 0123abcd, this one's " + ours + ")"},
        {{"--headless", "--frames", "9", "--device", "176x208", "--load-state", state},
         "hsim: --load-state: " + state + " cannot be loaded: it is of the device 240x320, this run's is 176x208"},
        {{"--headless", "--frames", "9", "--load-state", notState.string()},
         "hsim: --load-state: " + notState.string() +
             ": not a state file of this hsim (it does not begin \"hsim state 2\")"},
        {{"--headless", "--frames", "9", "--load-state", (dir / "missing").string()},
         "hsim: --load-state: " + (dir / "missing").string() + " cannot be read"},
        {{"--frames", "9", "--save-state", state}, "hsim: --save-state needs --headless"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.line << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.line)) << r.err;
        EXPECT_FALSE(Has(r.err, "run ends after frame 9")) << r.err;
    }
}

// A run from a loaded state records which state; its recording replays
// from that state only.
TEST_F(HsimTest, ARecordingOfARunFromAStateReplaysOnlyFromThatState) {
    const std::string at50 = (dir / "at50.state").string(), at60 = (dir / "at60.state").string();
    ASSERT_EQ(Run({"--headless", "--seed", "4", "--frames", "50", "--save-state", at50}).status, 0);
    ASSERT_EQ(Run({"--headless", "--seed", "4", "--frames", "60", "--save-state", at60}).status, 0);
    const std::string recording = (dir / "rec.script").string();
    const RunResult recorded =
        Run({"--headless", "--seed", "4", "--frames", "90", "--load-state", at50, "--record", recording});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string text = ReadText(recording);
    const size_t line = text.find("\nstate ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string hash = text.substr(line + 7, 16);

    const RunResult without = Run({"--headless", "--replay", recording});
    EXPECT_EQ(without.status, 2);
    EXPECT_TRUE(Has(without.err, "hsim: " + recording + ": the recording starts from the state " + hash +
                                     ": give that state with --load-state FILE"))
        << without.err;
    const RunResult other = Run({"--headless", "--replay", recording, "--load-state", at60});
    EXPECT_EQ(other.status, 2);
    EXPECT_TRUE(Has(other.err, "is not the state the recording starts from (" + hash)) << other.err;
    const RunResult with = Run({"--headless", "--replay", recording, "--load-state", at50});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_TRUE(Has(with.err, "run ends after frame 90")) << with.err;
}

// A recording made from a loaded state holds only what came after the
// state: it replays from it whether or not the run that saved the state
// played a script (whose place in that script the state keeps).
TEST_F(HsimTest, ARecordingFromALoadedStateReplaysWithOrWithoutAScriptBeforeTheState) {
    const std::string script =
        Write("g.script", "5 press up\n20 release up\n30 press left\n45 release left\n50 press right\n"
                          "55 release right\n60 end\n")
            .string();
    for (const bool scriptBefore : {true, false}) {
        SCOPED_TRACE(scriptBefore ? "a script before the state" : "no script before the state");
        const std::string state = (dir / "s40.state").string(), recording = (dir / "r.rec").string();
        std::vector<std::string> save = {"--headless", "--seed", "3", "--frames", "40", "--save-state", state};
        if (scriptBefore) save.insert(save.end(), {"--input", script});
        ASSERT_EQ(Run(save).status, 0);
        const RunResult recorded =
            Run({"--headless", "--input", script, "--load-state", state, "--record", recording});
        ASSERT_EQ(recorded.status, 0) << recorded.err;
        EXPECT_TRUE(Has(ReadText(recording), "\n45 release left\n")) << ReadText(recording);
        const RunResult replayed = Run({"--headless", "--replay", recording, "--load-state", state});
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_TRUE(Has(replayed.err, "run ends after frame 59")) << replayed.err;
    }
}

TEST_F(HsimTest, PngDirGetsEveryKthFrame) {
    const RunResult r = Run({"--headless", "--frames", "7", "--png-dir", (dir / "frames").string(), "--every", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "frames")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000003.png", "frame-000006.png"}));
}

TEST_F(HsimTest, FrameTimesHaveALineAFrameInOrder) {
    const RunResult r = Run({"--headless", "--frames", "5", "--frame-times", (dir / "times").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(ReadText(dir / "times"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line[0], '#') << line;
    uint64_t expected = 1;
    long long lastEnd = 0, lastCpu = 0;
    for (; std::getline(lines, line); ++expected) {
        std::istringstream fields(line);
        uint64_t frame = 0;
        long long begin = 0, end = 0, cpuBegin = 0, cpuEnd = 0, appletEnd = 0;
        ASSERT_TRUE(fields >> frame >> begin >> end >> cpuBegin >> cpuEnd >> appletEnd) << line;
        EXPECT_EQ(frame, expected);
        EXPECT_LE(lastEnd, begin) << line;
        // The applet's part is within the frame.
        EXPECT_LE(begin, appletEnd) << line;
        EXPECT_LE(appletEnd, end) << line;
        EXPECT_LE(lastCpu, cpuBegin) << line;
        EXPECT_LE(cpuBegin, cpuEnd) << line;
        lastEnd = end;
        lastCpu = cpuEnd;
    }
    EXPECT_EQ(expected, 6u);
}

TEST_F(HsimTest, ADeviceProfileSetsTheScreenAndHeap) {
    const RunResult r = Run({"--headless", "--frames", "2", "--device", "176x208"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, " *** Width 176, Height 208")) << r.err;
    EXPECT_TRUE(Has(r.err, "] applet:  *** ES version 1.0\n")) << r.err;
    // --screen wins over the device's; a heap smaller than the game's needs
    // refuses its allocations.
    const RunResult small = Run({"--headless", "--frames", "2", "--device", "176x208", "--screen", "120x90",
                                 "--heap-limit", "1000"});
    EXPECT_TRUE(Has(small.err, " *** Width 120, Height 90")) << small.err;
    EXPECT_TRUE(Has(small.err, "refused")) << small.err;
    const RunResult bad = Run({"--headless", "--frames", "2", "--device", "nokia"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(Lines(bad.err), 1) << bad.err;
    EXPECT_TRUE(Has(bad.err, "--device: no device 'nokia' in ")) << bad.err;
    const RunResult list = Run({"--list-devices"});
    EXPECT_EQ(list.status, 0);
    for (const char* name : {"128x160 ", "176x208 ", "176x220 ", "240x320 ", "320x240 "})
        EXPECT_TRUE(Has(list.out, std::string("\n") + name)) << list.out;
}

TEST_F(HsimTest, AHandsetWithoutSoftKeysGetsNoSoftKeyEvents) {
    const fs::path script = Write("soft.txt", "1 press soft1\n2 release soft1\n3 suspend\n4 resume\n5 stop\n9 end\n");
    const RunResult r = Run({"--headless", "--input", script.string(), "--device", "128x160", "--log-keys"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "] key soft1: this device has no such key; its events are not delivered\n")) << r.err;
    EXPECT_FALSE(Has(r.err, "event press soft1")) << r.err;
    for (const char* line : {"] event start (0) -> handled\n", "] event suspend (2) -> handled\n",
                             "] event resume (3) -> handled\n", "] event stop (1) -> handled\n",
                             "] run ends after frame 4: the applet was stopped\n"})
        EXPECT_TRUE(Has(r.err, line)) << line << r.err;
}

// --quiet keeps standard error to the errors and the end of the run; -v is
// --log-keys.
TEST_F(HsimTest, QuietSaysOnlyErrorsAndTheEndAndVerboseAddsKeys) {
    const fs::path keys = Write("keys.txt", "1 press up\n2 release up\n5 end\n");
    const RunResult quiet = Run({"--headless", "--input", keys.string(), "--quiet"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(Has(quiet.err, "event start (0)")) << quiet.err;
    EXPECT_FALSE(Has(quiet.err, "applet: ")) << quiet.err;
    EXPECT_TRUE(Has(quiet.err, "] leaks: none\n")) << quiet.err;
    const RunResult bad = Run({"--headless", "--frames", "3", "--quiet", "--screenshot", "no/such/dir/x.png"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Has(bad.err, "hsim: --screenshot: cannot write no/such/dir/x.png")) << bad.err;
    const RunResult verbose = Run({"--headless", "--input", keys.string(), "-v"});
    EXPECT_TRUE(Has(verbose.err, "press up")) << verbose.err;
    const RunResult plain = Run({"--headless", "--input", keys.string()});
    EXPECT_FALSE(Has(plain.err, "press up")) << plain.err;
}

TEST_F(HsimTest, StatsGiveFramesFrameTimesHeapAndGLCalls) {
    const RunResult r = Run({"--headless", "--frames", "30", "--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "frames: 30\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\napplet time: min ")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nhsim time: min ")) << r.out;
    EXPECT_TRUE(Has(r.out, ", median ")) << r.out;
    EXPECT_TRUE(Has(r.out, ", 95th percentile ")) << r.out;
    EXPECT_TRUE(Has(r.out, " ms, max ")) << r.out;
    // The game allocates nothing once it runs.
    EXPECT_TRUE(Has(r.out, " bytes at the last frame, 0 allocations during frames\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "GL calls over 30 frames\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "  glDrawElements ")) << r.out;
}

// Frame hashes of a recording, by frame.
std::map<std::string, std::string> HashLines(const std::string& text) {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(text);
    std::string frame, word, hash;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        if (w >> frame >> word >> hash && word == "hash") hashes[frame] = hash;
    }
    return hashes;
}

// A replay file without hash lines plays, but its run must not read as one
// that was checked; one with hashes says nothing of the kind.
TEST_F(HsimTest, AReplayWithoutHashesSaysNothingWasChecked) {
    const std::string said = "replay: the file holds no frame hashes; nothing was checked";
    const fs::path bare = Write("bare.txt", "seed 4\ndevice 240x320\n1 press up\n10 end\n");
    const RunResult unchecked = Run({"--headless", "--replay", bare.string()});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_TRUE(Has(unchecked.err, said)) << unchecked.err;
    const fs::path rec = dir / "hashed.txt";
    ASSERT_EQ(Run({"--headless", "--input", bare.string(), "--record", rec.string()}).status, 0);
    const RunResult checked = Run({"--headless", "--replay", rec.string()});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_FALSE(Has(checked.err, said)) << checked.err;
}

TEST_F(HsimTest, ARecordingReplaysAndOneChangedKeyIsCaughtAtItsFrame) {
    const fs::path drive = Write("drive.txt", "1 press up\n12 press left\n20 release left\n25 suspend\n40 end\n");
    const fs::path rec = dir / "rec.txt";
    const RunResult recorded = Run({"--headless", "--input", drive.string(), "--seed", "4", "--record", rec.string()});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string text = ReadText(rec);
    EXPECT_TRUE(Has(text, "seed 4\ndevice 240x320\n1 press up\n1 hash ")) << text;
    EXPECT_TRUE(Has(text, "\n12 press left\n12 hash ")) << text;
    EXPECT_TRUE(Has(text, "\n40 end\n")) << text;
    EXPECT_EQ(HashLines(text).size(), 39u);

    // Played back, and recorded again on the way: the same frames.
    const fs::path again = dir / "again.txt";
    const RunResult replayed = Run({"--headless", "--replay", rec.string(), "--record", again.string()});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(ReadText(again), text);

    // Left becomes right at frame 12: frames 1 to 11 still agree.
    std::string edited = text;
    for (const char* from : {"\n12 press left\n", "\n20 release left\n"}) {
        std::string to = from;
        to.replace(to.find("left"), 4, "right");
        edited.replace(edited.find(from), std::string(from).size(), to);
    }
    const fs::path changed = Write("changed.txt", edited);
    const RunResult diverged = Run({"--headless", "--replay", changed.string()});
    EXPECT_EQ(diverged.status, 4) << diverged.err;
    const std::string want = "] replay diverged at frame 12: expected hash " + HashLines(text)["12"];
    EXPECT_TRUE(Has(diverged.err, want)) << diverged.err;
    EXPECT_TRUE(Has(diverged.err, "] run ends after frame 12: the replay diverged\n")) << diverged.err;
    EXPECT_FALSE(Has(diverged.err, "frame 11:")) << diverged.err;
    // --input plays the same file's events without checking its hashes.
    EXPECT_EQ(Run({"--headless", "--input", changed.string()}).status, 0);
}

}  // namespace
}  // namespace hsim
