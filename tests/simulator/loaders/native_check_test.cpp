// A native module's file checked before dlopen sees it: real modules pass,
// and each damage is refused through the loader table with one line naming
// it (many of these would fault inside dlopen, killing this test). The
// header damages ld.so refuses itself keep its words: loader_table_test.cpp.
#include "loaders/native_check.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "loaders/module_loaders.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A module's bytes, with its headers and dynamic entries at hand to damage.
class Elf {
public:
    explicit Elf(std::vector<char> file) : bytes(std::move(file)) {}
    std::vector<char> bytes;

    ElfW(Ehdr) & Header() { return *reinterpret_cast<ElfW(Ehdr)*>(bytes.data()); }
    ElfW(Phdr) & Segment(uint32_t type, int nth = 0) {
        for (int i = 0; i < Header().e_phnum; ++i) {
            auto& ph = reinterpret_cast<ElfW(Phdr)*>(bytes.data() + Header().e_phoff)[i];
            if (ph.p_type == type && nth-- == 0) return ph;
        }
        ADD_FAILURE() << "no segment of type " << type;
        return dummy_;
    }
    // The file bytes at a module address, through the load holding it.
    char* At(uint64_t vaddr) {
        for (int i = 0;; ++i) {
            const ElfW(Phdr)& l = Segment(PT_LOAD, i);
            if (&l == &dummy_) return bytes.data();
            if (vaddr >= l.p_vaddr && vaddr < l.p_vaddr + l.p_filesz)
                return bytes.data() + l.p_offset + vaddr - l.p_vaddr;
        }
    }
    ElfW(Dyn) * Dynamic() { return reinterpret_cast<ElfW(Dyn)*>(At(Segment(PT_DYNAMIC).p_vaddr)); }
    bool HasEntry(int64_t tag) {
        for (ElfW(Dyn)* d = Dynamic(); d->d_tag != DT_NULL; ++d)
            if (d->d_tag == tag) return true;
        return false;
    }
    ElfW(Dyn) & Entry(int64_t tag) {
        for (ElfW(Dyn)* d = Dynamic(); d->d_tag != DT_NULL; ++d)
            if (d->d_tag == tag) return *d;
        ADD_FAILURE() << "no dynamic entry " << tag;
        return dummyDyn_;
    }
    // A new entry where the first DT_NULL was; the linker leaves spare
    // ones after it, so the section still ends.
    void Add(int64_t tag, uint64_t value) {
        ElfW(Dyn)* d = Dynamic();
        while (d->d_tag != DT_NULL) ++d;
        ASSERT_EQ(d[1].d_tag, DT_NULL) << "no spare entry";
        *d = {tag, {value}};
    }
    // The dynamic symbol `name` (the symbol table ends where the string
    // table starts, as the linker lays them out).
    ElfW(Sym) & Symbol(const char* name) {
        auto* syms = reinterpret_cast<ElfW(Sym)*>(At(Entry(DT_SYMTAB).d_un.d_ptr));
        const char* strings = At(Entry(DT_STRTAB).d_un.d_ptr);
        for (uint64_t i = 0; i < (Entry(DT_STRTAB).d_un.d_ptr - Entry(DT_SYMTAB).d_un.d_ptr) / sizeof *syms; ++i)
            if (std::strcmp(strings + syms[i].st_name, name) == 0) return syms[i];
        ADD_FAILURE() << "no symbol " << name;
        return dummySym_;
    }
    ElfW(Rela) * Relocations() { return reinterpret_cast<ElfW(Rela)*>(At(Entry(DT_RELA).d_un.d_ptr)); }
    // The relocation whose target is `vaddr`.
    ElfW(Rela) & RelocationOf(uint64_t vaddr) {
        ElfW(Rela)* r = Relocations();
        for (uint64_t i = 0; i < Entry(DT_RELASZ).d_un.d_val / sizeof *r; ++i)
            if (r[i].r_offset == vaddr) return r[i];
        ADD_FAILURE() << "no relocation of " << vaddr;
        return dummyRela_;
    }

private:
    ElfW(Phdr) dummy_{};
    ElfW(Dyn) dummyDyn_{};
    ElfW(Rela) dummyRela_{};
    ElfW(Sym) dummySym_{};
};

// What must pass: the modules hsim is built with.
TEST(NativeCheck, RealModulesPass) {
    for (const char* path : {NATIVE_MODULE, TREASURE_SO, SPIN_SO, DOTS_SO}) {
        std::vector<NativeSegment> segments;
        EXPECT_EQ(CheckNativeModule(Bytes(path), &segments), "") << path;
        ASSERT_FALSE(segments.empty()) << path;
        EXPECT_TRUE(std::any_of(segments.begin(), segments.end(), [](const NativeSegment& s) { return s.executable; }))
            << path;
    }
}

