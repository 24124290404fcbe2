/*
 * Turns the dynamic section of an untrusted module into a list of symbols, libraries and
 * relocations, refusing the file at the first thing that does not hold. ReadDynamicSection first
 * collects the tags, then takes the string table, the symbols, the needed libraries and the
 * relocations in that order, since each step leans on the one before: names need the strings, and
 * symbol indices need the symbol count. The count comes from a hash table, as the section holds no
 * count of its own. Reader turns image addresses into file offsets, and the raw reads of the
 * tables rely on its bounds checks. Nothing is applied here; the result holds values relative to
 * the image's base.
 */
#include "arm/arm_dynamic.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>

namespace hsim::arm {
namespace {

// The sizes of one dynamic entry, one relocation and one symbol in a 32-bit file. Fields are read
// at fixed offsets within these strides, so a file that states other sizes is refused instead of
// being misread.
constexpr uint32_t kDynBytes = 8, kRelBytes = 8, kSymBytes = 16;

// The libraries a module is linked against whose functions the handset's
// runtime gives (each import is still checked by name).
const std::set<std::string>& StoodFor() {
    // Matched as whole strings against the DT_NEEDED names, so a library with another version
    // suffix is refused.
    static const std::set<std::string> names = {"libc.so.6", "libm.so.6"};
    return names;
}

// Lower-case hexadecimal without padding, for error lines: 416 gives "0x1a0". The longest result
// is 18 characters and the terminator, which fits the buffer.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Bounds-checked lookups over the file and its segments. It only borrows both spans, so they must
// outlive it. FileAt answers for bytes to be read from the file now, InImage for places that need
// exist only once the image is laid out, such as zero-filled data past a segment's file part.
class Reader {
public:
    Reader(std::span<const char> file, std::span<const LoadSegment> loads) : file_(file), loads_(loads) {}

    // Where [address, address + bytes) of the image lies in the file, when
    // it lies wholly within the file's part of one loadable segment.
    std::optional<uint64_t> FileAt(uint64_t address, uint64_t bytes) const {
        for (const LoadSegment& s : loads_) {
            // A segment whose own file part runs past the file is passed over, so an offset that
            // FileAt returns can be used on the file's bytes directly.
            if (s.offset > file_.size() || s.fileBytes > file_.size() - s.offset) continue;
            // Each subtraction follows a test that keeps it from wrapping, and no sum is formed
            // that could. With a segment at 0x1000, file offset 0x200 and 0x100 file bytes, 0x20
            // bytes at 0x1040 give offset 0x240; 0x20 bytes at 0x10f0 are refused, as only 0x10
            // remain.
            if (address >= s.address && address - s.address <= s.fileBytes && bytes <= s.fileBytes - (address - s.address))
                return s.offset + (address - s.address);
        }
        return std::nullopt;
    }
    // Whether [address, address + bytes) lies inside a loaded segment.
    bool InImage(uint64_t address, uint64_t bytes = 4) const {
        // Measured against memoryBytes, not fileBytes, so the zero-filled tail of a segment
        // counts. The range must fit in one segment; two adjoining ones do not add up.
        return std::any_of(loads_.begin(), loads_.end(), [&](const LoadSegment& s) {
            return address >= s.address && address - s.address <= s.memoryBytes &&
                   s.memoryBytes - (address - s.address) >= bytes;
        });
    }
    // Makes no bounds check: `at` is a file offset the caller has already had checked for four
    // bytes. The copy allows an unaligned offset.
    uint32_t Word(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, file_.data() + at, 4);
        return v;
    }
    std::span<const char> File() const { return file_; }

private:
    std::span<const char> file_;
    std::span<const LoadSegment> loads_;
};

// The number of symbols a GNU hash table counts: past the last chain's end.
std::optional<uint32_t> GnuHashCount(const Reader& r, uint32_t address, std::string* error) {
    auto fail = [&] {
        *error = "the dynamic section's DT_GNU_HASH table lies outside the file's segments";
        return std::nullopt;
    };
    const std::optional<uint64_t> head = r.FileAt(address, 16);
    if (!head) return fail();
    // The header's words are the bucket count, the index of the first hashed symbol and the number
    // of bloom filter words; the fourth is not needed for counting.
    const uint32_t buckets = r.Word(*head), first = r.Word(*head + 4), bloom = r.Word(*head + 8);
    // The buckets follow the 16-byte header and the bloom words, which are 4 bytes each in a
    // 32-bit file. At address 0x100 with 2 bloom words and 3 buckets, the buckets start at 0x118
    // and the chains at 0x124.
    const uint64_t bucketsAt = address + 16 + uint64_t{bloom} * 4;
    const std::optional<uint64_t> table = r.FileAt(bucketsAt, uint64_t{buckets} * 4);
    if (!table) return fail();
    uint32_t last = 0;
    // A bucket holds the lowest symbol index of its chain, or 0 when empty. Chains lie in index
    // order, so the highest bucket starts the last chain.
    for (uint32_t i = 0; i < buckets; ++i) last = std::max(last, r.Word(*table + uint64_t{i} * 4));
    // With every bucket empty nothing is hashed, and only the symbols before `first` are known to
    // exist.
    if (last < first) return first;
    // The chain from the highest bucket runs to the entry with bit 0 set.
    const uint64_t chainAt = bucketsAt + uint64_t{buckets} * 4;
    for (uint64_t index = last;; ++index) {
        // Chain entries start at symbol `first`, hence the subtraction. With first 1 and buckets
        // 1, 4 and 0, the walk starts at index 4, in chain entry 3; if the end bit is first set at
        // index 5, the count is 6. A chain with no end bit stops here, when it leaves the
        // segment's file part.
        const std::optional<uint64_t> entry = r.FileAt(chainAt + (index - first) * 4, 4);
        if (!entry) return fail();
        if (r.Word(*entry) & 1) {
            // The count is one more than the last index, which would wrap to 0 in 32 bits here.
            if (index >= 0xffffffffu) return fail();
            return static_cast<uint32_t>(index + 1);
        }
    }
}

// The number of symbols a SysV hash table counts: its chain's length.
std::optional<uint32_t> HashCount(const Reader& r, uint32_t address, std::string* error) {
    const std::optional<uint64_t> head = r.FileAt(address, 8);
    // The two header words are the bucket and chain counts, and the chain has one entry per
    // symbol. The whole table must fit before its count is believed: 3 buckets and 10 chain
    // entries need 8 + 13 * 4 = 60 bytes and count 10 symbols. The sum is made in 64 bits so large
    // counts cannot wrap to a small size.
    if (head && r.FileAt(address, 8 + (uint64_t{r.Word(*head)} + r.Word(*head + 4)) * 4)) return r.Word(*head + 4);
    *error = "the dynamic section's DT_HASH table lies outside the file's segments";
    return std::nullopt;
}

}  // namespace

