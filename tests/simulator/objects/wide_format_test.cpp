/*
 * Checks WideFormat, a printf-like formatter that writes 16-bit units into a caller's buffer of
 * limited size. Most tests go through Format, which widens an ASCII format string, puts guard
 * units around the buffer and checks bounds and terminator on each call, so the tables need only
 * compare text. The tests for an empty size, a null buffer and non-ASCII text call WideFormat
 * directly, because Format needs a size of at least 1 and an ASCII format.
 */
#include "objects/wide_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsim {
namespace {

// Widens char by char, which holds for ASCII only: a char above 0x7F may be negative and would
// sign-extend into another unit.
std::u16string U(const char* ascii) {
    std::u16string s;
    for (const char* p = ascii; *p; ++p) s.push_back(static_cast<char16_t>(*p));
    return s;
}

// The pointer borrows the string's storage, so the string must outlive the call; hence the named
// strings f and name.
const uint16_t* W(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Formats into a buffer of `size` units guarded on both sides, checks the
// guards and the terminator, and returns the text.
struct Result {
    std::u16string text;
    int32_t returned;
};

template <typename... Args>
Result Format(int32_t size, const char* format, Args... args) {
    constexpr uint16_t kGuard = 0xBEEF;
    // For size 6 the vector holds 8 units: WideFormat gets indices 1 to 6, and 0 and 7 must keep
    // the guard.
    std::vector<uint16_t> buffer(static_cast<size_t>(size) + 2, kGuard);
    const std::u16string f = U(format);
    const int32_t n = WideFormat(buffer.data() + 1, size, W(f), args...);
    EXPECT_EQ(buffer.front(), kGuard) << "wrote before the buffer";
    EXPECT_EQ(buffer.back(), kGuard) << "wrote past size";
    EXPECT_GE(n, 0);
    EXPECT_LT(n, size);
    // The text starts at index 1, behind the front guard, so the terminator of n units sits at n +
    // 1.
    EXPECT_EQ(buffer[static_cast<size_t>(n) + 1], 0) << "no terminator after the units written";
    return {std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 1), static_cast<size_t>(n)), n};
}

TEST(WideFormat, Conversions) {
    const std::u16string name = U("craft");
    struct Case {
        Result got;
        const char* expected;
    } cases[] = {
        {Format(32, "Treasure: %d", 7), "Treasure: 7"},
        {Format(32, "%d", -42), "-42"},
        {Format(32, "%d", INT32_MIN), "-2147483648"},
        {Format(32, "%u", 4000000000u), "4000000000"},
        {Format(32, "%x", 0xBEEFu), "beef"},
        {Format(32, "%c%c", 'o', 'k'), "ok"},
        {Format(32, "<%s>", W(name)), "<craft>"},
        {Format(32, "<%s>", static_cast<const uint16_t*>(nullptr)), "<(null)>"},
        {Format(32, "100%%"), "100%"},
        {Format(32, "%5d|", 42), "   42|"},
        {Format(32, "%05d|", 42), "00042|"},
        {Format(32, "%05d|", -42), "-0042|"},
        {Format(32, "%-5d|", 42), "42   |"},
        {Format(32, "%08x", 0xABCu), "00000abc"},
        {Format(32, "%7s|", W(name)), "  craft|"},
        {Format(32, "%2d", 12345), "12345"},  // width is a minimum
        {Format(32, "%q %d", 1), "%q 1"},      // unknown conversions are copied
        {Format(32, "cut %"), "cut %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.text, U(c.expected)) << c.expected;
}

TEST(WideFormat, TruncatesAtSizeAndCountsWhatItWrote) {
    // The terminator counts against size: the 13 units of "Treasure: 123" need 14, so size 13
    // loses the 3.
    struct Case {
        int32_t size;
        const char* expected;
    } cases[] = {
        {32, "Treasure: 123"}, {14, "Treasure: 123"}, {13, "Treasure: 12"},
        {11, "Treasure: "},    {2, "T"},              {1, ""},
    };
    for (const auto& c : cases) {
        const Result r = Format(c.size, "Treasure: %d", 123);
        EXPECT_EQ(r.text, U(c.expected)) << "size " << c.size;
        EXPECT_EQ(r.returned, static_cast<int32_t>(std::char_traits<char>::length(c.expected)));
    }
}

TEST(WideFormat, PaddingIsCutAtSizeToo) {
    EXPECT_EQ(Format(4, "%08d", 5).text, U("000"));
    EXPECT_EQ(Format(4, "%-8d|", 5).text, U("5  "));
}

// A width too large for any buffer neither overflows nor spends time
// padding what cannot be written.
TEST(WideFormat, HugeWidthsAreCutAtSizeWithoutOverflow) {
    EXPECT_EQ(Format(6, "%999999999d", 7).text, U("     "));
    EXPECT_EQ(Format(6, "%099999999999999999999d", 7).text, U("00000"));
    EXPECT_EQ(Format(6, "%-99999999999d|", 7).text, U("7    "));
    // An unknown conversion is copied with its width, so these seven units are the format's own
    // text, not padding.
    EXPECT_EQ(Format(8, "%99999999999q", 7).text, U("%999999"));
}

TEST(WideFormat, SizeZeroOrNullBufferWritesNothing) {
    uint16_t unit = 0xBEEF;
    const std::u16string f = U("x");
    EXPECT_EQ(WideFormat(&unit, 0, W(f)), 0);
    EXPECT_EQ(WideFormat(&unit, -5, W(f)), 0);
    // Without room, not even a terminator may be written.
    EXPECT_EQ(unit, 0xBEEF);
    EXPECT_EQ(WideFormat(nullptr, 10, W(f)), 0);
}

TEST(WideFormat, NonAsciiUnitsPassThrough) {
    const std::u16string format = u"\u00e9t\u00e9 %s \u2603";
    const std::u16string arg = u"\u4e16";
    uint16_t buffer[16];
    const int32_t n = WideFormat(buffer, 16, W(format), W(arg));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), static_cast<size_t>(n)), u"\u00e9t\u00e9 \u4e16 \u2603");
}

}  // namespace
}  // namespace hsim
