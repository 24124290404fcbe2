// A native module's file, as the check before dlopen reads it: the check
// reads nothing outside the bytes, says what is wrong in one line, and a
// file it passes holds together: its loadable segments in order, apart and
// within the file, and the same file cut inside them refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "loaders/native_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    std::vector<hsim::NativeSegment> segments;
    const std::string wrong = hsim::CheckNativeModule(bytes, &segments);
    if (!wrong.empty()) {
        FUZZ_CHECK(wrong.find('\n') == std::string::npos);
        FUZZ_CHECK(segments.empty());
        return 0;
    }
    FUZZ_CHECK(!segments.empty());
    uint64_t fileEnd = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        FUZZ_CHECK(segments[i].offset + segments[i].filesz <= size && segments[i].filesz <= segments[i].memsz);
        FUZZ_CHECK(i == 0 || segments[i].vaddr >= segments[i - 1].vaddr + segments[i - 1].memsz);
        fileEnd = std::max(fileEnd, segments[i].offset + segments[i].filesz);
    }
    // Cut one byte inside its segments, it is refused.
    if (fileEnd > 0) FUZZ_CHECK(!hsim::CheckNativeModule(bytes.first(fileEnd - 1)).empty());
    return 0;
}
