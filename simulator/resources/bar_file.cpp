/*
 * Reads and writes a container made of an 8-byte header, a table of 16-byte entries and then the
 * data blocks. ParseBar does the bounds checking; BarEntryData later slices the file by an entry
 * without checking again, so it needs the same bytes ParseBar accepted. FindBarEntry and
 * BarEntryData return views into the caller's memory, which has to outlive them. BuildBar works
 * the other way and refuses the duplicates and empty blocks that ParseBar would refuse. Both fill
 * their output only on success.
 */
#include "resources/bar_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "resources/byte_order.h"
#include "resources/format_error.h"

namespace hsim {

bool ParseBar(std::span<const uint8_t> file, std::vector<BarEntry>* entries, std::string* error) {
    if (file.size() < kBarHeaderSize)
        return Fail(error, "truncated header (%zu bytes, need %zu)", file.size(), kBarHeaderSize);
    if (std::memcmp(file.data(), kBarMagic, sizeof kBarMagic) != 0)
        return Fail(error, "not a resource file (bad magic)");
    const uint16_t version = ReadU16(file, 4);
    if (version != kBarVersion)
        return Fail(error, "unsupported version %u (expected %u)", version, kBarVersion);
    const uint16_t count = ReadU16(file, 6);
    const size_t tableEnd = kBarHeaderSize + size_t{count} * kBarEntrySize;
    // ReadU16 and ReadU32 check no bounds, so the loop below relies on this test. Three entries
    // end the table at 8 + 3 * 16 = 56, and a shorter file is refused.
    if (tableEnd > file.size())
        return Fail(error, "entry table of %u entries ends at %zu, past the end of the file (%zu bytes)",
                    count, tableEnd, file.size());

    std::vector<BarEntry> table;
    table.reserve(count);
    // One flag for each of the 65536 possible identifiers, so a duplicate is found without
    // searching the table.
    std::vector<bool> seen(size_t{std::numeric_limits<uint16_t>::max()} + 1);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kBarHeaderSize + i * kBarEntrySize;
        BarEntry entry;
        entry.id = ReadU16(file, at);
        const uint16_t reserved = ReadU16(file, at + 2);
        entry.type = ReadU32(file, at + 4);
        entry.offset = ReadU32(file, at + 8);
        entry.size = ReadU32(file, at + 12);
        if (reserved != 0)
            return Fail(error, "entry %zu (id %u): reserved field is %u, expected 0", i, entry.id, reserved);
        if (entry.size == 0) return Fail(error, "entry %zu (id %u): empty data", i, entry.id);
        if (entry.offset < tableEnd)
            return Fail(error, "entry %zu (id %u): data at %u overlaps the header or entry table (ends at %zu)",
                        i, entry.id, entry.offset, tableEnd);
        // The size is compared with what is left after the offset, since offset + size could wrap
        // in 32 bits. In a 100-byte file, 50 bytes at offset 60 fail because only 40 are left; the
        // first test keeps the subtraction from wrapping.
        if (entry.offset > file.size() || entry.size > file.size() - entry.offset)
            return Fail(error, "entry %zu (id %u): data at %u of %u bytes runs past the end of the file (%zu bytes)",
                        i, entry.id, entry.offset, entry.size, file.size());
        // A duplicate would make the image shown depend on which copy a
        // reader happens to take; refuse the whole file instead.
        if (seen[entry.id]) return Fail(error, "entry %zu: identifier %u appears twice", i, entry.id);
        seen[entry.id] = true;
        table.push_back(entry);
    }
    *entries = std::move(table);
    return true;
}

const BarEntry* FindBarEntry(std::span<const BarEntry> entries, uint16_t id) {
    const auto it = std::find_if(entries.begin(), entries.end(), [id](const BarEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

std::span<const uint8_t> BarEntryData(std::span<const uint8_t> file, const BarEntry& entry) {
    return file.subspan(entry.offset, entry.size);
}

bool BuildBar(std::span<const BarInput> inputs, std::vector<uint8_t>* out, std::string* error) {
    if (inputs.size() > std::numeric_limits<uint16_t>::max())
        return Fail(error, "%zu entries, at most %u fit", inputs.size(), std::numeric_limits<uint16_t>::max());
    std::vector<bool> seen(size_t{std::numeric_limits<uint16_t>::max()} + 1);
    for (const BarInput& input : inputs) {
        if (input.data.empty()) return Fail(error, "identifier %u: empty data", input.id);
        if (seen[input.id]) return Fail(error, "identifier %u appears twice", input.id);
        seen[input.id] = true;
    }

    const auto align = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
    // Offsets are settled before a byte is written, because the table holding them comes before
    // the data. Blocks of 5 and 4 bytes put the table's end at 8 + 2 * 16 = 40, so they start at
    // 40 and 48 and the file ends at 52.
    uint64_t end = kBarHeaderSize + inputs.size() * kBarEntrySize;
    std::vector<uint64_t> offsets;
    for (const BarInput& input : inputs) {
        end = align(end);
        offsets.push_back(end);
        end += input.data.size();
    }
    // The total is summed in 64 bits so that this test sees its true value; once it passes, the
    // offsets and sizes fit the 32-bit casts below.
    if (end > std::numeric_limits<uint32_t>::max())
        return Fail(error, "resource file of %llu bytes does not fit 32-bit offsets",
                    static_cast<unsigned long long>(end));

    std::vector<uint8_t> bar;
    bar.reserve(static_cast<size_t>(end));
    bar.insert(bar.end(), std::begin(kBarMagic), std::end(kBarMagic));
    PutU16(bar, kBarVersion);
    PutU16(bar, static_cast<uint16_t>(inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        PutU16(bar, inputs[i].id);
        PutU16(bar, 0);
        PutU32(bar, inputs[i].type);
        PutU32(bar, static_cast<uint32_t>(offsets[i]));
        PutU32(bar, static_cast<uint32_t>(inputs[i].data.size()));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Zero-fills up to the block's aligned start, three bytes from 45 to 48 in the example
        // above. Offsets never lie before the bytes already written, so this cuts nothing off.
        bar.resize(static_cast<size_t>(offsets[i]), 0);
        bar.insert(bar.end(), inputs[i].data.begin(), inputs[i].data.end());
    }
    *out = std::move(bar);
    return true;
}

}  // namespace hsim