struct Damage {
    const char* name;
    std::function<void(Elf&)> damage;
    std::string said;  // after "cannot load module: PATH: "
    int64_t needs = DT_NULL;  // a dynamic entry the damage needs the module to have
};

class NativeDamage : public ::testing::TestWithParam<Damage> {};

// Refused through the loader table, before dlopen: each of these would
// otherwise end this test in ld.so (a signal, or an assertion).
TEST_P(NativeDamage, IsRefusedInOneLine) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the table's relocations are x86-64's";
#endif
    Elf elf(Bytes(TREASURE_SO));
    ASSERT_EQ(CheckNativeModule(elf.bytes), "");
    // The sanitized build's module imports nothing versioned.
    if (GetParam().needs != DT_NULL && !elf.HasEntry(GetParam().needs))
        GTEST_SKIP() << "this build's module has no dynamic entry " << GetParam().needs;
    GetParam().damage(elf);
    const fs::path path =
        fs::temp_directory_path() / ("hsim-native-" + std::to_string(getpid()) + "-" + GetParam().name + ".so");
    std::ofstream(path, std::ios::binary).write(elf.bytes.data(), static_cast<std::streamsize>(elf.bytes.size()));
    std::string error;
    const auto file = ModuleFile::Read(path.string(), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(LoadModule(*file, &error), nullptr);
    // One line, naming the file and what is wrong (a row may leave off
    // the end of it).
    const std::string said = "cannot load module: " + path.string() + ": " + GetParam().said;
    EXPECT_EQ(error.substr(0, said.size()), said);
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    fs::remove(path);
}

const ElfW(Phdr) & Load(Elf& e, int n) { return e.Segment(PT_LOAD, n); }

