// The ARM loader checks a module's dynamic section against the file and
// the image before it applies anything of it: copies of an example's ARM
// build, each damaged in one place, are refused in one line with status 2.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "arm/arm_run.h"

namespace {

namespace fs = std::filesystem;
using hsim::test::ReadText;
using hsim::test::RunArm;

// A module's bytes, to damage in place.
class Module {
public:
    // Takes its own copy, so the caller's bytes stay as they were and can be compared with the
    // damaged ones.
    explicit Module(std::string bytes) : bytes_(std::move(bytes)) {}
    // Pointers handed out by the other methods point into this string. An edit may overwrite bytes
    // but not change the length while such a pointer is in use.
    std::string& Bytes() { return bytes_; }
    Elf32_Ehdr& Header() { return *At<Elf32_Ehdr>(0); }
    // Finds the first program header of `type`. It steps by the struct's 32 bytes, not by
    // e_phentsize, and expects the whole header table to lie within the bytes.
    Elf32_Phdr* Segment(uint32_t type) {
        for (int i = 0; i < Header().e_phnum; ++i)
            if (auto* ph = At<Elf32_Phdr>(Header().e_phoff + i * sizeof(Elf32_Phdr)); ph->p_type == type) return ph;
        return nullptr;
    }
    // The dynamic section's first entry of `tag`, or null.
    Elf32_Dyn* Entry(int32_t tag) {
        // Reached by file offset, not by address, so it needs no PT_LOAD lookup.
        const Elf32_Phdr* dyn = Segment(PT_DYNAMIC);
        // The walk is bounded by p_filesz and does not stop at DT_NULL. The "no-end" row relies on
        // this: each call finds the next DT_NULL, padding included, until none is left.
        for (uint32_t at = 0; dyn && at + sizeof(Elf32_Dyn) <= dyn->p_filesz; at += sizeof(Elf32_Dyn))
            if (auto* d = At<Elf32_Dyn>(dyn->p_offset + at); d->d_tag == tag) return d;
        return nullptr;
    }
    // An absent tag gives 0, the same as an entry whose value is 0.
    uint32_t Value(int32_t tag) { return Entry(tag) ? Entry(tag)->d_un.d_val : 0; }
    // The bytes at an address of the image, through the segment holding it.
    template <typename T>
    T* AtAddress(uint32_t address) {
        for (int i = 0; i < Header().e_phnum; ++i) {
            auto* ph = At<Elf32_Phdr>(Header().e_phoff + i * sizeof(Elf32_Phdr));
            // Bounded by p_filesz, not p_memsz: the zero-filled tail of a segment has an address
            // but no bytes in the file. With p_vaddr 0x2000 and p_offset 0x1000, address 0x2010 is
            // file offset 0x1010.
            if (ph->p_type == PT_LOAD && address >= ph->p_vaddr && address < ph->p_vaddr + ph->p_filesz)
                return At<T>(ph->p_offset + (address - ph->p_vaddr));
        }
        // The damages dereference the result unchecked, so they count on the intact build having
        // the table they edit.
        return nullptr;
    }
    // The string table's offset of `text`.
    uint32_t StringAt(const std::string& text) {
        const char* table = AtAddress<char>(Value(DT_STRTAB));
        // Built with an explicit length because the table is full of NULs, which would otherwise
        // end the string at its first byte.
        const std::string strings(table, Value(DT_STRSZ));
        // The NUL is part of the search, so a longer name that merely starts with `text` does not
        // match. The tail of a longer name does, and is a valid string table offset too. Text that
        // is not found gives 0xffffffff.
        return static_cast<uint32_t>(strings.find(text + '\0'));
    }

private:
    template <typename T>
    T* At(size_t offset) {
        // Null when a whole T does not fit before the end of the bytes.
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<T*>(&bytes_[offset]) : nullptr;
    }
    std::string bytes_;
};

struct Damage {
    // Also part of the damaged copy's file name, so it must be unique and fit for a path.
    const char* name;
    std::function<void(Module&)> spoil;
    // Set between the module's path and the newline and matched against the whole log, so literal
    // dots and brackets need escaping.
    std::string says;  // the refusal, a pattern
};

std::vector<Damage> Damages() {
    // The shared end of the range refusals: the table's address, then its size, counted in bytes
    // or symbols.
    const std::string outside = " \\(0x[0-9a-f]+, [0-9]+ (bytes|symbols)\\) lies outside the file's segments";
    // Sizes are chosen to reach the check a row names. A relocation is 8 bytes, so 0x7ffffff8 and
    // 0xfffffff8 are whole numbers of them and fail on range alone, while taking 4 off leaves half
    // an entry. Adding 8 makes DT_REL one entry longer, into the DT_JMPREL table that follows it
    // in this build.
    return {
        {"wild-rel", [](Module& m) { m.Entry(DT_REL)->d_un.d_val = 0x7fff0000; }, "the dynamic section's DT_REL table" + outside},
        {"huge-relsz", [](Module& m) { m.Entry(DT_RELSZ)->d_un.d_val = 0x7ffffff8; }, "the dynamic section's DT_REL table" + outside},
        {"relsz-not-whole", [](Module& m) { m.Entry(DT_RELSZ)->d_un.d_val -= 4; },
         "the dynamic section's DT_REL table \\(0x[0-9a-f]+, [0-9]+ bytes\\) is not a whole number of relocations"},
        {"rel-over-jmprel", [](Module& m) { m.Entry(DT_RELSZ)->d_un.d_val += 8; },
         "the dynamic section's DT_JMPREL table overlaps its DT_REL table"},
        {"wild-jmprel", [](Module& m) { m.Entry(DT_JMPREL)->d_un.d_val = 0xfffffff0; },
         "the dynamic section's DT_JMPREL table" + outside},
        {"huge-pltrelsz", [](Module& m) { m.Entry(DT_PLTRELSZ)->d_un.d_val = 0xfffffff8; },
         "the dynamic section's DT_JMPREL table" + outside},
        {"relent", [](Module& m) { m.Entry(DT_RELENT)->d_un.d_val = 12; }, "the dynamic section's DT_RELENT is 12, not 8"},
        {"syment", [](Module& m) { m.Entry(DT_SYMENT)->d_un.d_val = 24; }, "the dynamic section's DT_SYMENT is 24, not 16"},
        {"pltrel-rela", [](Module& m) { m.Entry(DT_PLTREL)->d_un.d_val = DT_RELA; },
         "the dynamic section's DT_PLTREL is 7, not 17"},
        {"rela", [](Module& m) { m.Entry(DT_SYMBOLIC)->d_tag = DT_RELA; },
         "the dynamic section has DT_RELA relocations, which the handset does not apply"},
        {"wild-symtab", [](Module& m) { m.Entry(DT_SYMTAB)->d_un.d_val = 0x7fff0000; },
         "the dynamic section's DT_SYMTAB table" + outside},
        {"wild-strtab", [](Module& m) { m.Entry(DT_STRTAB)->d_un.d_val = 0x7fff0000; },
         "the dynamic section's DT_STRTAB table" + outside},
        {"huge-strsz", [](Module& m) { m.Entry(DT_STRSZ)->d_un.d_val = 0x10000000; },
         "the dynamic section's DT_STRTAB table" + outside},
        {"short-strsz", [](Module& m) { m.Entry(DT_STRSZ)->d_un.d_val = 2; }, "symbol [0-9]+'s name lies outside the string table"},
        {"wild-gnu-hash", [](Module& m) { m.Entry(DT_GNU_HASH)->d_un.d_val = 0x7fff0000; },
         "the dynamic section's DT_GNU_HASH table lies outside the file's segments"},
        {"wild-symbol-index",
         [](Module& m) { m.AtAddress<Elf32_Rel>(m.Value(DT_JMPREL))->r_info = ELF32_R_INFO(0xffff, R_ARM_JUMP_SLOT); },
         "a relocation names symbol 65535 of a table of [0-9]+"},
        {"wild-target", [](Module& m) { m.AtAddress<Elf32_Rel>(m.Value(DT_REL))->r_offset = 0x7fff0000; },
         "a relocation lies outside the module"},
        {"target-past-the-image",
         [](Module& m) {
             // Ends up as the last PT_LOAD, since the loop does not break. ELF orders these by
             // address, so its end is the image's end. With p_vaddr 0x3000 and p_memsz 0x100 the
             // target is 0x30fe, and a word there runs to 0x3101.
             const Elf32_Phdr* data = nullptr;
             for (int i = 0; i < m.Header().e_phnum; ++i)
                 if (auto* ph = reinterpret_cast<Elf32_Phdr*>(&m.Bytes()[m.Header().e_phoff + i * sizeof(Elf32_Phdr)]);
                     ph->p_type == PT_LOAD)
                     data = ph;
             // Its last word's first byte is in; the word is not.
             m.AtAddress<Elf32_Rel>(m.Value(DT_REL))->r_offset = data->p_vaddr + data->p_memsz - 2;
         },
         "a relocation lies outside the module"},
        {"relocation-type", [](Module& m) { m.AtAddress<Elf32_Rel>(m.Value(DT_REL))->r_info = ELF32_R_INFO(0, 99); },
         "relocation type 99 is not one the handset applies"},
        // An array read after the relocations: with a wild size, the words
        // past it ran as initialisers.
        {"huge-init-arraysz", [](Module& m) { m.Entry(DT_INIT_ARRAYSZ)->d_un.d_val = 0xfffffffc; },
         "the dynamic section's DT_INIT_ARRAY table \\(0x[0-9a-f]+, 4294967292 bytes\\) lies outside the loaded segments"},
        {"added-needed",
         [](Module& m) {
             // The section has no room for a new entry, so one the build already carries is
             // retagged.
             Elf32_Dyn* d = m.Entry(DT_SYMBOLIC);
             d->d_tag = DT_NEEDED;
             // Skipping "lib" leaves "c.so.6", a properly ended name inside the table, so the
             // refusal is about the library and not the string.
             d->d_un.d_val = m.StringAt("libc.so.6") + 3;
         },
         "needs libraries the handset does not have: c\\.so\\.6"},
        // Names from the file stay on their one line.
        {"needed-newline", [](Module& m) { m.AtAddress<char>(m.Value(DT_STRTAB))[m.StringAt("libc.so.6") + 2] = '\n'; },
         "needs libraries the handset does not have: li\\\\x0ac\\.so\\.6"},
        {"import-newline", [](Module& m) { m.AtAddress<char>(m.Value(DT_STRTAB))[m.StringAt("memcpy") + 2] = '\n'; },
         "imports what the handset does not have: me\\\\x0acpy"},
        {"needed-outside", [](Module& m) { m.Entry(DT_NEEDED)->d_un.d_val = 0xffffff; },
         "a DT_NEEDED library's name lies outside the string table"},
        {"no-end",
         [](Module& m) {
             while (Elf32_Dyn* d = m.Entry(DT_NULL)) d->d_tag = DT_DEBUG;
         },
         "the dynamic section does not end \\(no DT_NULL within its segment\\)"},
        {"dynamic-past-the-file",
         [](Module& m) { m.Segment(PT_DYNAMIC)->p_offset = static_cast<uint32_t>(m.Bytes().size()) - 8; },
         "the dynamic segment lies outside the file"},
        {"dynamic-outside-the-image", [](Module& m) { m.Segment(PT_DYNAMIC)->p_vaddr = 0x7fff0000; },
         "the dynamic segment lies outside the loaded segments"},
        {"no-dynamic", [](Module& m) { m.Segment(PT_DYNAMIC)->p_type = PT_NULL; }, "no dynamic segment"},
        {"phentsize", [](Module& m) { m.Header().e_phentsize = 7; }, "the program headers are 7 bytes each, not 32"},
    };
}

TEST(ArmDynamicSection, EachDamagedCopyIsRefusedInOneLineBeforeAnythingIsApplied) {
    const std::string good = ReadText(ARM_DIR "/dots.so");
    if (good.empty()) GTEST_SKIP() << "no ARM builds: the cross compiler (g++-arm-linux-gnueabihf) was missing at configure";
    // The copy untouched runs: what refuses the others is their damage.
    const std::string intact = (fs::temp_directory_path() / ("dyn-" + std::to_string(getpid()) + "-intact.so")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // run opens it.
    std::ofstream(intact, std::ios::binary) << good;
    const hsim::test::ArmRun clean = RunArm({intact, "--headless", "--frames", "1"}, "dyn-intact");
    EXPECT_EQ(clean.status, 0) << clean.log;
    fs::remove(intact);
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        // A fresh copy for each row, so damages do not add up.
        Module module(good);
        d.spoil(module);
        // A row whose edit changed nothing would be testing the intact module.
        ASSERT_NE(module.Bytes(), good);
        const std::string path =
            (fs::temp_directory_path() / ("dyn-" + std::to_string(getpid()) + "-" + d.name + ".so")).string();
        std::ofstream(path, std::ios::binary) << module.Bytes();
        const hsim::test::ArmRun run = RunArm({path, "--headless", "--frames", "1"}, d.name);
        // Status 2 is a refusal; an applet that crashed while loading would exit with 5.
        EXPECT_EQ(run.status, 2) << run.log;
        // A full match, not a search: a second line, or output before the refusal, fails the row.
        EXPECT_TRUE(std::regex_match(run.log, std::regex("hsim: cannot load module: " + path + ": " + d.says + "\n")))
            << run.log;
        fs::remove(path);
    }
}

}  // namespace
