// An ARM module file, laid out as the ARM loader lays it out: its program
// headers and dynamic section (the relocation, symbol, string and hash
// tables it names) are read from any bytes without reading outside them,
// every import resolves, and a module it accepts lies within its image,
// laid out the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arm/arm_elf.h"
#include "fuzz_check.h"

namespace {

constexpr uint32_t kBase = 0x10000;

std::unique_ptr<hsim::arm::ElfImage> Load(const std::vector<char>& bytes, std::string* error) {
    // Every import has an address, so all of the relocations are applied.
    const hsim::arm::ElfImage::Resolver any = [](const std::string& name) -> std::optional<uint32_t> {
        return 0x1000 + static_cast<uint32_t>(name.size()) * 4;
    };
    return hsim::arm::ElfImage::Load(bytes, kBase, any, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    std::string error;
    const std::unique_ptr<hsim::arm::ElfImage> image = Load(bytes, &error);
    if (!image) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(image->Host() != nullptr && image->Base() == kBase);
    for (const auto& r : image->Loaded()) FUZZ_CHECK(r.begin <= r.end && r.end <= image->Size());
    for (const auto& w : image->Writable()) {
        bool inside = false;
        for (const auto& r : image->Loaded()) inside |= w.begin >= r.begin && w.end <= r.end;
        FUZZ_CHECK(inside);
    }
    const std::unique_ptr<hsim::arm::ElfImage> again = Load(bytes, &error);
    FUZZ_CHECK(again && again->Size() == image->Size());
    FUZZ_CHECK(std::memcmp(again->Host(), image->Host(), image->Size()) == 0);
    FUZZ_CHECK(again->Initialisers() == image->Initialisers() && again->Finalisers() == image->Finalisers());
    return 0;
}
