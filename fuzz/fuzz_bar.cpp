// A whole resource file: the table is checked before any entry is used, each
// entry's bytes lie inside the file, and each bitmap entry decodes or is
// refused with a reason. A file that parses is rebuilt from its entries and
// must parse to the same table contents.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::vector<hsim::BarEntry> entries;
    std::string error;
    if (!hsim::ParseBar(file, &entries, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<hsim::BarInput> inputs;
    bool rebuildable = true;
    for (const hsim::BarEntry& entry : entries) {
        FUZZ_CHECK(entry.offset <= size && entry.size <= size - entry.offset);
        FUZZ_CHECK(hsim::FindBarEntry(entries, entry.id) == &entry);
        const auto bytes = hsim::BarEntryData(file, entry);
        FUZZ_CHECK(bytes.data() == data + entry.offset && bytes.size() == entry.size);
        if (entry.type == PF_RESTYPE_BITMAP) {
            hsim::RgbImage image;
            if (!hsim::DecodeBmp(bytes, &image, &error)) FUZZ_CHECK(!error.empty());
        }
        rebuildable = rebuildable && !bytes.empty();
        inputs.push_back({entry.id, entry.type, bytes});
    }
    if (!rebuildable) return 0;

    std::vector<uint8_t> rebuilt;
    FUZZ_CHECK(hsim::BuildBar(inputs, &rebuilt, &error));
    std::vector<hsim::BarEntry> again;
    FUZZ_CHECK(hsim::ParseBar(rebuilt, &again, &error));
    FUZZ_CHECK(again.size() == entries.size());
    for (size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i].id == entries[i].id && again[i].type == entries[i].type);
        const auto was = hsim::BarEntryData(file, entries[i]);
        const auto now = hsim::BarEntryData(rebuilt, again[i]);
        FUZZ_CHECK(std::vector<uint8_t>(was.begin(), was.end()) == std::vector<uint8_t>(now.begin(), now.end()));
    }
    return 0;
}
