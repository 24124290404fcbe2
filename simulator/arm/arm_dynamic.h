// The dynamic section of a 32-bit ARM shared object, read from the file's
// own bytes and checked against the file and the image before anything of
// it is applied: each table it names lies within the file's part of one
// loadable segment, its entries have the sizes of the handset's, every
// symbol's name lies in the string table, every relocation names a symbol
// of the table, lies inside a loaded segment and is of a type the handset
// applies, and the only libraries it needs are those the handset's runtime
// stands for. Reading it takes no library: the fuzz target calls it on any
// bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hsim::arm {

// A loadable segment, as its program header gives it.
struct LoadSegment {
    uint64_t offset = 0, fileBytes = 0;  // in the file
    uint64_t address = 0, memoryBytes = 0;  // in the image, from its base
};

struct DynamicSymbol {
    uint32_t value = 0;
    bool defined = false;  // not SHN_UNDEF
    std::string name;
};

struct DynamicRelocation {
    uint32_t offset = 0;  // in the image: a whole word inside a loaded segment
    uint32_t type = 0;    // one the handset applies
    uint32_t symbol = 0;  // an index into `symbols`
};

struct DynamicSection {
    std::vector<DynamicRelocation> relocations;  // DT_REL's, then DT_JMPREL's
    std::vector<DynamicSymbol> symbols;          // DT_SYMTAB's, by index
    std::vector<std::string> needed;             // DT_NEEDED, in order
    uint32_t init = 0, fini = 0;
    uint32_t initArray = 0, initArraySize = 0, finiArray = 0, finiArraySize = 0;
};

// The relocation types the handset applies.
inline constexpr uint32_t kRelAbs32 = 2;
inline constexpr uint32_t kRelGlobDat = 21;
inline constexpr uint32_t kRelJumpSlot = 22;
inline constexpr uint32_t kRelRelative = 23;

// A name from the file as a refusal's line gives it: a byte that is not
// printable ASCII as \xNN, so the line stays one line.
std::string PrintableName(const std::string& name);

// `dynamic`: the PT_DYNAMIC program header. False with `error` set to one
// line when anything of it does not hold.
bool ReadDynamicSection(std::span<const char> file, std::span<const LoadSegment> loads, const LoadSegment& dynamic,
                        DynamicSection* out, std::string* error);

}  // namespace hsim::arm