INSTANTIATE_TEST_SUITE_P(
    Files, NativeDamage,
    ::testing::Values(
        // The file cut inside its segments: dlopen maps pages the file does
        // not have, and the first touch of one is a SIGBUS.
        Damage{"CutAt1000", [](Elf& e) { e.bytes.resize(1000); }, "a loadable segment lies outside the file"},
        Damage{"CutAtTheLastSegment", [](Elf& e) { e.bytes.resize(Load(e, 3).p_offset + Load(e, 3).p_filesz - 1); },
               "a loadable segment lies outside the file"},
        Damage{"ProgramHeadersPastTheEnd", [](Elf& e) { e.Header().e_phoff = e.bytes.size() - sizeof(ElfW(Phdr)); },
               "the program headers lie outside the file"},
        Damage{"MoreInTheFileThanInMemory", [](Elf& e) { e.Segment(PT_LOAD, 3).p_filesz += 0x100; },
               "a loadable segment has more bytes in the file than in memory"},
        Damage{"AlignmentNoPowerOfTwo", [](Elf& e) { e.Segment(PT_LOAD, 1).p_align = 0x1001; },
               "a loadable segment's alignment is not a power of two"},
        Damage{"AddressAndOffsetApart", [](Elf& e) { e.Segment(PT_LOAD, 1).p_vaddr += 0x10; },
               "a loadable segment's address and file offset are not aligned alike"},
        Damage{"SegmentsOverlap", [](Elf& e) { e.Segment(PT_LOAD, 2).p_vaddr = Load(e, 1).p_vaddr; },
               "the loadable segments are out of order or overlap"},
        Damage{"DynamicPastTheEnd", [](Elf& e) { e.Segment(PT_DYNAMIC).p_offset = e.bytes.size(); },
               "the dynamic section lies outside the file"},
        Damage{"DynamicOutsideTheLoads", [](Elf& e) { e.Segment(PT_DYNAMIC).p_vaddr = 0x40000000; },
               "the dynamic section lies outside the loadable segments"},
        Damage{"RelroOverHsimsMemory", [](Elf& e) { e.Segment(PT_GNU_RELRO).p_vaddr = 0x7f0000000000; },
               "the RELRO segment lies outside the loadable segments"},
        // ld.so walks the notes by the sizes they give.
        Damage{"NoteLongerThanItsSegment",
               [](Elf& e) { reinterpret_cast<ElfW(Nhdr)*>(e.At(e.Segment(PT_NOTE).p_vaddr))->n_descsz = 0x10000; },
               "a note segment's notes run past its end"},
        // What walks the loaded objects reads the program headers there.
        Damage{"ProgramHeadersSegmentElsewhere",
               [](Elf& e) {
                   ElfW(Phdr)& stack = e.Segment(PT_GNU_STACK);
                   stack.p_type = PT_PHDR;
                   stack.p_vaddr = Load(e, 2).p_vaddr;
               },
               "the program headers' segment is not where the file has them"},
        Damage{"DynamicWithoutAnEnd",
               [](Elf& e) {
                   const uint64_t n = e.Segment(PT_DYNAMIC).p_filesz / sizeof(ElfW(Dyn));
                   for (uint64_t i = 0; i < n; ++i)
                       if (e.Dynamic()[i].d_tag == DT_NULL) e.Dynamic()[i].d_tag = DT_DEBUG;
               },
               "the dynamic section has no end (DT_NULL)"},
        Damage{"WildStringTable", [](Elf& e) { e.Entry(DT_STRTAB).d_un.d_ptr = 0x7fff0000; },
               "the string table (DT_STRTAB, DT_STRSZ) lies outside the file's loadable segments"},
        Damage{"HugeStringTable", [](Elf& e) { e.Entry(DT_STRSZ).d_un.d_val = 0x10000000; },
               "the string table (DT_STRTAB, DT_STRSZ) lies outside the file's loadable segments"},
        Damage{"WildSymbolTable", [](Elf& e) { e.Entry(DT_SYMTAB).d_un.d_ptr = 0x7fff0000; },
               "the symbol table (DT_SYMTAB) lies outside the file's loadable segments"},
        Damage{"WildGnuHash", [](Elf& e) { e.Entry(DT_GNU_HASH).d_un.d_ptr = 0x7fff0000; },
               "the GNU hash table (DT_GNU_HASH) lies outside the file's loadable segments"},
        // Every lookup would divide by the bucket count.
        Damage{"GnuHashWithoutBuckets", [](Elf& e) { std::memset(e.At(e.Entry(DT_GNU_HASH).d_un.d_ptr), 0, 4); },
               "the GNU hash table has no buckets"},
        Damage{"HugeRelocationSize", [](Elf& e) { e.Entry(DT_RELASZ).d_un.d_val = 0x18000000; },
               "the relocations (DT_RELA) lie outside the file's loadable segments"},
        Damage{"RelocationEntrySize", [](Elf& e) { e.Entry(DT_RELAENT).d_un.d_val = 7; },
               "DT_RELA's entry size is not 24"},
        Damage{"WildPltRelocations", [](Elf& e) { e.Entry(DT_JMPREL).d_un.d_ptr = 0x7fff0000; },
               "the PLT relocations (DT_JMPREL) lie outside the file's loadable segments"},
        // Its first relocation made to write into the module's code.
        Damage{"RelocationIntoCode", [](Elf& e) { e.Relocations()[0].r_offset = Load(e, 1).p_vaddr; },
               "a relocation's target lies outside the module's writable segments"},
        // ld.so reads the dynamic section again after relocating: a
        // relative relocation there would move DT_INIT, say.
        Damage{"RelocationIntoTheDynamicSection",
               [](Elf& e) { e.Relocations()[0].r_offset = e.Segment(PT_DYNAMIC).p_vaddr + 8; },
               "a relocation's target lies in the dynamic section or a table it names"},
        // ld.so reads DT_JMPREL whenever DT_PLTREL is there.
        Damage{"PltRelocationKindWithoutItsTable", [](Elf& e) { e.Entry(DT_JMPREL).d_tag = 0x37; },
               "DT_PLTREL without DT_JMPREL"},
        // dlsym would call the entry to find it.
        Damage{"EntryMadeAnIndirectFunction",
               [](Elf& e) {
                   ElfW(Sym)& entry = e.Symbol(PF_MODULE_ENTRY);
                   entry.st_info = ELF64_ST_INFO(ELF64_ST_BIND(entry.st_info), STT_GNU_IFUNC);
               },
               "the symbol " PF_MODULE_ENTRY " is an indirect function, which a module may not have"},
        // A name from the file is shown on the line as bytes it can hold.
        Damage{"IndirectFunctionWithANewlineInItsName",
               [](Elf& e) {
                   ElfW(Sym)& entry = e.Symbol(PF_MODULE_ENTRY);
                   entry.st_info = ELF64_ST_INFO(ELF64_ST_BIND(entry.st_info), STT_GNU_IFUNC);
                   e.At(e.Entry(DT_STRTAB).d_un.d_ptr)[entry.st_name + 6] = '\n';
               },
               "the symbol AEEMod\\x0aLoad is an indirect function, which a module may not have"},
        // hsim would call the entry where the symbol says.
        Damage{"EntryOutsideTheCode", [](Elf& e) { e.Symbol(PF_MODULE_ENTRY).st_value = Load(e, 3).p_vaddr; },
               "the function " PF_MODULE_ENTRY " lies outside the module's code"},
        Damage{"RelocationOfAWildSymbol",
               [](Elf& e) {
                   ElfW(Rela)& r = e.Relocations()[e.Entry(DT_RELACOUNT).d_un.d_val];
                   r.r_info = ELF64_R_INFO(100000, ELF64_R_TYPE(r.r_info));
               },
               "a relocation names symbol 100000, past the symbol table"},
        Damage{
            "RelocationOfACopy",
            [](Elf& e) { e.Relocations()[e.Entry(DT_RELACOUNT).d_un.d_val].r_info = ELF64_R_INFO(1, R_X86_64_COPY); },
            "relocation type 5 is not one this host applies"},
        // ld.so asserts that the counted ones are relative.
        Damage{"RelativeCountTooHigh", [](Elf& e) { e.Entry(DT_RELACOUNT).d_un.d_val += 1; },
               "the relocations (DT_RELA) counted relative hold another type"},
        Damage{"RelativeCountPastTheTable", [](Elf& e) { e.Entry(DT_RELACOUNT).d_un.d_val = 1u << 30; },
               "the relocations (DT_RELA) are fewer than their count of relative ones"},
        Damage{"RelativePointerOutside", [](Elf& e) { e.Relocations()[0].r_addend += 0x10000000; },
               "a relative relocation points outside the module"},
        Damage{"WildInitialiserArray", [](Elf& e) { e.Entry(DT_INIT_ARRAYSZ).d_un.d_val = 0x100000; },
               "the initialiser array (DT_INIT_ARRAY) lies outside the file's loadable segments"},
        // Its relocation gone, the first constructor is called at the
        // address the file holds, with no base.
        Damage{"ConstructorNotRelocated",
               [](Elf& e) {
                   e.RelocationOf(e.Entry(DT_INIT_ARRAY).d_un.d_ptr).r_offset =
                       Load(e, 3).p_vaddr + Load(e, 3).p_memsz - 8;
               },
               "the initialiser array (DT_INIT_ARRAY) holds a pointer outside the module's code"},
        Damage{"ConstructorIntoData",
               [](Elf& e) { e.RelocationOf(e.Entry(DT_INIT_ARRAY).d_un.d_ptr).r_addend = Load(e, 3).p_vaddr; },
               "the initialiser array (DT_INIT_ARRAY) holds a pointer outside the module's code"},
        Damage{"InitOutsideTheCode", [](Elf& e) { e.Entry(DT_INIT).d_un.d_ptr = Load(e, 3).p_vaddr; },
               "DT_INIT lies outside the module's code"},
        Damage{"AddedNeededPastTheStrings", [](Elf& e) { e.Add(DT_NEEDED, 0x100000); },
               "a DT_NEEDED name lies outside the string table"},
        Damage{"NeededNameWithoutItsEnd",
               [](Elf& e) {
                   const uint64_t last = e.Entry(DT_STRSZ).d_un.d_val - 1;
                   e.At(e.Entry(DT_STRTAB).d_un.d_ptr)[last] = 'x';
                   e.Entry(DT_NEEDED).d_un.d_val = last;
               },
               "a DT_NEEDED name lies outside the string table"},
        Damage{"SonamePastTheStrings", [](Elf& e) { e.Add(DT_SONAME, 0x100000); },
               "the DT_SONAME name lies outside the string table"},
        // ld.so asserts that a needed version's file is a needed library.
        Damage{"VersionOfAnUnneededFile",
               [](Elf& e) {
                   auto* need = reinterpret_cast<ElfW(Verneed)*>(e.At(e.Entry(DT_VERNEED).d_un.d_ptr));
                   need->vn_file += 1;
               },
               "a needed version names a file that is not DT_NEEDED", DT_VERNEED},
        Damage{"SymbolVersionPastTheVersions",
               [](Elf& e) { reinterpret_cast<uint16_t*>(e.At(e.Entry(DT_VERSYM).d_un.d_ptr))[1] = 0x7000; },
               "symbol 1's version is none the module names", DT_VERSYM},
        Damage{"AnotherMachine", [](Elf& e) { e.Header().e_machine = EM_AARCH64; },
               "built for another machine (ELF machine 183, not 62)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace hsim