std::string PrintableName(const std::string& name) {
    std::string text;
    for (const char c : name) {
        // Without the cast, a byte above 0x7f could be negative as a plain char and would print as
        // eight hex digits, more than `escaped` holds.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5c, so a name that really contains "\x0a" reads
        // differently from one with a newline in it.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// On false, `out` may already hold part of the section, so callers must use it only after true.
bool ReadDynamicSection(std::span<const char> file, std::span<const LoadSegment> loads, const LoadSegment& dynamic,
                        DynamicSection* out, std::string* error) {
    const Reader r(file, loads);
    *out = {};
    // The entries are read through the segment's file offset, so that range is checked by itself,
    // apart from the address check that follows.
    if (dynamic.offset > file.size() || dynamic.fileBytes > file.size() - dynamic.offset) {
        *error = "the dynamic segment lies outside the file";
        return false;
    }
    if (!r.FileAt(dynamic.address, dynamic.fileBytes)) {
        *error = "the dynamic segment lies outside the loaded segments";
        return false;
    }
    // The entries, to DT_NULL; a value given twice is the last one.
    struct Value {
        // Tells an absent tag from one given as 0; an absent one still reads as 0.
        bool given = false;
        uint32_t v = 0;
    };
    // Indexed by tag number. DT_GNU_HASH lies far above DT_NUM, so it has a variable of its own.
    Value tag[DT_NUM] = {}, gnuHash;
    std::vector<uint32_t> needed;
    bool ended = false;
    // Stops at the last whole entry; a remainder shorter than 8 bytes is not read.
    for (uint64_t at = 0; at + kDynBytes <= dynamic.fileBytes && !ended; at += kDynBytes) {
        // Tags are signed, so the t > 0 test below keeps a negative one from indexing `tag`. Tags
        // outside the table are ignored, apart from DT_GNU_HASH.
        const int32_t t = static_cast<int32_t>(r.Word(dynamic.offset + at));
        const uint32_t v = r.Word(dynamic.offset + at + 4);
        if (t == DT_NULL) ended = true;
        else if (t == DT_NEEDED) needed.push_back(v);
        else if (t == static_cast<int32_t>(DT_GNU_HASH)) gnuHash = {true, v};
        else if (t > 0 && t < DT_NUM) tag[t] = {true, v};
    }
    if (!ended) {
        *error = "the dynamic section does not end (no DT_NULL within its segment)";
        return false;
    }
    // Such relocations carry their addend in the entry, while the ones read below take it from the
    // word they patch, so they cannot share that code.
    if (tag[DT_RELA].given || tag[DT_RELASZ].given) {
        *error = "the dynamic section has DT_RELA relocations, which the handset does not apply";
        return false;
    }
    // A tag left out is accepted, and the fixed size is then assumed.
    auto entrySize = [&](int t, const char* name, uint32_t want) {
        if (!tag[t].given || tag[t].v == want) return true;
        *error = std::string("the dynamic section's ") + name + " is " + std::to_string(tag[t].v) + ", not " +
                 std::to_string(want);
        return false;
    };
    // DT_PLTREL is no size but the kind of DT_JMPREL's entries; it must be DT_REL, as that table
    // is read with the same 8-byte layout.
    if (!entrySize(DT_RELENT, "DT_RELENT", kRelBytes) || !entrySize(DT_SYMENT, "DT_SYMENT", kSymBytes) ||
        !entrySize(DT_PLTREL, "DT_PLTREL", DT_REL))
        return false;

    // The string table, then the symbols and every name.
    const uint32_t strtab = tag[DT_STRTAB].v, strsz = tag[DT_STRSZ].given ? tag[DT_STRSZ].v : 0;
    std::optional<uint64_t> strings;
    if (tag[DT_STRTAB].given && !(strings = r.FileAt(strtab, strsz))) {
        *error = "the dynamic section's DT_STRTAB table (" + Hex(strtab) + ", " + std::to_string(strsz) +
                 " bytes) lies outside the file's segments";
        return false;
    }
    // The terminator must lie inside the table as well: with strsz 10 and index 7, only the 3
    // bytes left are searched, and a name that runs past them is refused.
    auto name = [&](uint32_t index, std::string* text) {
        if (!strings || index >= strsz) return false;
        const char* begin = file.data() + *strings + index;
        const char* end = static_cast<const char*>(std::memchr(begin, 0, strsz - index));
        if (!end) return false;
        text->assign(begin, end);
        return true;
    };
    // Stays 0 without a DT_SYMTAB, which makes the check further down refuse each relocation that
    // names a symbol.
    uint32_t count = 0;
    if (tag[DT_SYMTAB].given) {
        // The GNU table is preferred when both are given. Each way of failing has set `error` by
        // the time `counted` is found empty.
        std::optional<uint32_t> counted;
        if (gnuHash.given) counted = GnuHashCount(r, gnuHash.v, error);
        else if (tag[DT_HASH].given) counted = HashCount(r, tag[DT_HASH].v, error);
        else *error = "the dynamic section has a DT_SYMTAB and no hash table to count its symbols by";
        if (!counted) return false;
        count = *counted;
        const std::optional<uint64_t> symbols = r.FileAt(tag[DT_SYMTAB].v, uint64_t{count} * kSymBytes);
        if (!symbols) {
            *error = "the dynamic section's DT_SYMTAB table (" + Hex(tag[DT_SYMTAB].v) + ", " + std::to_string(count) +
                     " symbols) lies outside the file's segments";
            return false;
        }
        // Done only after the table was found to fit in the file, so a forged count cannot ask for
        // more entries than the file has room for.
        out->symbols.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = *symbols + uint64_t{i} * kSymBytes;
            DynamicSymbol& s = out->symbols[i];
            // A symbol has its name's string offset at byte 0, its value at 4 and its 16-bit
            // section index at 14.
            s.value = r.Word(at + 4);
            uint16_t section;
            std::memcpy(&section, file.data() + at + 14, 2);
            s.defined = section != SHN_UNDEF;
            if (!name(r.Word(at), &s.name)) {
                *error = "symbol " + std::to_string(i) + "'s name lies outside the string table";
                return false;
            }
        }
    }
    // Gathers all the libraries not stood for, so that one refusal names them together.
    std::string unknown;
    for (const uint32_t index : needed) {
        std::string library;
        if (!name(index, &library)) {
            *error = "a DT_NEEDED library's name lies outside the string table";
            return false;
        }
        if (!StoodFor().contains(library)) unknown += (unknown.empty() ? "" : ", ") + PrintableName(library);
        out->needed.push_back(library);
    }
    if (!unknown.empty()) {
        *error = "needs libraries the handset does not have: " + unknown;
        return false;
    }

    // The relocation tables; DT_JMPREL's may lie inside DT_REL's.
    struct Table {
        const char* name;
        uint32_t at, bytes;
    };
    std::vector<Table> tables;
    // An absent DT_RELSZ leaves 0 bytes, a table with no entries.
    if (tag[DT_REL].given) tables.push_back({"DT_REL", tag[DT_REL].v, tag[DT_RELSZ].v});
    if (tag[DT_JMPREL].given) {
        const Table plt{"DT_JMPREL", tag[DT_JMPREL].v, tag[DT_PLTRELSZ].v};
        // A DT_JMPREL inside DT_REL is not added again, because a relocation that adds to the word
        // in place would be applied twice. With DT_REL at 0x400 for 32 bytes, 16 bytes at 0x410
        // lie inside and are skipped, 16 at 0x420 are apart and are added, and 16 at 0x418
        // straddle the end and are refused.
        const bool inside = !tables.empty() && plt.at >= tables[0].at &&
                            uint64_t{plt.at} + plt.bytes <= uint64_t{tables[0].at} + tables[0].bytes;
        const bool apart = tables.empty() || uint64_t{plt.at} >= uint64_t{tables[0].at} + tables[0].bytes ||
                           uint64_t{plt.at} + plt.bytes <= tables[0].at;
        if (!inside && !apart) {
            *error = "the dynamic section's DT_JMPREL table overlaps its DT_REL table";
            return false;
        }
        if (!inside) tables.push_back(plt);
    }
    for (const Table& t : tables) {
        const std::optional<uint64_t> at = r.FileAt(t.at, t.bytes);
        if (!at || t.bytes % kRelBytes != 0) {
            *error = std::string("the dynamic section's ") + t.name + " table (" + Hex(t.at) + ", " +
                     std::to_string(t.bytes) + " bytes) " +
                     (at ? "is not a whole number of relocations" : "lies outside the file's segments");
            return false;
        }
        for (uint64_t i = 0; i < t.bytes; i += kRelBytes) {
            const uint32_t offset = r.Word(*at + i), info = r.Word(*at + i + 4);
            // The low 8 bits of `info` are the type and the rest the symbol index: 0x516 is type
            // 22, a jump slot, for symbol 5.
            const DynamicRelocation rel{offset, ELF32_R_TYPE(info), ELF32_R_SYM(info)};
            if (rel.type != kRelRelative && rel.type != kRelAbs32 && rel.type != kRelGlobDat &&
                rel.type != kRelJumpSlot) {
                *error = "relocation type " + std::to_string(rel.type) + " is not one the handset applies";
                return false;
            }
            // The target is the word to patch, which may lie in zero-filled memory, so the image
            // is asked and not the file.
            if (!r.InImage(rel.offset)) {
                *error = "a relocation lies outside the module";
                return false;
            }
            // A relative relocation adds only the base and uses no symbol, so its index is not
            // checked.
            if (rel.type != kRelRelative && rel.symbol >= count) {
                *error = "a relocation names symbol " + std::to_string(rel.symbol) + " of a table of " +
                         std::to_string(count);
                return false;
            }
            out->relocations.push_back(rel);
        }
    }
    // The initialisers' and finalisers' arrays, read once relocated.
    for (const auto& [array, size, what] : {std::tuple{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "DT_INIT_ARRAY"},
                                            std::tuple{DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "DT_FINI_ARRAY"}}) {
        if (!tag[size].given || tag[size].v == 0) continue;
        // Only the place and size are checked here. The entries hold final addresses only after
        // relocation, so the loader reads them from the laid-out image.
        if (!r.InImage(tag[array].v, tag[size].v) || tag[size].v % 4 != 0) {
            *error = std::string("the dynamic section's ") + what + " table (" + Hex(tag[array].v) + ", " +
                     std::to_string(tag[size].v) + " bytes) lies outside the loaded segments";
            return false;
        }
    }
    // Tags not given come out as 0, which the loader takes as no function or an empty array. The
    // values are still relative to the base.
    out->init = tag[DT_INIT].v;
    out->fini = tag[DT_FINI].v;
    out->initArray = tag[DT_INIT_ARRAY].v;
    out->initArraySize = tag[DT_INIT_ARRAYSZ].v;
    out->finiArray = tag[DT_FINI_ARRAY].v;
    out->finiArraySize = tag[DT_FINI_ARRAYSZ].v;
    return true;
}

}  // namespace hsim::arm
