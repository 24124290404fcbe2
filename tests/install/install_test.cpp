// The installed kit, as a Debian user and an applet author meet it: hsim,
// the game and the kit installed into a temporary prefix; every file where
// it belongs and none naming the source or build tree; the installed hsim
// running the game from its prefix; the installed examples built out of tree
// against the installed package only, once with CMake's find_package and
// once with pkg-config, each module exporting what an applet exports (a 2D
// one its entry alone) and needing no GL library, and each run in the
// installed hsim, with its installed input script, matching the examples'
// golden frames (tests/golden/examples).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "example_frames.h"
#include "platform/platform.h"
#include "support/run_tool.h"

namespace {

namespace fs = std::filesystem;

using tooltest::ShellQuote;

struct Output {
    int status = -1;
    std::string text;  // standard output and error
};

Output Shell(const std::string& command) {
    const tooltest::Run run = tooltest::RunShell(command + " 2>&1 </dev/null");
    return {run.status, run.output};
}

// A build step: nothing of the environment that would point it elsewhere
// (another prefix's package, the sanitizer build's preloaded runtime).
Output Build(const std::string& command) {
    return Shell("env -u LD_PRELOAD -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CXXFLAGS -u LDFLAGS " + command);
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("hsim-install-" + std::to_string(getpid()));
        fs::remove_all(root_);
        prefix_ = root_ / "prefix";
        install_ = Build(ShellQuote(CMAKE_COMMAND) + " --install " + ShellQuote(BUILD_DIR) + " --prefix " + ShellQuote(prefix_));
    }
    static void TearDownTestSuite() {
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(root_);
        else std::printf("left for a look: %s\n", root_.c_str());
    }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.text; }

    static fs::path In(const std::string& relative) { return prefix_ / relative; }
    static std::string Hsim() { return In(INSTALL_BINDIR "/hsim"); }
    static fs::path ExamplesSource() { return In(INSTALL_DOCDIR "/examples"); }

    // Runs each example module in `dir` in the installed hsim; checks its
    // exports and needs and compares its frames with the golden ones.
    static void RunAndCompare(const fs::path& dir) {
        for (const e2e::Example& example : e2e::Examples()) {
            const std::string& name = example.name;
            SCOPED_TRACE(name);
            const fs::path module = dir / (name + ".so");
            ASSERT_TRUE(fs::exists(module)) << module;
            if (example.resources) {
                EXPECT_TRUE(fs::exists(dir / (name + ".bar"))) << "no resource file beside " << module;
            }
            CheckExportsAndNeeds(module, example.gl);
            const fs::path script = example.script.empty() ? fs::path() : ExamplesSource() / example.script;
            if (!script.empty()) {
                ASSERT_TRUE(fs::exists(script)) << "not installed: " << script;
            }
            const fs::path frames = dir / ("frames-" + name);
            const int status = e2e::RunExample(Hsim(), module, frames, script);
            const std::string log = e2e::ReadText(frames / "log");
            ASSERT_EQ(status, 0) << log;
            EXPECT_NE(log.find("] leaks: none\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("] applet: "), std::string::npos) << "the example said something went wrong: " << log;
            EXPECT_EQ(log.find("] resources: "), std::string::npos) << log;
            std::string how;
            const std::string faults = e2e::CompareWithGoldens(frames, fs::path(GOLDEN_DIR) / "examples" / name, &how);
            EXPECT_TRUE(faults.empty()) << faults << "(compared " << how << ")";
        }
    }

    // AEEMod_Load and, for a module that draws with GL, the 102 forwarders
    // and the four second names, nothing else (one that calls none links
    // none in); and no GL or EGL library among what it needs.
    static void CheckExportsAndNeeds(const fs::path& module, bool gl) {
        std::set<std::string> expected = {"AEEMod_Load"};
        if (gl) {
            expected.insert({"_eglGetDisplay", "_eglCopyBuffers", "_eglCreatePixmapSurface", "_eglCreateWindowSurface"});
#define EXPECT_NAME(ret, name, params, args) expected.insert(#name);
            PF_GL_FUNCTIONS(EXPECT_NAME)
            PF_EGL_FUNCTIONS(EXPECT_NAME)
#undef EXPECT_NAME
        }
        const Output nm = Shell("nm -D --defined-only " + ShellQuote(module));
        ASSERT_EQ(nm.status, 0) << nm.text;
        std::set<std::string> exported;
        std::istringstream lines(nm.text);
        for (std::string address, type, name; lines >> address >> type >> name;)
            exported.insert(name.substr(0, name.find('@')));
        EXPECT_EQ(exported, expected);
        const Output needs = Shell("readelf -d " + ShellQuote(module));
        ASSERT_EQ(needs.status, 0) << needs.text;
        for (const char* library : {"libEGL", "libGLES", "libGL."})
            EXPECT_EQ(needs.text.find(library), std::string::npos) << needs.text;
    }

    static fs::path root_, prefix_;
    static Output install_;
};

fs::path Installed::root_, Installed::prefix_;
Output Installed::install_;

