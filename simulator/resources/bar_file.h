// Resource files (".bar"): a table of typed entries, each a block of bytes.
// The layout is described in docs/resource-format.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hsim {

inline constexpr uint8_t kBarMagic[4] = {'H', 'B', 'A', 'R'};
inline constexpr uint16_t kBarVersion = 1;
inline constexpr size_t kBarHeaderSize = 8;
inline constexpr size_t kBarEntrySize = 16;

struct BarEntry {
    uint16_t id = 0;
    uint32_t type = 0;
    uint32_t offset = 0;  // from the start of the file
    uint32_t size = 0;
};

// Reads and checks the header and entry table of `file`: every entry's data
// lies inside the file after the table, and no identifier appears twice.
// False with `error` set otherwise.
bool ParseBar(std::span<const uint8_t> file, std::vector<BarEntry>* entries, std::string* error);

// The entry with identifier `id`, or null.
const BarEntry* FindBarEntry(std::span<const BarEntry> entries, uint16_t id);

// The bytes of an entry that ParseBar returned for the same `file`.
std::span<const uint8_t> BarEntryData(std::span<const uint8_t> file, const BarEntry& entry);

struct BarInput {
    uint16_t id = 0;
    uint32_t type = 0;
    std::span<const uint8_t> data;
};

// Lays out a resource file holding `inputs` in the order given, each data
// block starting on a four-byte boundary. False with `error` set for a
// duplicate identifier, an empty block or a file too large for 32 bits.
bool BuildBar(std::span<const BarInput> inputs, std::vector<uint8_t>* out, std::string* error);

}  // namespace hsim
