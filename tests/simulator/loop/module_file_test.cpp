// A module's bytes as read once, its build id, its private copies, and the
// watch that tells when its file was written anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "loaders/system_loader.h"
#include "loop/module_library.h"
#include "loop/module_watch.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

// Checks that a module file is read once into memory, that loads come from those bytes by way of
// private copies, and that a watch on the file's path reports finished rewrites. Each test works
// in a scratch folder made before it and removed after it. ModuleFile::Read gives the bytes that
// ModuleLibrary::Load takes, while ModuleLibrary::Open goes from a path to a loaded module in one
// call.
class ModuleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel out of each other's folders.
        dir = fs::temp_directory_path() /
              ("hsim-module-file-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ModuleFileTest, TheBuildIdIsTheElfNotesAndDiffersBetweenBuilds) {
    std::string error;
    const auto ok = ModuleFile::Read(PROBE_OK, &error), other = ModuleFile::Read(PROBE_NO_ENTRY, &error);
    ASSERT_TRUE(ok && other) << error;
    EXPECT_TRUE(std::regex_match(ok->BuildId(), std::regex("[0-9a-f]{40}"))) << ok->BuildId();
    EXPECT_NE(ok->BuildId(), other->BuildId());
    // What readelf -n says of the same file (binutils builds the modules).
    const std::string command = "readelf -n '" + std::string(PROBE_OK) + "' 2>/dev/null";
    std::string notes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) notes.append(buffer, got);
        pclose(pipe);
    }
    // If readelf cannot be run, notes stays empty and this fails rather than being skipped.
    EXPECT_NE(notes.find("Build ID: " + ok->BuildId()), std::string::npos) << notes;
}

TEST_F(ModuleFileTest, BytesWithoutANoteOrNotElfHaveNoBuildId) {
    // An ELF file cut off after 7 bytes, a full page of non-ELF bytes, and an empty file: reading
    // succeeds for all three, and only the id is empty.
    for (const std::string& bytes : {std::string("\x7f" "ELF\x02\x01\x01", 7), std::string(4096, 'x'), std::string()}) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before Read opens it.
        std::ofstream(dir / "m.so", std::ios::binary) << bytes;
        std::string error;
        const auto file = ModuleFile::Read((dir / "m.so").string(), &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->BuildId(), "");
    }
}

TEST_F(ModuleFileTest, ALoadOutlivesItsFileAndLoadsTheBytesReadNotTheFileNow) {
    fs::copy_file(PROBE_OK, dir / "probe.so");
    std::string error;
    const auto file = ModuleFile::Read((dir / "probe.so").string(), &error);
    ASSERT_TRUE(file) << error;
    fs::remove(dir / "probe.so");
    const auto first = ModuleLibrary::Load(file, &error);
    ASSERT_TRUE(first) << error;
    // A second load of the same bytes is a load of its own, not the first's.
    const auto second = ModuleLibrary::Load(file, &error);
    ASSERT_TRUE(second) << error;
    // Both loads are still held here, so different bases mean two mappings, not one address used
    // twice.
    EXPECT_NE(first->Base(), second->Base());
    EXPECT_NE(first->Entry(), second->Entry());
    EXPECT_EQ(first->Path(), (dir / "probe.so").string());
}

TEST_F(ModuleFileTest, AFileThatIsNoModuleIsSaidOfTheFileNotOfTheCopy) {
    std::ofstream(dir / "bad.so") << std::string(4096, 'x');
    std::string error;
    EXPECT_FALSE(ModuleLibrary::Open((dir / "bad.so").string(), &error));
    EXPECT_EQ(error, "cannot load module: " + (dir / "bad.so").string() + ": invalid ELF header");
    EXPECT_FALSE(ModuleLibrary::Open((dir / "missing.so").string(), &error));
    EXPECT_EQ(error, "cannot load module: " + (dir / "missing.so").string() +
                         ": cannot open shared object file: No such file or directory");
}

TEST_F(ModuleFileTest, TheCopyIsGoneFromTheDiskOnceLoadedAndItsSymbolsStillReadable) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const char* old = getenv("TMPDIR");
    // Copied because setenv may invalidate what getenv returned; afterwards old only tells whether
    // the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string error;
    auto library = ModuleLibrary::Open(PROBE_OK, &error);
    // Restored before the first ASSERT, which would leave the test at once and keep TMPDIR on a
    // folder TearDown removes.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(library) << error;
    EXPECT_TRUE(fs::is_empty(tmp));
    // The loaded copy's name, as the process's maps give a removed file.
    std::ifstream maps("/proc/self/maps");
    std::string mapped;
    // Cutting at the first slash drops the address, permission and inode columns; with no match
    // mapped stays empty and the next check fails.
    for (std::string line; std::getline(maps, line);)
        if (line.find(tmp.string()) != std::string::npos) mapped = line.substr(line.find('/'));
    ASSERT_TRUE(mapped.ends_with("/probe_ok.so (deleted)")) << mapped;
    const int fd = ModuleCopyDescriptor(mapped);
    ASSERT_GE(fd, 0);
    char magic[4] = {};
    EXPECT_EQ(pread(fd, magic, 4, 0), 4);
    EXPECT_EQ(std::string(magic, 4), "\x7f" "ELF");
    close(fd);
    // The test's own descriptor is already closed, so the -1 that follows comes from unloading the
    // library.
    library.reset();
    EXPECT_EQ(ModuleCopyDescriptor(mapped), -1);
}

TEST_F(ModuleFileTest, TheWatchTellsOnlyACompletedFileOfTheModulesName) {
    const fs::path module = dir / "game.so";
    std::ofstream(module) << "one";
    std::string error;
    const auto watch = ModuleWatch::Start(module.string(), &error);
    ASSERT_TRUE(watch) << error;
    EXPECT_FALSE(watch->Changed());
    std::ofstream(dir / "other.so") << "x";  // another file of the folder
    EXPECT_FALSE(watch->Changed());
    {
        // Opening truncates the file and the flush writes to it, yet neither counts until the
        // stream closes at the block's end.
        std::ofstream partly(module);
        partly << "half" << std::flush;
        EXPECT_FALSE(watch->Changed());  // still being written
    }
    EXPECT_TRUE(watch->Changed());   // closed after writing
    EXPECT_FALSE(watch->Changed());  // said once
    // Finished, but under a longer name: the whole name must match, not its beginning.
    std::ofstream(dir / "game.so.tmp") << "two";
    EXPECT_FALSE(watch->Changed());
    fs::rename(dir / "game.so.tmp", module);  // moved in, as a build does
    EXPECT_TRUE(watch->Changed());
    EXPECT_FALSE(ModuleWatch::Start((dir / "no" / "such.so").string(), &error));
    // The message names the missing folder, not the module; the system's reason after the colon is
    // left open.
    EXPECT_EQ(error.rfind("--watch: cannot watch " + (dir / "no").string() + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace hsim