TEST_F(Installed, EveryFileIsWhereADebianUserLooksAndNoneNamesTheTreesItCameFrom) {
    std::vector<std::string> files = {
        INSTALL_BINDIR "/hsim",
        INSTALL_BINDIR "/barpack",
        INSTALL_PKGLIBDIR "/treasure.so",
        INSTALL_PKGLIBDIR "/textures.bar",
        INSTALL_PKGDATADIR "/devices.txt",
        INSTALL_PKGDATADIR "/keymap.txt",
        INSTALL_PKGDATADIR "/applet.map",
        INSTALL_INCLUDEDIR "/hsim/platform.h",
        INSTALL_INCLUDEDIR "/hsim/gl.h",
        INSTALL_LIBDIR "/libhsim-gl.a",
        INSTALL_LIBDIR "/pkgconfig/hsim.pc",
        INSTALL_CMAKEDIR "/hsimConfig.cmake",
        INSTALL_CMAKEDIR "/hsimConfigVersion.cmake",
        INSTALL_CMAKEDIR "/hsimTargets.cmake",
        INSTALL_CMAKEDIR "/HsimApplet.cmake",
        INSTALL_COMPLETIONDIR "/hsim",
        INSTALL_DOCDIR "/applet.md",
        INSTALL_DOCDIR "/examples/CMakeLists.txt",
    };
    if (HAS_MAN_PAGE) files.push_back(INSTALL_MANDIR "/man1/hsim.1");
    for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(In(file))) << file;
    // The text files an author's build or shell reads know the prefix only
    // from where they are.
    for (const char* file : {INSTALL_LIBDIR "/pkgconfig/hsim.pc", INSTALL_CMAKEDIR "/hsimConfig.cmake",
                             INSTALL_CMAKEDIR "/hsimTargets.cmake", INSTALL_COMPLETIONDIR "/hsim",
                             INSTALL_PKGDATADIR "/keymap.txt"}) {
        const std::string text = e2e::ReadText(In(file));
        EXPECT_EQ(text.find(SOURCE_DIR), std::string::npos) << file << " names the source tree";
        EXPECT_EQ(text.find(BUILD_DIR), std::string::npos) << file << " names the build tree";
    }
    if (HAS_MAN_PAGE) {
        const std::string man = e2e::ReadText(In(INSTALL_MANDIR "/man1/hsim.1"));
        for (const char* part : {"\\-\\-headless", "\\-\\-devices", "\\-\\-version", "hsim " HSIM_VERSION})
            EXPECT_NE(man.find(part), std::string::npos) << part;
    }
}

TEST_F(Installed, HsimRunsTheGameAndFindsItsFilesInItsPrefix) {
    const Output version = Shell(ShellQuote(Hsim()) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text, "hsim " HSIM_VERSION "\n");
    const Output list = Shell(ShellQuote(Hsim()) + " --list-devices");
    EXPECT_EQ(list.status, 0) << list.text;
    EXPECT_NE(list.text.find("devices (" + In(INSTALL_PKGDATADIR "/devices.txt").string() + "):\n"),
              std::string::npos)
        << list.text;
    // The installed key map loads and is the default one.
    const Output keys = Shell(ShellQuote(Hsim()) + " --list-keys");
    const Output mapped = Shell(ShellQuote(Hsim()) + " --list-keys --keymap " + ShellQuote(In(INSTALL_PKGDATADIR "/keymap.txt")));
    EXPECT_EQ(mapped.status, 0) << mapped.text;
    EXPECT_EQ(mapped.text, keys.text);
    // The game from lib/hsim, its textures found beside it.
    const Output run = Shell(ShellQuote(Hsim()) + " --headless --frames 5 --seed 1");
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find(" *** Width 240, Height 320"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("] resources: "), std::string::npos) << run.text;
}

TEST_F(Installed, TheExamplesBuildWithFindPackageAndMatchTheirGoldenFrames) {
    const fs::path build = root_ / "examples-cmake";
    const Output configure =
        Build(ShellQuote(CMAKE_COMMAND) + " -S " + ShellQuote(ExamplesSource()) + " -B " + ShellQuote(build) + " -G " +
              ShellQuote(CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + ShellQuote(CMAKE_MAKE_PROGRAM) +
              " -DCMAKE_CXX_COMPILER=" + ShellQuote(CXX_COMPILER) + " -DCMAKE_BUILD_TYPE=RelWithDebInfo" +
              " -DCMAKE_PREFIX_PATH=" + ShellQuote(prefix_) + " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF");
    ASSERT_EQ(configure.status, 0) << configure.text;
    // The package found is the one just installed.
    const std::string cache = e2e::ReadText(build / "CMakeCache.txt");
    EXPECT_NE(cache.find("hsim_DIR:PATH=" + In(INSTALL_CMAKEDIR).string() + "\n"), std::string::npos)
        << "another hsim package was found";
    const Output built = Build(ShellQuote(CMAKE_COMMAND) + " --build " + ShellQuote(build));
    ASSERT_EQ(built.status, 0) << built.text;
    RunAndCompare(build);
}

TEST_F(Installed, TheExamplesBuildWithPkgConfigAndMatchTheirGoldenFrames) {
    const fs::path build = root_ / "examples-pkg-config";
    // Only the installed prefix's .pc files, none of the system's.
    const Output built = Build("PKG_CONFIG_LIBDIR=" + ShellQuote(In(INSTALL_LIBDIR "/pkgconfig")) + " " +
                               ShellQuote(MAKE_COMMAND) + " -C " + ShellQuote(ExamplesSource()) + " CXX=" + ShellQuote(CXX_COMPILER) +
                               " OUT=" + ShellQuote(build));
    ASSERT_EQ(built.status, 0) << built.text;
    // barpack, as the .pc file names it: the installed one.
    EXPECT_NE(built.text.find(In(INSTALL_LIBDIR "/pkgconfig").string() + "/"), std::string::npos) << built.text;
    RunAndCompare(build);
}

}  // namespace
