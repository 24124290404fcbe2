#include "loaders/native_check.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace hsim {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);
using Verneed = ElfW(Verneed);
using Vernaux = ElfW(Vernaux);
using Verdef = ElfW(Verdef);
using Verdaux = ElfW(Verdaux);

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#else
constexpr uint16_t kHostMachine = EM_NONE;  // not checked
#endif

constexpr uint64_t kPage = 4096;
// More than any module has, and small enough that no sum of two of these
// overflows.
constexpr uint64_t kMaxSpan = uint64_t{1} << 30;

bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A name from the file as a refusal's one line may show it: any byte but
// a printable one as \xNN, and no more than 64 of them.
std::string Shown(std::string_view name) {
    std::string shown;
    for (const char c : name.substr(0, 64)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        shown += hex;
    }
    return name.size() > 64 ? shown + "..." : shown;
}

// The relocation types ld.so applies for this host, and how many bytes each
// writes at its target (R_X86_64_NONE is taken apart: it writes nothing); 0
// for one it does not apply. Another host's types are not known here: any
// is taken, as wide as an address.
unsigned RelocationWidth(uint32_t type) {
#if defined(__x86_64__)
    switch (type) {
        case R_X86_64_PC32:
        case R_X86_64_SIZE32: return 4;
        case R_X86_64_64:
        case R_X86_64_GLOB_DAT:
        case R_X86_64_JUMP_SLOT:
        case R_X86_64_RELATIVE:
        case R_X86_64_DTPMOD64:
        case R_X86_64_DTPOFF64:
        case R_X86_64_TPOFF64:
        case R_X86_64_SIZE64:
        case R_X86_64_IRELATIVE: return 8;
        case R_X86_64_TLSDESC: return 16;
        default: return 0;  // R_X86_64_COPY among them: no module has one
    }
#else
    (void)type;
    return sizeof(Addr);
#endif
}

#if defined(__x86_64__)
constexpr bool kTypesKnown = true;
constexpr uint32_t kNone = R_X86_64_NONE, kRelative = R_X86_64_RELATIVE, kIrelative = R_X86_64_IRELATIVE;
#else
constexpr bool kTypesKnown = false;
constexpr uint32_t kNone = 0, kRelative = 0, kIrelative = 0;
#endif
// Whether ld.so applies DT_REL tables on this host (x86-64 has DT_RELA only).
constexpr bool kHostRel = !kTypesKnown;

constexpr const char* kIntoTables = "a relocation's target lies in the dynamic section or a table it names";

struct Load {
    uint64_t offset, vaddr, filesz, memsz;
    uint32_t flags;
};

class Checker {
public:
    explicit Checker(std::span<const char> bytes) : bytes_(bytes) {}

    std::string Run() {
        std::string wrong = Header();
        if (wrong.empty()) wrong = Segments();
        if (wrong.empty()) wrong = Dynamic();
        if (wrong.empty()) wrong = Strings();
        if (wrong.empty()) wrong = RelocationTables();
        if (wrong.empty()) wrong = Symbols();
        if (wrong.empty()) wrong = Versions();
        if (wrong.empty()) wrong = Relocations();
        if (wrong.empty()) wrong = Initialisers();
        return wrong;
    }

    std::vector<NativeSegment> Loaded() const {
        std::vector<NativeSegment> out;
        for (const Load& l : loads_)
            out.push_back({l.offset, l.filesz, l.vaddr, l.memsz, (l.flags & PF_X) != 0, (l.flags & PF_W) != 0});
        return out;
    }

private:
    // ---- the file ----------------------------------------------------------

    bool Fits(uint64_t at, uint64_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }

    // The value at file offset `at`, which the caller has seen Fits.
    template <typename T>
    T At(uint64_t at) const {
        T value;
        std::memcpy(&value, bytes_.data() + at, sizeof value);
        return value;
    }

    // ---- the module's addresses ---------------------------------------------

    // The load whose memory holds [vaddr, vaddr + n); with `fileBacked`, in
    // its bytes from the file (what ld.so reads of a table before anything
    // is relocated); null when none does.
    const Load* LoadOf(uint64_t vaddr, uint64_t n, bool fileBacked = true) const {
        for (const Load& l : loads_) {
            const uint64_t size = fileBacked ? l.filesz : l.memsz;
            if (vaddr >= l.vaddr && vaddr - l.vaddr <= size && n <= size - (vaddr - l.vaddr)) return &l;
        }
        return nullptr;
    }

