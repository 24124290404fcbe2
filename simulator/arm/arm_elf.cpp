/*
 * Builds a ready-to-run image of a shared object in host memory. ElfImage::Load checks the headers
 * and the dynamic section, copies the segments into fresh zeroed pages, collects function names,
 * patches the relocations and last reads the initialiser and finaliser arrays, which hold usable
 * addresses only after the patching. Symbols and ranges are kept relative to the base, while the
 * initialisers, the finalisers and what Export returns are absolute. A failed step returns null
 * with `error` set, and the partly built image is freed with its owner.
 */
#include "arm/arm_elf.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "arm/arm_dynamic.h"
#include "arm/arm_layout.h"
#include "arm/elf_library.h"

namespace hsim::arm {
namespace {

// Loaded by ElfImage::Load, which every other call comes after.
const ElfLibrary& Lib() {
    // Fetched once, at the first use, and kept for the life of the process.
    static const ElfLibrary* const elf = LoadElf(nullptr);
    return *elf;
}

constexpr uint32_t kPage = 4096;

// The weak names the toolchain's start files and its unwinder import and a
// module never needs (it throws nothing): they resolve to 0, as a loader
// without them leaves them.
const std::set<std::string>& ToolchainWeak() {
    // Looked up before the resolver is asked, so a resolver that knows one of these names is not
    // consulted for it.
    static const std::set<std::string> names = {
        "__cxa_finalize",      "__gmon_start__",    "_ITM_registerTMCloneTable", "_ITM_deregisterTMCloneTable",
        "_Jv_RegisterClasses", "__cxa_begin_cleanup", "__cxa_type_match",        "__cxa_call_unexpected",
        "__gnu_Unwind_Find_exidx"};
    return names;
}

// Lets a unique_ptr end the libelf descriptor on each of the many early returns of Load.
struct ElfCloser {
    void operator()(Elf* elf) const { Lib().elf_end(elf); }
};

// Cuts a symbol version off at the first '@', so "f@V1" and "f@@V1" both become "f", the form in
// which imports are resolved and exports looked up. Null gives an empty name.
std::string Unversioned(const char* name) {
    std::string text = name ? name : "";
    if (const size_t at = text.find('@'); at != std::string::npos) text.resize(at);
    return text;
}

}  // namespace

// The size is tested first because the bytes read go up to index 19, the high byte of the 16-bit
// machine number.
bool IsArmElf(std::span<const char> bytes) {
    return bytes.size() >= 20 && std::memcmp(bytes.data(), "\177ELF", 4) == 0 && bytes[4] == 1 /* 32-bit */ &&
           bytes[5] == 1 /* little-endian */ && static_cast<uint8_t>(bytes[18]) == 40 /* EM_ARM */ && bytes[19] == 0;
}

// Failure shows as a null data() and a size of 0, with no exception, so the caller must test
// data().
HostPages::HostPages(size_t bytes, uintptr_t fixedAt) {
    // Rounds up to whole pages: 5000 bytes take 8192, and 8192 stay 8192.
    size_ = (bytes + kPage - 1) / kPage * kPage;
    void* got = MAP_FAILED;
    if (fixedAt != 0) {
        // The no-replace flag makes the call fail when something is already mapped there, where
        // plain MAP_FIXED would silently replace it.
        got = mmap(reinterpret_cast<void*>(fixedAt), size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // Kernels before 4.17 take the flag as a hint.
        if (got != MAP_FAILED && got != reinterpret_cast<void*>(fixedAt)) {
            // A mapping placed elsewhere is given back first, or it would leak when the fallback
            // below makes its own.
            munmap(got, size_);
            got = MAP_FAILED;
        }
    }
    // Serves both a request for no special address and one whose address was not to be had.
    if (got == MAP_FAILED) got = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) {
        size_ = 0;
        return;
    }
    data_ = static_cast<uint8_t*>(got);
}

HostPages::~HostPages() {
    if (data_) munmap(data_, size_);
}

std::unique_ptr<ElfImage> ElfImage::Load(const std::vector<char>& bytes, uint32_t base, const Resolver& resolve,
                                         std::string* error, uintptr_t hostAt) {
    if (!LoadElf(error)) return nullptr;
    // libelf requires its version to be set before a descriptor is opened.
    Lib().elf_version(EV_CURRENT);
    // The descriptor works on the caller's bytes without copying them, so they must stay in place
    // until Load returns. What the image keeps is copied out of them.
    std::unique_ptr<Elf, ElfCloser> elf(Lib().elf_memory(const_cast<char*>(bytes.data()), bytes.size()));
    GElf_Ehdr header;
    if (!elf || Lib().elf_kind(elf.get()) != ELF_K_ELF || !Lib().gelf_getehdr(elf.get(), &header) || header.e_type != ET_DYN) {
        *error = "not an ARM shared object";
        return nullptr;
    }
    // Checked because the program headers are taken to have the standard 32-bit layout and stride.
    if (header.e_phentsize != sizeof(Elf32_Phdr)) {
        *error = "the program headers are " + std::to_string(header.e_phentsize) + " bytes each, not " +
                 std::to_string(sizeof(Elf32_Phdr));
        return nullptr;
    }
    size_t count = 0;
    Lib().elf_getphdrnum(elf.get(), &count);
    uint64_t top = 0;
    std::vector<GElf_Phdr> loads;
    // Left empty when there is no PT_DYNAMIC header; if there are several, the last one is used.
    std::optional<LoadSegment> dynamic;
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!Lib().gelf_getphdr(elf.get(), static_cast<int>(i), &ph)) continue;
        if (ph.p_type == PT_DYNAMIC) dynamic = LoadSegment{ph.p_offset, ph.p_filesz, ph.p_vaddr, ph.p_memsz};
        if (ph.p_type != PT_LOAD) continue;
        // The fields come from a 32-bit file and are added in 64 bits, so the sum cannot wrap.
        // File bytes beyond the memory size are refused because the pages are sized by memory
        // size, and the copy below would run past them.
        if (ph.p_offset + ph.p_filesz > bytes.size() || ph.p_filesz > ph.p_memsz) {
            *error = "a loadable segment lies outside the file";
            return nullptr;
        }
        // The image spans from address 0 to the highest segment end, gaps included: segments
        // ending at 0x1800 and 0x2900 give a top of 0x2900, held in three pages.
        top = std::max<uint64_t>(top, ph.p_vaddr + ph.p_memsz);
        loads.push_back(ph);
    }
    if (loads.empty() || top > kImageMaxBytes) {
        *error = loads.empty() ? "no loadable segment" : "the segments are too large for the handset";
        return nullptr;
    }
    if (!dynamic) {
        *error = "no dynamic segment";
        return nullptr;
    }
    // The dynamic section, checked whole before anything of it is applied.
    std::vector<LoadSegment> segments;
    for (const GElf_Phdr& ph : loads) segments.push_back({ph.p_offset, ph.p_filesz, ph.p_vaddr, ph.p_memsz});
    DynamicSection dyn;
    if (!ReadDynamicSection(bytes, segments, *dynamic, &dyn, error)) return nullptr;

    // The constructor is private, which rules out make_unique.
    std::unique_ptr<ElfImage> image(new ElfImage);
    image->base_ = base;
    image->pages_ = std::make_unique<HostPages>(top, hostAt);
    uint8_t* mem = image->pages_->data();
    if (!mem) {
        *error = "no memory for the module's segments";
        return nullptr;
    }
    for (const GElf_Phdr& ph : loads) {
        // Only the file's part is copied. The rest of the segment is already zero, as fresh
        // anonymous pages are, which is what uninitialised data needs.
        std::memcpy(mem + ph.p_vaddr, bytes.data() + ph.p_offset, ph.p_filesz);
        const uint32_t b = static_cast<uint32_t>(ph.p_vaddr), e = static_cast<uint32_t>(ph.p_vaddr + ph.p_memsz);
        image->loaded_.push_back({b, e});
        if (ph.p_flags & PF_W) image->writable_.push_back({b, e});
    }
    // A word of the image, which a relocation may leave unaligned.
    auto word = [&](uint64_t at, uint32_t* value) {
        // The bound is the image's size in whole pages. `at` is 64 bits wide, so adding 4 to a
        // 32-bit offset does not wrap past the check.
        if (at + 4 > image->pages_->size()) return false;
        std::memcpy(value, mem + at, 4);
        return true;
    };

    // The function names of the crash report and the exports, from the
    // section headers.
    Elf_Scn* scn = nullptr;
    // This walk uses the section headers, whereas the relocations use the dynamic section. A
    // module without symbol sections can therefore still be relocated, but has no exports or names
    // to look up.
    while ((scn = Lib().elf_nextscn(elf.get(), scn)) != nullptr) {
        GElf_Shdr sh;
        if (!Lib().gelf_getshdr(scn, &sh) || (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_SYMTAB)) continue;
        Elf_Data* data = Lib().elf_getdata(scn, nullptr);
        // An entry size of 0 counts as no symbols, which avoids dividing by zero.
        const size_t n = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
        for (size_t i = 0; data && i < n; ++i) {
            GElf_Sym sym;
            if (!Lib().gelf_getsym(data, static_cast<int>(i), &sym) || sym.st_shndx == SHN_UNDEF) continue;
            const char* name = Lib().elf_strptr(elf.get(), sh.sh_link, sym.st_name);
            if (!name || !*name) continue;
            if (GELF_ST_TYPE(sym.st_info) == STT_FUNC) {
                // The key drops the Thumb bit while the stored value keeps it: 0x1235 is filed
                // under 0x1234, so SymbolAt can match plain instruction addresses. Where two
                // symbols share a start, the later one read replaces the earlier.
                image->functions_[static_cast<uint32_t>(sym.st_value & ~1ull)] = {
                    static_cast<uint32_t>(sym.st_value), static_cast<uint32_t>(sym.st_size), name};
                // Only non-local functions of the dynamic table are exported; those of the full
                // symbol table serve just to name addresses.
                if (sh.sh_type == SHT_DYNSYM && GELF_ST_BIND(sym.st_info) != STB_LOCAL)
                    image->exports_[Unversioned(name)] = static_cast<uint32_t>(sym.st_value);
            }
        }
    }

    // The relocations, each target and symbol checked above.
    std::set<std::string> missing;
    for (const DynamicRelocation& rel : dyn.relocations) {
        uint32_t at = 0;
        // The word now in the image is the relocation's addend, so it is read before being
        // overwritten.
        if (!word(rel.offset, &at)) continue;  // each lies inside a segment: checked above
        auto put = [&](uint32_t v) { std::memcpy(mem + rel.offset, &v, 4); };
        if (rel.type == kRelRelative) {
            // With base 0x40000000, a stored 0x1234 becomes 0x40001234.
            put(at + base);
            continue;
        }
        const DynamicSymbol& sym = dyn.symbols[rel.symbol];
        uint32_t value = 0;
        if (sym.defined) {
            // A symbol the module defines is bound to its own definition without asking the
            // resolver. Bit 0 of a Thumb function's value carries over, given an even base.
            value = base + sym.value;
        } else {
            const std::string name = Unversioned(sym.name.c_str());
            if (ToolchainWeak().contains(name)) {
                value = 0;
            } else if (const std::optional<uint32_t> got = resolve(name)) {
                // The resolver's address is already absolute, so the base is not added.
                value = *got;
            } else {
                // Goes on to the next relocation so that the error can list all the missing names,
                // each once and in sorted order.
                missing.insert(name);
                continue;
            }
        }
        // Only the absolute type adds the addend: with 8 in place and a value of 0x50000100 it
        // stores 0x50000108. The table and jump slots are overwritten with the value alone,
        // whatever the file had there.
        put(rel.type == kRelAbs32 ? at + value : value);
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + PrintableName(name);
        *error = "imports what the handset does not have: " + list;
        return nullptr;
    }

    // The arrays hold relocated addresses by now; a 0 or -1 entry is none.
    auto entries = [&](uint32_t at, uint32_t size, std::vector<uint32_t>* out) {
        for (uint64_t i = 0; i + 4 <= size; i += 4)
            if (uint32_t p = 0; word(at + i, &p) && p != 0 && p != 0xffffffffu) out->push_back(p);
    };
    // DT_INIT is an offset from the section and needs the base added, while the array's entries
    // were made absolute by their relocations. It is put first, so it runs before the array.
    if (dyn.init) image->init_.push_back(base + dyn.init);
    entries(dyn.initArray, dyn.initArraySize, &image->init_);
    // Filled in file order, then reversed: an array of A, B and C with a DT_FINI of F runs as C,
    // B, A, F.
    std::vector<uint32_t> finis;
    entries(dyn.finiArray, dyn.finiArraySize, &finis);
    // Finalisers run in the reverse order of their array, DT_FINI last.
    image->fini_.assign(finis.rbegin(), finis.rend());
    if (dyn.fini) image->fini_.push_back(base + dyn.fini);
    return image;
}

uint32_t ElfImage::Export(const std::string& name) const {
    auto it = exports_.find(name);
    // Since 0 means not found, callers must test for it before making a call.
    return it == exports_.end() ? 0 : base_ + it->second;
}

std::string ElfImage::SymbolAt(uint32_t address) const {
    if (address < base_) return {};
    const uint32_t offset = address - base_;
    // Finds the first function starting after the offset, then steps back to the last one starting
    // at or before it. If the first function already starts later, there is none to name.
    auto it = functions_.upper_bound(offset);
    if (it == functions_.begin()) return {};
    --it;
    const uint32_t start = it->first;
    // With a function at 0x100 of size 0x20, offset 0x11a gives its name with "+0x1a", and 0x130
    // gives nothing. A symbol of size 0 has no known end, so it covers everything up to the next
    // start.
    if (it->second.size != 0 && offset >= start + it->second.size) return {};
    char text[24];
    std::snprintf(text, sizeof text, "+0x%x", offset - start);
    return it->second.name + text;
}

}  // namespace hsim::arm
