// The loader table: a native module and a handset build each go to their
// own row (and load as that row loads them), and a file no row takes is
// refused in the very words dlopen has for it.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "loaders/module_loaders.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const ModuleFile> Read(const std::string& path) {
    std::string error;
    auto file = ModuleFile::Read(path, &error);
    EXPECT_TRUE(file) << error;
    return file;
}

std::string RowName(const ModuleFile& file) {
    const LoaderRow* row = RowFor(LoaderRows(), file);
    return row ? row->name : "(none)";
}

TEST(LoaderTable, ANativeModuleGoesToTheSystemLoader) {
    const auto file = Read(NATIVE_MODULE);
    ASSERT_TRUE(file);
    EXPECT_EQ(RowName(*file), "system");
    std::string error;
    const std::unique_ptr<LoadedModule> module = LoadModule(*file, &error);
    ASSERT_TRUE(module) << error;
    // dlopen's load: the entry is the module's own symbol, in host code.
    EXPECT_EQ(reinterpret_cast<void*>(module->Entry()), module->Symbol(PF_MODULE_ENTRY));
    EXPECT_NE(module->Base(), 0u);
    EXPECT_FALSE(module->Instructions());
    EXPECT_FALSE(module->Where());
    // Its code, as mapped: the entry is in it, and none of its writable
    // data, the symbol of a variable or of a string is.
    const std::vector<ModuleRange> code = module->CodeRanges(), writable = module->WritableRanges();
    auto inCode = [&](const void* p) {
        const auto at = reinterpret_cast<uintptr_t>(p);
        return std::any_of(code.begin(), code.end(), [&](const ModuleRange& r) { return at >= r.begin && at < r.end; });
    };
    EXPECT_TRUE(inCode(reinterpret_cast<const void*>(module->Entry())));
    ASSERT_FALSE(writable.empty());
    for (const ModuleRange& w : writable) {
        EXPECT_FALSE(inCode(reinterpret_cast<const void*>(w.begin)));
        EXPECT_FALSE(inCode(reinterpret_cast<const void*>(w.end - 1)));
    }
    EXPECT_FALSE(inCode(&error));  // the host's stack
    EXPECT_FALSE(inCode(reinterpret_cast<const void*>(&RowName)));  // the host's code
}

TEST(LoaderTable, AHandsetBuildGoesToTheArmLoader) {
    if (!fs::exists(ARM_MODULE)) GTEST_SKIP() << "no ARM build (no cross compiler): " << ARM_MODULE;
    const auto file = Read(ARM_MODULE);
    ASSERT_TRUE(file);
    EXPECT_EQ(RowName(*file), "arm");
    std::string error;
    const std::unique_ptr<LoadedModule> module = LoadModule(*file, &error);
    ASSERT_TRUE(module) << error;
    // The emulated core's load: no host symbol, instructions counted, and
    // its writable data lies inside the memory it has.
    EXPECT_EQ(module->Symbol(PF_MODULE_ENTRY), nullptr);
    ASSERT_TRUE(module->Instructions());
    EXPECT_EQ(module->Instructions()->total, 0u);
    EXPECT_TRUE(module->Where());
    const std::vector<ModuleRange> segments = module->LoadedSegments(), writable = module->WritableRanges();
    ASSERT_FALSE(writable.empty());
    for (const ModuleRange& w : writable)
        EXPECT_TRUE(std::any_of(segments.begin(), segments.end(),
                                [&](const ModuleRange& s) { return w.begin >= s.begin && w.end <= s.end; }));
    // Its code runs from no host address.
    EXPECT_TRUE(module->CodeRanges().empty());
}

// Files of these bytes: the row that takes them (none for one that is no
// ELF file), and whose load is refused as dlopen refuses the file. The
// header damages ld.so refuses before it maps anything keep its words,
// checked as they are before dlopen sees the file.
struct Refused {
    const char* name;
    std::string bytes;
    const char* row;
};

// The native module with `patch` written over its header at `at`.
std::string NativeWith(size_t at, std::string patch) {
    std::ifstream in(NATIVE_MODULE, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() >= at + patch.size()) bytes.replace(at, patch.size(), patch);
    return bytes;
}

class LoaderRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(LoaderRefusal, IsDlopensOwnLine) {
    const fs::path path =
        fs::temp_directory_path() / ("hsim-loader-" + std::to_string(getpid()) + "-" + GetParam().name + ".so");
    std::ofstream(path, std::ios::binary) << GetParam().bytes;
    const auto file = Read(path.string());
    ASSERT_TRUE(file);
    EXPECT_EQ(RowName(*file), GetParam().row);
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* text = dlerror();
    ASSERT_EQ(handle, nullptr);
    ASSERT_NE(text, nullptr);
    // Copied now: the next dlopen's error replaces it.
    const std::string said = text;
    std::string error;
    EXPECT_EQ(LoadModule(*file, &error), nullptr);
    EXPECT_EQ(error, "cannot load module: " + said);
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderRefusal,
    ::testing::Values(Refused{"Empty", "", "(none)"}, Refused{"ShortText", "not a module\n", "(none)"},
                      Refused{"LongText", std::string(200, 'x'), "(none)"},
                      // ELF's magic and nothing of a header after it: the
                      // system loader takes it and dlopen says why not.
                      Refused{"BareMagic", "\177ELF" + std::string(60, '\0'), "system"},
                      Refused{"OtherClass", NativeWith(EI_CLASS, {ELFCLASS32}), "system"},
                      Refused{"NoClass", NativeWith(EI_CLASS, {ELFCLASSNONE}), "system"},
                      Refused{"BigEndian", NativeWith(EI_DATA, {ELFDATA2MSB}), "system"},
                      Refused{"IdentVersion", NativeWith(EI_VERSION, {'\0'}), "system"},
                      Refused{"OsAbi", NativeWith(EI_OSABI, {5}), "system"},
                      Refused{"AbiVersion", NativeWith(EI_ABIVERSION, {3}), "system"},
                      Refused{"Padding", NativeWith(EI_PAD + 1, {1}), "system"},
                      Refused{"Version", NativeWith(offsetof(ElfW(Ehdr), e_version), {'\0'}), "system"},
                      Refused{"Relocatable", NativeWith(offsetof(ElfW(Ehdr), e_type), {ET_REL, 0}), "system"},
                      Refused{"Executable", NativeWith(offsetof(ElfW(Ehdr), e_type), {ET_EXEC, 0}), "system"},
                      Refused{"PhentsizeSeven", NativeWith(offsetof(ElfW(Ehdr), e_phentsize), {7, 0}), "system"},
                      Refused{"NoProgramHeaders", NativeWith(offsetof(ElfW(Ehdr), e_phnum), {'\0', '\0'}), "system"},
                      Refused{"ShortHeader", NativeWith(0, "\177ELF").substr(0, 40), "system"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace hsim
