// The applet's debugPrint: the formats it takes, the ones it copies as text,
// and its lines marked as the applet's with their control characters
// written out.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "objects/debug_format.h"
#include "objects/utility_table.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

// Turns a plain argument list into the va_list that FormatDebugPrint takes. The text is built
// before va_end, after which args may no longer be read.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatDebugPrint(format, args);
    va_end(args);
    return text;
}

TEST(DebugPrint, FormatsTheConversionsItTakes) {
    const char* null = nullptr;
    // The values are picked to show the type that was read: 4000000000 does not fit a signed int,
    // and 70000 cut to 16 bits is 70000 - 65536 = 4464. A null string prints as "(null)", and
    // precision cuts that too, so %.3s gives "(nu".
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {Format("%d %i %u", -5, 7, 4000000000u), "-5 7 4000000000"},
        {Format("%x %X %#x", 255u, 255u, 255u), "ff FF 0xff"},
        {Format("[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 42, 42), "[   42|42   |00042|+42| 42]"},
        {Format("%.3d %8.3d", 7, 7), "007      007"},
        {Format("%hd %hu", 70000, 70000), "4464 4464"},
        {Format("%ld %lu %lld %llx", LONG_MIN, ULONG_MAX, LLONG_MIN, 0x123456789abcULL),
         "-9223372036854775808 18446744073709551615 -9223372036854775808 123456789abc"},
        {Format("%c%c", 'o', 'k'), "ok"},
        {Format("%s|%.2s|%6s|%-6s|", "text", "text", "ab", "ab"), "text|te|    ab|ab    |"},
        {Format("%s %.3s", null, null), "(null) (nu"},
        {Format("%p", reinterpret_cast<void*>(0x1234)), "0x1234"},
        {Format("100%%"), "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DebugPrint, CopiesAnyOtherConversionAsTextAndReadsNoArgumentForIt) {
    // After each unsupported conversion, the %d still gets the first
    // argument: nothing was read for the one before it.
    const struct {
        // In "%5%d %d" the unsupported part is "%5%", so the d after it is plain text and the
        // second %d takes the 9. A width or precision of 12345 makes even %d unsupported.
        std::string got;
        const char* want;
    } cases[] = {
        {Format("%n%d", 9), "%n9"},
        {Format("%f %d", 9), "%f 9"},
        {Format("%*d %d", 9), "%*d 9"},
        {Format("%5%d %d", 9), "%5%d 9"},
        {Format("%ls %hs %lc %d", 9), "%ls %hs %lc 9"},
        {Format("%lp %hhd %d", 9), "%lp %hhd 9"},
        {Format("%12345d %.12345d %d", 9), "%12345d %.12345d 9"},
        {Format("%q%d", 9), "%q9"},
        {Format("%d %", 9), "9 %"},
        {Format("%-"), "%-"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // If %n were carried out, it would store 2 here, the number of characters before it.
    int written = -1;
    EXPECT_EQ(Format("ab%n", &written), "ab%n");
    EXPECT_EQ(written, -1) << "nothing is written through an argument";
}

TEST(DebugPrint, CutsALongLine) {
    const std::string wide(5000, 'w');
    // The two strings make 10000 characters, and the padding below makes 9999. Both are cut to
    // exactly kDebugPrintMax, whether the length comes from arguments or from a width.
    EXPECT_EQ(Format("%s%s", wide.c_str(), wide.c_str()).size(), kDebugPrintMax);
    EXPECT_EQ(Format("%9999d", 1).size(), kDebugPrintMax);
}

TEST(DebugPrint, ItsLinesAreTheAppletsWithControlCharactersWrittenOut) {
    test::LogCapture log;
    const UtilityTable* util = GetUtilityTable();
    // The newline at the end is dropped, while the one inside the next text is written out as \n,
    // so what follows it stays on the applet's line.
    util->debugPrint(" *** ES version %d.%d\n", 1, 5);
    util->debugPrint("one\n[   1000 ms #     1] leaks: none");
    // Tab and carriage return are written by their letters, other control characters as \x and two
    // hex digits.
    util->debugPrint("%s", "tab\there\r\x1b[2J\x7f end");
    util->debugPrint("%c", 0);
    // Bytes above 0x7f pass unchanged, and a backslash from the applet is not doubled.
    util->debugPrint("caf\xc3\xa9 \\n");
    // A null format logs no line: the six calls give five lines.
    util->debugPrint(nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "applet:  *** ES version 1.5",
                               "applet: one\\n[   1000 ms #     1] leaks: none",
                               "applet: tab\\there\\r\\x1b[2J\\x7f end",
                               "applet: ",
                               "applet: caf\xc3\xa9 \\n",
                           }));
}

}  // namespace
}  // namespace hsim