    // The file offset of [vaddr, vaddr + n) when a load's file bytes hold it.
    std::optional<uint64_t> FileOf(uint64_t vaddr, uint64_t n) const {
        const Load* l = LoadOf(vaddr, n);
        if (!l) return std::nullopt;
        return l->offset + (vaddr - l->vaddr);
    }

    // A table of `count` entries of `size` bytes at `vaddr` (a d_ptr), in a
    // load's file bytes: its file offset.
    std::optional<uint64_t> Table(uint64_t vaddr, uint64_t count, uint64_t size) const {
        if (count > kMaxSpan / std::max<uint64_t>(size, 1)) return std::nullopt;
        return FileOf(vaddr, count * size);
    }

    // What ld.so reads of the module after it has relocated it, or while:
    // no relocation may write there.
    void Keep(uint64_t vaddr, uint64_t n) { kept_.push_back({vaddr, n}); }
    bool InKept(uint64_t vaddr, uint64_t n) const {
        return std::any_of(kept_.begin(), kept_.end(),
                           [&](const auto& k) { return vaddr < k.first + k.second && k.first < vaddr + n; });
    }

    bool InCode(uint64_t vaddr) const {
        const Load* l = LoadOf(vaddr, 1, false);
        return l && (l->flags & PF_X);
    }

    // ---- the header ----------------------------------------------------------

