// The handset's wide printf. Input: one byte for the buffer size (signed, so
// sizes of zero and below come up), two bytes choosing which of the sixteen
// arguments are null, then the format as little-endian UTF-16 units.
//
// Every argument is a pointer to a terminated wide string (or null), so any
// conversion reads something valid: %s a string, %d %u %x %c the pointer's
// low bits, as a handset's 32-bit varargs would hand them over. A format with
// more '%' than arguments is left out: running past the arguments is the
// caller's fault, as with printf.
//
// Checked: nothing is written outside the buffer, the terminator is always
// there, and a short buffer holds the start of what a long one holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "objects/wide_format.h"

namespace {

constexpr int kArgs = 16;

const uint16_t kEmpty[] = {0};
const uint16_t kShort[] = {'a', 0};
const uint16_t kWord[] = {'h', 'e', 'l', 'l', 'o', 0};
const uint16_t kWide[] = {0x263A, 0xD83D, 0xDE00, '%', 'd', 0};

int32_t Format(uint16_t* buffer, int32_t size, const uint16_t* format, const uint16_t* const* a) {
    return hsim::WideFormat(buffer, size, format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                            a[10], a[11], a[12], a[13], a[14], a[15]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t bufferSize = static_cast<int8_t>(data[0]);
    const unsigned nulls = data[1] | data[2] << 8;
    std::vector<uint16_t> format;
    for (size_t i = 3; i + 1 < size; i += 2) format.push_back(static_cast<uint16_t>(data[i] | data[i + 1] << 8));
    if (std::count(format.begin(), format.end(), uint16_t('%')) > kArgs) return 0;
    format.push_back(0);

    static const uint16_t* const kStrings[] = {kEmpty, kShort, kWord, kWide};
    const uint16_t* args[kArgs];
    for (int i = 0; i < kArgs; ++i) args[i] = (nulls >> i & 1) ? nullptr : kStrings[i % 4];

    // A long buffer first; what does not fit even there is cut like any
    // other output, which the short buffer's check below allows for.
    std::vector<uint16_t> whole(4096);
    const int32_t wholeLength = Format(whole.data(), static_cast<int32_t>(whole.size()), format.data(), args);
    FUZZ_CHECK(wholeLength >= 0 && wholeLength < static_cast<int32_t>(whole.size()));
    FUZZ_CHECK(whole[wholeLength] == 0);

    if (bufferSize <= 0) {
        uint16_t untouched[2] = {0xAAAA, 0xAAAA};
        FUZZ_CHECK(Format(untouched, bufferSize, format.data(), args) == 0);
        FUZZ_CHECK(untouched[0] == 0xAAAA && untouched[1] == 0xAAAA);
        return 0;
    }
    // Exactly the size asked for, so a write past it is caught.
    std::vector<uint16_t> buffer(bufferSize);
    const int32_t length = Format(buffer.data(), bufferSize, format.data(), args);
    FUZZ_CHECK(length == std::min(wholeLength, bufferSize - 1));
    FUZZ_CHECK(buffer[length] == 0);
    FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + length, whole.begin()));
    return 0;
}