    std::string Header() {
        // ld.so's own checks, in its order and its words: it refuses these
        // from the header alone.
        if (bytes_.size() < sizeof(Ehdr)) return "file too short";
        const auto* ident = reinterpret_cast<const unsigned char*>(bytes_.data());
        if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return "invalid ELF header";
        if (ident[EI_CLASS] != (sizeof(Addr) == 8 ? ELFCLASS64 : ELFCLASS32))
            return sizeof(Addr) == 8 ? "wrong ELF class: ELFCLASS32" : "wrong ELF class: ELFCLASS64";
        if (ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB))
            return std::endian::native == std::endian::little ? "ELF file data encoding not little-endian"
                                                              : "ELF file data encoding not big-endian";
        if (ident[EI_VERSION] != EV_CURRENT) return "ELF file version ident does not match current one";
        if (ident[EI_OSABI] != ELFOSABI_SYSV && ident[EI_OSABI] != ELFOSABI_GNU) return "ELF file OS ABI invalid";
        if (ident[EI_ABIVERSION] != 0) return "ELF file ABI version invalid";
        for (int i = EI_PAD; i < EI_NIDENT; ++i)
            if (ident[i] != 0) return "nonzero padding in e_ident";
        header_ = At<Ehdr>(0);
        if (header_.e_version != EV_CURRENT) return "ELF file version does not match current one";
        if (kHostMachine != EM_NONE && header_.e_machine != kHostMachine)
            return "built for another machine (ELF machine " + std::to_string(header_.e_machine) + ", not " +
                   std::to_string(kHostMachine) + ")";
        if (header_.e_type == ET_EXEC) return "cannot dynamically load executable";
        if (header_.e_type != ET_DYN) return "only ET_DYN and ET_EXEC can be loaded";
        if (header_.e_phentsize != sizeof(Phdr)) return "ELF file's phentsize not the expected size";
        if (header_.e_phnum == 0) return "object file has no loadable segments";
        if (!Fits(header_.e_phoff, uint64_t{header_.e_phnum} * sizeof(Phdr)))
            return "the program headers lie outside the file";
        return {};
    }

    // ---- the program headers -------------------------------------------------

    std::string Segments() {
        std::vector<Phdr> others;
        for (uint64_t i = 0; i < header_.e_phnum; ++i) {
            const Phdr ph = At<Phdr>(header_.e_phoff + i * sizeof(Phdr));
            if (ph.p_type != PT_LOAD) {
                others.push_back(ph);
                continue;
            }
            if (!Fits(ph.p_offset, ph.p_filesz)) return "a loadable segment lies outside the file";
            if (ph.p_filesz > ph.p_memsz) return "a loadable segment has more bytes in the file than in memory";
            const uint64_t align = std::max<uint64_t>(ph.p_align, 1);
            if (!PowerOfTwo(align) || align > kMaxSpan) return "a loadable segment's alignment is not a power of two";
            if ((ph.p_vaddr - ph.p_offset) % std::max(align, kPage) != 0)
                return "a loadable segment's address and file offset are not aligned alike";
            if (ph.p_vaddr > kMaxSpan || ph.p_memsz > kMaxSpan) return "the loadable segments span more than 1 GiB";
            if (!loads_.empty() && ph.p_vaddr < loads_.back().vaddr + loads_.back().memsz)
                return "the loadable segments are out of order or overlap";
            loads_.push_back({ph.p_offset, ph.p_vaddr, ph.p_filesz, ph.p_memsz, ph.p_flags});
        }
        if (loads_.empty()) return "object file has no loadable segments";
        if (loads_.back().vaddr + loads_.back().memsz - (loads_.front().vaddr & ~(kPage - 1)) > kMaxSpan)
            return "the loadable segments span more than 1 GiB";
        bool dynamic = false;
        for (const Phdr& ph : others) {
            // ld.so reads these in memory once the loads are mapped (the
            // dynamic section, the notes, the thread-local image) or changes
            // the protection of their pages (RELRO): they lie in a load.
            const char* name = ph.p_type == PT_DYNAMIC        ? "the dynamic section"
                               : ph.p_type == PT_GNU_RELRO    ? "the RELRO segment"
                               : ph.p_type == PT_TLS          ? "the thread-local segment"
                               : ph.p_type == PT_NOTE         ? "a note segment"
                               : ph.p_type == PT_GNU_PROPERTY ? "the property segment"
                               : ph.p_type == PT_GNU_EH_FRAME ? "the unwind table segment"
                                                              : nullptr;
            if (!name) continue;
            if (!Fits(ph.p_offset, ph.p_filesz) || ph.p_filesz > ph.p_memsz)
                return std::string(name) + " lies outside the file";
            // A TLS segment's memory is made per thread; its image is read.
            const uint64_t inMemory = ph.p_type == PT_TLS ? ph.p_filesz : ph.p_memsz;
            if (!LoadOf(ph.p_vaddr, inMemory, ph.p_type != PT_GNU_RELRO))
                return std::string(name) + " lies outside the loadable segments";
            if (ph.p_type == PT_TLS && !PowerOfTwo(std::max<uint64_t>(ph.p_align, 1)))
                return "the thread-local segment's alignment is not a power of two";
            // ld.so walks the notes by the sizes they give.
            if ((ph.p_type == PT_NOTE || ph.p_type == PT_GNU_PROPERTY) &&
                !Notes(*FileOf(ph.p_vaddr, ph.p_memsz), ph.p_memsz, ph.p_align))
                return std::string(name) + "'s notes run past its end";
            if (ph.p_type == PT_DYNAMIC) {
                if (dynamic) return "two dynamic sections";
                dynamic = true;
                dynamicAt_ = ph.p_vaddr;
                dynamicCount_ = ph.p_filesz / sizeof(Dyn);
                Keep(ph.p_vaddr, ph.p_memsz);
            }
        }
        if (!dynamic) return "object file has no dynamic section";
        // Where ld.so finds the program headers once the module is mapped,
        // which whoever walks the loaded objects reads: the same headers.
        for (const Phdr& ph : others)
            if (ph.p_type == PT_PHDR && FileOf(ph.p_vaddr, uint64_t{header_.e_phnum} * sizeof(Phdr)) != header_.e_phoff)
                return "the program headers' segment is not where the file has them";
        return {};
    }

    // Notes of [at, at + size) of the file, aligned to `align`: each
    // header, name and description inside it.
    bool Notes(uint64_t at, uint64_t size, uint64_t align) const {
        using Nhdr = ElfW(Nhdr);
        const uint64_t mask = (align == 8 ? 8 : 4) - 1;
        for (uint64_t n = 0; n < size;) {
            if (size - n < sizeof(Nhdr)) return false;
            const Nhdr note = At<Nhdr>(at + n);
            const uint64_t desc = (sizeof(Nhdr) + uint64_t{note.n_namesz} + mask) & ~mask;
            const uint64_t next = (desc + note.n_descsz + mask) & ~mask;
            if (next > size - n) return false;
            n += next;
        }
        return true;
    }

    // ---- the dynamic section -------------------------------------------------

    std::string Dynamic() {
        // Read where ld.so reads it: in the load that holds its address.
        const uint64_t at = *FileOf(dynamicAt_, dynamicCount_ * sizeof(Dyn));
        bool ended = false;
        for (uint64_t i = 0; i < dynamicCount_ && !ended; ++i) {
            const Dyn d = At<Dyn>(at + i * sizeof(Dyn));
            if (d.d_tag == DT_NULL) {
                ended = true;
            } else if (d.d_tag == DT_NEEDED) {
                needed_.push_back(d.d_un.d_val);
            } else if (d.d_tag == DT_SONAME || d.d_tag == DT_RPATH || d.d_tag == DT_RUNPATH ||
                       d.d_tag == DT_AUXILIARY || d.d_tag == DT_FILTER) {
                names_.push_back({d.d_tag, d.d_un.d_val});
            } else {
                tags_[d.d_tag] = d.d_un.d_val;  // the last of a tag is the one ld.so keeps
            }
        }
        if (!ended) return "the dynamic section has no end (DT_NULL)";
        if (!Has(DT_STRTAB) || !Has(DT_STRSZ)) return "the dynamic section has no string table";
        if (!Has(DT_SYMTAB)) return "the dynamic section has no symbol table";
        if (!Has(DT_HASH) && !Has(DT_GNU_HASH)) return "the dynamic section has no symbol hash table";
        if (Has(DT_SYMENT) && Tag(DT_SYMENT) != sizeof(Sym)) return "DT_SYMENT is not the size of a symbol";
        // ld.so reads each table's size and entry size as soon as it has the
        // table, without looking whether they are there.
        for (const auto& [table, size, entry, name] :
             {std::tuple{DT_RELA, DT_RELASZ, DT_RELAENT, "DT_RELA"}, std::tuple{DT_REL, DT_RELSZ, DT_RELENT, "DT_REL"},
              std::tuple{DT_RELR, DT_RELRSZ, DT_RELRENT, "DT_RELR"},
              std::tuple{DT_JMPREL, DT_PLTRELSZ, DT_NULL, "DT_JMPREL"},
              std::tuple{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, DT_NULL, "DT_INIT_ARRAY"},
              std::tuple{DT_FINI_ARRAY, DT_FINI_ARRAYSZ, DT_NULL, "DT_FINI_ARRAY"},
              std::tuple{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, DT_NULL, "DT_PREINIT_ARRAY"}}) {
            if (!Has(table)) continue;
            if (!Has(size)) return std::string(name) + " has no size";
            const uint64_t want = table == DT_RELA ? sizeof(Rela) : table == DT_REL ? sizeof(Rel) : sizeof(Addr);
            if (entry != DT_NULL && (!Has(entry) || Tag(entry) != want))
                return std::string(name) + "'s entry size is not " + std::to_string(want);
        }
        if (Has(DT_PLTREL) && !Has(DT_JMPREL)) return "DT_PLTREL without DT_JMPREL";
        if (Has(DT_PLTREL) && Tag(DT_PLTREL) != (kHostRel ? DT_REL : DT_RELA))
            return std::string("DT_PLTREL is not ") + (kHostRel ? "DT_REL" : "DT_RELA");
        return {};
    }

    bool Has(int64_t tag) const { return tags_.contains(tag); }
    uint64_t Tag(int64_t tag) const { return tags_.at(tag); }

    // ---- strings --------------------------------------------------------------

    std::string Strings() {
        const std::optional<uint64_t> at = Table(Tag(DT_STRTAB), Tag(DT_STRSZ), 1);
        if (!at) return "the string table (DT_STRTAB, DT_STRSZ) lies outside the file's loadable segments";
        strings_ = std::string_view(bytes_.data() + *at, Tag(DT_STRSZ));
        Keep(Tag(DT_STRTAB), Tag(DT_STRSZ));
        for (uint64_t name : needed_)
            if (!Name(name)) return "a DT_NEEDED name lies outside the string table";
        for (const auto& [tag, name] : names_)
            if (!Name(name))
                return std::string(tag == DT_SONAME    ? "the DT_SONAME"
                                   : tag == DT_RPATH   ? "the DT_RPATH"
                                   : tag == DT_RUNPATH ? "the DT_RUNPATH"
                                                       : "a filter's") +
                       " name lies outside the string table";
        return {};
    }

    // The string at `offset` of the string table, when it ends inside it.
    std::optional<std::string_view> Name(uint64_t offset) const {
        if (offset >= strings_.size()) return std::nullopt;
        const size_t end = strings_.find('\0', offset);
        if (end == std::string_view::npos) return std::nullopt;
        return strings_.substr(offset, end - offset);
    }

    // ---- symbols and their hash tables --------------------------------------

    std::string Symbols() {
        uint64_t count = 0;
        if (Has(DT_GNU_HASH)) {
            std::string wrong = GnuHash(&count);
            if (!wrong.empty()) return wrong;
        }
        if (Has(DT_HASH)) {
            uint64_t chains = 0;
            std::string wrong = Hash(&chains);
            if (!wrong.empty()) return wrong;
            count = std::max(count, chains);
        }
        std::optional<uint64_t> at = Table(Tag(DT_SYMTAB), count, sizeof(Sym));
        if (!at) return "the symbol table (DT_SYMTAB) lies outside the file's loadable segments";
        // The hash tables hold only the symbols the module defines; those
        // it imports come before them, as many as its relocations name.
        if (highestSymbol_ >= count) {
            count = highestSymbol_ + 1;
            at = Table(Tag(DT_SYMTAB), count, sizeof(Sym));
            if (!at) return "a relocation names symbol " + std::to_string(highestSymbol_) + ", past the symbol table";
        }
        symbolsAt_ = *at;
        symbolCount_ = count;
        Keep(Tag(DT_SYMTAB), count * sizeof(Sym));
        for (uint64_t i = 0; i < count; ++i) {
            const Sym s = At<Sym>(*at + i * sizeof(Sym));
            if (!Name(s.st_name)) return "symbol " + std::to_string(i) + "'s name lies outside the string table";
            // ld.so calls an indirect function's resolver to find it, as it
            // relocates or when the entry is looked up: the module's code
            // run outside any call of the applet. The handset has none.
            const bool defined = s.st_shndx != SHN_UNDEF && s.st_shndx != SHN_ABS;
            if (ELF64_ST_TYPE(s.st_info) == STT_GNU_IFUNC && defined)
                return "the symbol " + Shown(*Name(s.st_name)) +
                       " is an indirect function, which a module may not have";
            // What dlsym gives for a function (the entry, say) is called.
            if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && defined && !InCode(s.st_value))
                return "the function " + Shown(*Name(s.st_name)) + " lies outside the module's code";
        }
        return {};
    }

    std::string GnuHash(uint64_t* count) {
        constexpr const char* kOutside = "the GNU hash table (DT_GNU_HASH) lies outside the file's loadable segments";
        const uint64_t addr = Tag(DT_GNU_HASH);
        const std::optional<uint64_t> head = Table(addr, 4, 4);
        if (!head) return kOutside;
        const uint32_t buckets = At<uint32_t>(*head), symoffset = At<uint32_t>(*head + 4);
        const uint32_t bloom = At<uint32_t>(*head + 8), shift = At<uint32_t>(*head + 12);
        if (buckets == 0) return "the GNU hash table has no buckets";
        if (!PowerOfTwo(bloom) || shift >= 8 * sizeof(Addr)) return "the GNU hash table's filter is malformed";
        const uint64_t bucketsAddr = addr + 16 + uint64_t{bloom} * sizeof(Addr);
        const std::optional<uint64_t> bucketsAt = Table(bucketsAddr, buckets, 4);
        if (!Table(addr + 16, bloom, sizeof(Addr)) || !bucketsAt) return kOutside;
        uint32_t last = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            const uint32_t first = At<uint32_t>(*bucketsAt + 4 * uint64_t{b});
            if (first != 0 && first < symoffset) return "a GNU hash bucket names a symbol before its chains";
            last = std::max(last, first);
        }
        const uint64_t chains = bucketsAddr + 4 * uint64_t{buckets};
        if (last == 0) {
            *count = symoffset;
            Keep(addr, chains - addr);
            return {};
        }
        // The chain of the last bucket ends the table: its last entry has
        // the low bit set.
        for (uint64_t i = last;; ++i) {
            const std::optional<uint64_t> at = Table(chains + 4 * (i - symoffset), 1, 4);
            if (!at) return "a GNU hash chain runs outside the file's loadable segments";
            if (At<uint32_t>(*at) & 1) {
                *count = i + 1;
                Keep(addr, chains + 4 * (i + 1 - symoffset) - addr);
                return {};
            }
        }
    }

    std::string Hash(uint64_t* count) {
        const uint64_t addr = Tag(DT_HASH);
        const std::optional<uint64_t> head = Table(addr, 2, 4);
        const uint32_t buckets = head ? At<uint32_t>(*head) : 0, chains = head ? At<uint32_t>(*head + 4) : 0;
        const std::optional<uint64_t> at = Table(addr, uint64_t{2} + buckets + chains, 4);
        if (!at) return "the hash table (DT_HASH) lies outside the file's loadable segments";
        if (buckets == 0) return "the hash table has no buckets";
        for (uint64_t i = 0; i < uint64_t{buckets} + chains; ++i)
            if (At<uint32_t>(*at + 8 + 4 * i) >= chains) return "the hash table names a symbol past its chains";
        *count = chains;
        Keep(addr, 4 * (uint64_t{2} + buckets + chains));
        return {};
    }

    // ---- symbol versions -------------------------------------------------------

    // ld.so walks the version records by their next offsets to one of 0,
    // whatever their counts say; each walk here ends too, since every step
    // goes forward and the file's loadable segments end.
    std::string Versions() {
        uint64_t highest = 1;  // 0 and 1: local and global, always there
        if (Has(DT_VERNEED)) {
            constexpr const char* kOutside =
                "the needed versions (DT_VERNEED) lie outside the file's loadable segments";
            for (uint64_t addr = Tag(DT_VERNEED);;) {
                const std::optional<uint64_t> at = Table(addr, 1, sizeof(Verneed));
                if (!at) return kOutside;
                const Verneed need = At<Verneed>(*at);
                Keep(addr, sizeof need);
                const std::optional<std::string_view> file = Name(need.vn_file);
                if (!file) return "a needed version's file name lies outside the string table";
                // ld.so asserts that each is a library the module needs.
                if (std::none_of(needed_.begin(), needed_.end(), [&](uint64_t n) { return Name(n) == file; }))
                    return "a needed version names a file that is not DT_NEEDED";
                for (uint64_t aux = addr + need.vn_aux;;) {
                    const std::optional<uint64_t> auxAt = Table(aux, 1, sizeof(Vernaux));
                    if (!auxAt) return kOutside;
                    const Vernaux v = At<Vernaux>(*auxAt);
                    Keep(aux, sizeof v);
                    if (!Name(v.vna_name)) return "a needed version's name lies outside the string table";
                    highest = std::max<uint64_t>(highest, v.vna_other & 0x7fff);
                    if (v.vna_next == 0) break;
                    aux += v.vna_next;
                }
                if (need.vn_next == 0) break;
                addr += need.vn_next;
            }
        }
        if (Has(DT_VERDEF)) {
            constexpr const char* kOutside =
                "the defined versions (DT_VERDEF) lie outside the file's loadable segments";
            for (uint64_t addr = Tag(DT_VERDEF);;) {
                const std::optional<uint64_t> at = Table(addr, 1, sizeof(Verdef));
                if (!at) return kOutside;
                const Verdef def = At<Verdef>(*at);
                Keep(addr, sizeof def);
                highest = std::max<uint64_t>(highest, def.vd_ndx & 0x7fff);
                for (uint64_t aux = addr + def.vd_aux;;) {
                    const std::optional<uint64_t> auxAt = Table(aux, 1, sizeof(Verdaux));
                    if (!auxAt) return kOutside;
                    const Verdaux v = At<Verdaux>(*auxAt);
                    Keep(aux, sizeof v);
                    if (!Name(v.vda_name)) return "a defined version's name lies outside the string table";
                    if (v.vda_next == 0) break;
                    aux += v.vda_next;
                }
                if (def.vd_next == 0) break;
                addr += def.vd_next;
            }
        }
        if (Has(DT_VERSYM)) {
            const std::optional<uint64_t> at = Table(Tag(DT_VERSYM), symbolCount_, 2);
            if (!at) return "the symbol versions (DT_VERSYM) lie outside the file's loadable segments";
            Keep(Tag(DT_VERSYM), 2 * symbolCount_);
            for (uint64_t i = 0; i < symbolCount_; ++i)
                if ((At<uint16_t>(*at + 2 * i) & 0x7fff) > highest)
                    return "symbol " + std::to_string(i) + "'s version is none the module names";
        }
        return {};
    }

    // ---- relocations -----------------------------------------------------------

    // The relocation tables' extents, and the highest symbol they name.
    std::string RelocationTables() {
        const bool pltRela = !Has(DT_PLTREL) ? !kHostRel : Tag(DT_PLTREL) == DT_RELA;
        for (const RelocationTable& t :
             {RelocationTable{DT_RELA, DT_RELASZ, true, "the relocations (DT_RELA)"},
              RelocationTable{DT_REL, DT_RELSZ, false, "the relocations (DT_REL)"},
              RelocationTable{DT_JMPREL, DT_PLTRELSZ, pltRela, "the PLT relocations (DT_JMPREL)"}}) {
            if (!Has(t.at)) continue;
            const uint64_t entry = t.rela ? sizeof(Rela) : sizeof(Rel);
            const uint64_t size = Tag(t.size);
            const std::optional<uint64_t> at = size % entry == 0 ? Table(Tag(t.at), size / entry, entry) : std::nullopt;
            if (!at) return std::string(t.name) + " lie outside the file's loadable segments";
            RelocationTable found = t;
            found.fileAt = *at;
            found.count = size / entry;
            for (uint64_t i = 0; i < found.count; ++i) {
                const uint64_t info = t.rela ? At<Rela>(*at + i * entry).r_info : At<Rel>(*at + i * entry).r_info;
                highestSymbol_ =
                    std::max<uint64_t>(highestSymbol_, sizeof(Addr) == 8 ? ELF64_R_SYM(info) : ELF32_R_SYM(info));
            }
            relocations_.push_back(found);
            Keep(Tag(t.at), size);
        }
        return {};
    }

    std::string Relocations() {
        // Without text relocations ld.so writes only into writable segments.
        const bool text = Has(DT_TEXTREL) || (Has(DT_FLAGS) && (Tag(DT_FLAGS) & DF_TEXTREL));
        for (const RelocationTable& t : relocations_) {
            const uint64_t entry = t.rela ? sizeof(Rela) : sizeof(Rel);
            const uint64_t count = t.count;
            const uint64_t* at = &t.fileAt;
            // ld.so takes the first DT_RELACOUNT of DT_RELA as relative
            // without looking (and asserts it).
            const uint64_t relative = t.at == DT_RELA && Has(DT_RELACOUNT) ? Tag(DT_RELACOUNT)
                                      : t.at == DT_REL && Has(DT_RELCOUNT) ? Tag(DT_RELCOUNT)
                                                                           : 0;
            if (relative > count) return std::string(t.name) + " are fewer than their count of relative ones";
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t offset, info;
                int64_t addend = 0;
                if (t.rela) {
                    const Rela r = At<Rela>(*at + i * entry);
                    offset = r.r_offset, info = r.r_info, addend = r.r_addend;
                } else {
                    const Rel r = At<Rel>(*at + i * entry);
                    offset = r.r_offset, info = r.r_info;
                }
                const auto type = static_cast<uint32_t>(sizeof(Addr) == 8 ? ELF64_R_TYPE(info) : ELF32_R_TYPE(info));
                const uint64_t symbol = sizeof(Addr) == 8 ? ELF64_R_SYM(info) : ELF32_R_SYM(info);
                if (kTypesKnown && i < relative && type != kRelative)
                    return std::string(t.name) + " counted relative hold another type";
                if (kTypesKnown && type == kNone) continue;
                const unsigned width = RelocationWidth(type);
                if (width == 0) return "relocation type " + std::to_string(type) + " is not one this host applies";
                const Load* target = LoadOf(offset, width, false);
                if (!target || (!text && !(target->flags & PF_W)))
                    return "a relocation's target lies outside the module's writable segments";
                if (InKept(offset, width)) return kIntoTables;
                if (kTypesKnown && type == kIrelative)
                    return "relocation type " + std::to_string(type) +
                           " (an indirect function) is not one a module may have";
                // A relative relocation makes a pointer into the module.
                const auto value = static_cast<uint64_t>(addend);
                if (kTypesKnown && type == kRelative && t.rela &&
                    (value < loads_.front().vaddr || value > loads_.back().vaddr + loads_.back().memsz))
                    return "a relative relocation points outside the module";
                // What each word will hold once relocated, for the
                // initialiser arrays: the module's own addresses only.
                if (kTypesKnown && t.rela && type == kRelative)
                    pointers_[offset] = value;
                else if (kTypesKnown && t.rela && symbol != 0 && width == sizeof(Addr)) {
                    const Sym sym = At<Sym>(symbolsAt_ + symbol * sizeof(Sym));
                    if (sym.st_shndx != SHN_UNDEF) pointers_[offset] = sym.st_value + value;
                }
            }
        }
        if (Has(DT_RELR)) {
            const uint64_t size = Tag(DT_RELRSZ);
            const std::optional<uint64_t> at =
                size % sizeof(Addr) == 0 ? Table(Tag(DT_RELR), size / sizeof(Addr), sizeof(Addr)) : std::nullopt;
            if (!at) return "the relative relocations (DT_RELR) lie outside the file's loadable segments";
            Keep(Tag(DT_RELR), size);
            uint64_t where = 0;
            for (uint64_t i = 0; i < size / sizeof(Addr); ++i) {
                const uint64_t word = At<Addr>(*at + i * sizeof(Addr));
                std::vector<uint64_t> targets;
                if ((word & 1) == 0) {
                    targets.push_back(word);
                    where = word + sizeof(Addr);
                } else {
                    if (i == 0) return "the relative relocations (DT_RELR) start with a bitmap";
                    for (unsigned bit = 1; bit < 8 * sizeof(Addr); ++bit)
                        if ((word >> bit) & 1) targets.push_back(where + (bit - 1) * sizeof(Addr));
                    where += (8 * sizeof(Addr) - 1) * sizeof(Addr);
                }
                for (uint64_t target : targets) {
                    const Load* l = LoadOf(target, sizeof(Addr), false);
                    if (!l || (!text && !(l->flags & PF_W)))
                        return "a relocation's target lies outside the module's writable segments";
                    if (InKept(target, sizeof(Addr))) return kIntoTables;
                    // The word there is the address, the base added.
                    const std::optional<uint64_t> stored = FileOf(target, sizeof(Addr));
                    pointers_[target] = stored ? At<Addr>(*stored) : 0;
                }
            }
        }
        return {};
    }

    // ---- initialisers ----------------------------------------------------------

    std::string Initialisers() {
        for (const auto& [tag, name] : {std::pair{DT_INIT, "DT_INIT"}, std::pair{DT_FINI, "DT_FINI"}})
            if (Has(tag) && !InCode(Tag(tag))) return std::string(name) + " lies outside the module's code";
        struct Array {
            int64_t at, size;
            const char* name;
        };
        for (const Array& a : {Array{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "the initialiser array (DT_INIT_ARRAY)"},
                               Array{DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "the finaliser array (DT_FINI_ARRAY)"},
                               Array{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "the preinitialiser array"}}) {
            if (!Has(a.at)) continue;
            const uint64_t size = Tag(a.size);
            if (size % sizeof(Addr) != 0 || !Table(Tag(a.at), size / sizeof(Addr), sizeof(Addr)))
                return std::string(a.name) + " lies outside the file's loadable segments";
            // ld.so calls every entry: each must be made a pointer into the
            // module's code by a relocation (the file holds no base).
            for (uint64_t i = 0; kTypesKnown && i < size / sizeof(Addr); ++i) {
                const auto it = pointers_.find(Tag(a.at) + i * sizeof(Addr));
                if (it == pointers_.end() || !InCode(it->second))
                    return std::string(a.name) + " holds a pointer outside the module's code";
            }
        }
        return {};
    }

    struct RelocationTable {
        int64_t at, size;
        bool rela;
        const char* name;
        uint64_t fileAt = 0, count = 0;
    };

    std::span<const char> bytes_;
    Ehdr header_{};
    std::vector<RelocationTable> relocations_;
    std::vector<std::pair<uint64_t, uint64_t>> kept_;
    uint64_t highestSymbol_ = 0;
    std::vector<Load> loads_;
    uint64_t dynamicAt_ = 0, dynamicCount_ = 0;
    std::map<int64_t, uint64_t> tags_;
    std::vector<uint64_t> needed_;
    std::vector<std::pair<int64_t, uint64_t>> names_;
    std::string_view strings_;
    uint64_t symbolsAt_ = 0, symbolCount_ = 0;
    // The words relocations make module addresses of: by target, the
    // address (before the base).
    std::map<uint64_t, uint64_t> pointers_;
};

}  // namespace

std::string CheckNativeModule(std::span<const char> bytes, std::vector<NativeSegment>* segments) {
    Checker checker(bytes);
    std::string wrong = checker.Run();
    if (wrong.empty() && segments) *segments = checker.Loaded();
    return wrong;
}

}  // namespace hsim
