// The resource file and BMP readers and writers over bytes in memory.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "support/resource_fixtures.h"

namespace {

using restest::Bar;
using restest::Bmp;
using restest::Pattern;
using restest::PutU16At;
using restest::PutU32At;

// A 2 x 2 BMP as any standard writer lays it out: blue-green-red, bottom
// row first, 6-byte rows padded to 8. Its pixels are Pattern(2, 2).
const std::vector<uint8_t> kBmp2x2 = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // file header
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,    // size, w, h, planes, depth, none
    16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    67, 66, 65, 71, 70, 69, 0, 0,                                    // bottom row
    3, 2, 1, 7, 6, 5, 0, 0,                                          // top row
};

// The comparison covers all 70 bytes, 54 of headers and two rows of 8, so a changed header field
// or padding byte fails too.
TEST(Bmp, EncodesTheStandardLayout) { EXPECT_EQ(Bmp(Pattern(2, 2)), kBmp2x2); }

TEST(Bmp, DecodesToTopDownRgb) {
    hsim::RgbImage image;
    std::string error;
    ASSERT_TRUE(hsim::DecodeBmp(kBmp2x2, &image, &error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    // The stored bytes 3, 2, 1 of the top row come back as 1, 2, 3, ahead of the bottom row that
    // precedes them in the file, and the two padding bytes of each row are gone.
    EXPECT_EQ(image.rgb, (std::vector<uint8_t>{1, 2, 3, 5, 6, 7, 65, 66, 67, 69, 70, 71}));
}

TEST(Bmp, RoundTripsEveryAcceptedShape) {
    // Widths 1 and 2 need padding (3 bytes to 4, 6 to 8) while 8 and more do not, and 4096 is the
    // largest side accepted, tried in both directions.
    for (auto [w, h] : {std::pair{1, 1}, {2, 8}, {8, 2}, {64, 256}, {4096, 1}, {1, 4096}}) {
        const hsim::RgbImage original = Pattern(w, h);
        hsim::RgbImage decoded;
        std::string error;
        ASSERT_TRUE(hsim::DecodeBmp(Bmp(original), &decoded, &error)) << w << "x" << h << ": " << error;
        EXPECT_EQ(decoded.width, w);
        EXPECT_EQ(decoded.height, h);
        EXPECT_EQ(decoded.rgb, original.rgb) << w << "x" << h;
    }
}

TEST(Bmp, AcceptsTopDownRows) {
    // Negative height, rows stored top first.
    std::vector<uint8_t> bmp(kBmp2x2.begin(), kBmp2x2.begin() + 54);
    // Offset 22 is the height. As a signed number -2 means two rows stored top first, so the rows
    // appended below are in the opposite order to kBmp2x2 and must decode to the same picture.
    PutU32At(bmp, 22, static_cast<uint32_t>(-2));
    bmp.insert(bmp.end(), {3, 2, 1, 7, 6, 5, 0, 0, 67, 66, 65, 71, 70, 69, 0, 0});
    hsim::RgbImage image;
    std::string error;
    ASSERT_TRUE(hsim::DecodeBmp(bmp, &image, &error)) << error;
    EXPECT_EQ(image.rgb, Pattern(2, 2).rgb);
}

TEST(Bmp, AcceptsALongerInfoHeader) {
    // A version-5 header (124 bytes) in front of the same pixels.
    std::vector<uint8_t> bmp(kBmp2x2.begin(), kBmp2x2.begin() + 54);
    // The first 40 bytes of the info header keep their meaning and the added ones are zero, so the
    // pixels move from 54 to 138.
    bmp.resize(14 + 124, 0);
    bmp.insert(bmp.end(), kBmp2x2.begin() + 54, kBmp2x2.end());
    // Both fields have to change together: offset 10 says where the pixels start and offset 14 how
    // long the info header is. The file size at offset 2 still says 70, and the reader is expected
    // to accept that.
    PutU32At(bmp, 10, 14 + 124);
    PutU32At(bmp, 14, 124);
    hsim::RgbImage image;
    std::string error;
    ASSERT_TRUE(hsim::DecodeBmp(bmp, &image, &error)) << error;
    EXPECT_EQ(image.rgb, Pattern(2, 2).rgb);
}

// A good file spoilt one way, and the part of the error text that says so.
struct Spoil {
    // Becomes part of the test's name, so it must be unique within its suite and made of letters,
    // digits and underscores.
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    // Looked for anywhere in the error, so the rest of the wording can change without breaking the
    // case.
    const char* reason;
};

// googletest finds this by argument-dependent lookup and prints the case by name in failures
// instead of dumping its bytes.
void PrintTo(const Spoil& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const testing::TestParamInfo<Spoil>& test) { return test.param.name; }

// The error a reader gives for `bytes`; a reader that accepts them fails the test.
template <typename Out>
std::string ErrorOf(bool (*read)(std::span<const uint8_t>, Out*, std::string*), std::span<const uint8_t> bytes,
                    Out* out) {
    std::string error;
    EXPECT_FALSE(read(bytes, out, &error)) << "accepted";
    return error;
}

class BmpRefuses : public testing::TestWithParam<Spoil> {};

TEST_P(BmpRefuses, WithAReason) {
    // Four pixels make a row of 12 bytes, which needs no padding, so the good file has 54 + 48 =
    // 102 bytes.
    std::vector<uint8_t> bmp = Bmp(Pattern(4, 4));
    GetParam().spoil(bmp);
    hsim::RgbImage image;
    const std::string error = ErrorOf(hsim::DecodeBmp, bmp, &image);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // A default image has width 0, so a reader that filled in the size before finding the fault
    // would be caught here.
    EXPECT_EQ(image.width, 0) << "output left untouched";
}

// Returns the edit to be made later, when the test runs. It therefore captures offset and value by
// copy; references would point to arguments long gone.
const auto set32 = [](size_t at, uint32_t value) {
    return [=](std::vector<uint8_t>& b) { PutU32At(b, at, value); };
};
// The two-byte form is needed for fields that share a word: planes sits at 26 and depth at 28, so
// a four-byte write to one would change the other as well.
const auto set16 = [](size_t at, uint16_t value) {
    return [=](std::vector<uint8_t>& b) { PutU16At(b, at, value); };
};

// The offsets are 10 for the pixel start, 14 info header size, 18 width, 22 height, 26 planes, 28
// depth and 30 compression. Each value should trip one check only: 8192 is a power of two, so just
// the limit refuses it. INT32_MIN has no positive counterpart in 32 bits, and 0xFFFFFFF0 plus the
// 48 bytes of pixels would wrap round to 32, so neither may be worked out in 32-bit arithmetic.
// Height 8 asks for 8 * 12 = 96 bytes where 48 are present.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BmpRefuses,
    testing::Values(
        Spoil{"Empty", [](auto& b) { b.clear(); }, "too short"},
        Spoil{"HeadersCut", [](auto& b) { b.resize(53); }, "too short"},
        Spoil{"NoSignature", [](auto& b) { b[0] = 'P'; }, "not a BMP"},
        Spoil{"CoreHeader", set32(14, 12), "info header of 12 bytes"},
        Spoil{"InfoHeaderPastEnd", set32(14, 0x7FFFFFF0), "runs past the end"},
        Spoil{"ZeroPlanes", set16(26, 0), "planes"},
        Spoil{"Depth32", set16(28, 32), "depth is 32 bits"},
        Spoil{"Depth8", set16(28, 8), "depth is 8 bits"},
        Spoil{"RunLength", set32(30, 1), "compressed (method 1)"},
        Spoil{"BitFields", set32(30, 3), "compressed (method 3)"},
        Spoil{"ZeroWidth", set32(18, 0), "empty"},
        Spoil{"NegativeWidth", set32(18, static_cast<uint32_t>(-4)), "empty"},
        Spoil{"ZeroHeight", set32(22, 0), "empty"},
        Spoil{"HugeWidth", set32(18, 8192), "exceeds 4096"},
        Spoil{"HugeHeight", set32(22, 0x40000000), "exceeds 4096"},
        Spoil{"HugeTopDown", set32(22, static_cast<uint32_t>(INT32_MIN)), "exceeds 4096"},
        Spoil{"WidthNotPowerOfTwo", set32(18, 3), "not a power of two"},
        Spoil{"HeightNotPowerOfTwo", set32(22, 6), "not a power of two"},
        Spoil{"PixelsInHeaders", set32(10, 20), "overlaps its headers"},
        Spoil{"PixelsPastEnd", set32(10, 0xFFFFFFF0), "pixel data needs"},
        Spoil{"LastPaddingCut", [](auto& b) { b.pop_back(); }, "pixel data needs 48 bytes"},
        Spoil{"TallerThanData", set32(22, 8), "pixel data needs 96 bytes"}),
    CaseName);

TEST(Bmp, EncodeRefusesPixelsThatDoNotMatchTheSize) {
    hsim::RgbImage image = Pattern(2, 2);
    // A 2 x 2 picture needs 2 * 2 * 3 = 12 bytes and now has 11.
    image.rgb.pop_back();
    std::vector<uint8_t> bmp;
    std::string error;
    EXPECT_FALSE(hsim::EncodeBmp(image, &bmp, &error));
    EXPECT_NE(error.find("expected 12"), std::string::npos) << error;
}

// A resource file as barpack writes it, entry by entry: header, two table
// entries, then the data on four-byte boundaries.
TEST(Bar, BuildsTheDocumentedLayout) {
    // The header takes 8 bytes and each entry 16, so the data starts at 8 + 2 * 16 = 40. Three
    // bytes end at 43 and the next entry's data moves up to 44. The first entry names no type and
    // gets the default one.
    const std::vector<uint8_t> bar = Bar({{7, {0xAA, 0xBB, 0xCC}}, {0x1389, {0xDD}, 0x12345678}});
    const std::vector<uint8_t> expected = {
        'H', 'B', 'A', 'R', 1, 0, 2, 0,                                  // magic, version, count
        7, 0, 0, 0, 0x21, 0x10, 0x00, 0x01, 40, 0, 0, 0, 3, 0, 0, 0,     // id 7 at 40, 3 bytes
        0x89, 0x13, 0, 0, 0x78, 0x56, 0x34, 0x12, 44, 0, 0, 0, 1, 0, 0, 0,  // id 5001 at 44
        0xAA, 0xBB, 0xCC, 0,                                             // padded to four
        0xDD,
    };
    // The last data is not padded: the file ends right after 0xDD, at 45 bytes.
    EXPECT_EQ(bar, expected);
}

TEST(Bar, ParsesWhatItBuilds) {
    const std::vector<uint8_t> small = Bmp(Pattern(2, 2)), large = Bmp(Pattern(4, 8));
    // The large bitmap has 54 + 96 = 150 bytes and ends at 190, not a multiple of four, so the
    // alignment check on the second entry means something: its data has to start at 192.
    std::vector<uint8_t> bar = Bar({{5001, large}, {9, small, 0x42}});
    bar.insert(bar.end(), {1, 2, 3});  // trailing bytes are ignored
    std::vector<hsim::BarEntry> entries;
    std::string error;
    ASSERT_TRUE(hsim::ParseBar(bar, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    // Entries come back in the order of the table, not sorted by identifier: 5001 stays ahead of
    // 9.
    EXPECT_EQ(entries[0].id, 5001);
    EXPECT_EQ(entries[0].type, PF_RESTYPE_BITMAP);
    EXPECT_EQ(entries[1].type, 0x42u);
    EXPECT_EQ(entries[1].offset % 4, 0u);
    const hsim::BarEntry* found = hsim::FindBarEntry(entries, 9);
    ASSERT_NE(found, nullptr);
    // An entry holds only an offset and a size, so its data has to be taken from the same bytes
    // that were parsed.
    const auto data = hsim::BarEntryData(bar, *found);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), small);
    EXPECT_EQ(hsim::FindBarEntry(entries, 10), nullptr);
}

TEST(Bar, AnEmptyTableIsValid) {
    // Starts with a stale entry, so the test also shows that a successful parse replaces the old
    // content instead of adding to it.
    std::vector<hsim::BarEntry> entries{{1, 2, 3, 4}};
    std::string error;
    ASSERT_TRUE(hsim::ParseBar(Bar({}), &entries, &error)) << error;
    EXPECT_TRUE(entries.empty());
}

class BarRefuses : public testing::TestWithParam<Spoil> {};

// Two entries: the first at table offset 8, the second at 24; the data
// starts at 40.
TEST_P(BarRefuses, WithAReason) {
    // Each bitmap has 70 bytes: the first lies at 40 to 109, the second at 112 to 181, and the
    // file ends there with 182 bytes.
    std::vector<uint8_t> bar = Bar({{5001, Bmp(Pattern(2, 2))}, {5002, Bmp(Pattern(2, 2))}});
    GetParam().spoil(bar);
    std::vector<hsim::BarEntry> entries;
    const std::string error = ErrorOf(hsim::ParseBar, bar, &entries);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_TRUE(entries.empty()) << "output left untouched";
}

// Within an entry the identifier is at +0, the reserved field at +2, the offset at +8 and the size
// at +12, so 16 and 20 belong to the first entry and 32 and 36 to the second. Offset 39 is the
// last byte of the table, one below the lowest valid start. Twenty entries would end at 8 + 20 *
// 16 = 328. In EndOverflows 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like an
// end well inside the file.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BarRefuses,
    testing::Values(
        Spoil{"Empty", [](auto& b) { b.clear(); }, "truncated header (0 bytes"},
        Spoil{"HeaderCut", [](auto& b) { b.resize(7); }, "truncated header (7 bytes"},
        Spoil{"BadMagic", [](auto& b) { b[3] = 'Z'; }, "bad magic"},
        Spoil{"NewerVersion", set16(4, 2), "unsupported version 2"},
        Spoil{"TablePastEnd", set16(6, 20), "entry table of 20 entries ends at 328"},
        Spoil{"TableCut", [](auto& b) { b.resize(30); }, "entry table of 2 entries ends at 40"},
        Spoil{"Reserved", set16(10, 1), "entry 0 (id 5001): reserved field is 1"},
        Spoil{"ZeroSize", set32(36, 0), "entry 1 (id 5002): empty data"},
        Spoil{"OffsetInHeader", set32(16, 0), "overlaps the header or entry table"},
        Spoil{"OffsetInTable", set32(32, 39), "overlaps the header or entry table"},
        Spoil{"OffsetPastEnd", set32(32, 0x10000), "entry 1 (id 5002): data at 65536"},
        Spoil{"SizePastEnd", set32(20, 0x10000), "runs past the end of the file"},
        Spoil{"EndOverflows", [](auto& b) { PutU32At(b, 16, 0xFFFFFFF0), PutU32At(b, 20, 0x20); },
               "runs past the end of the file"},
        Spoil{"LastByteCut", [](auto& b) { b.pop_back(); }, "entry 1 (id 5002)"},
        Spoil{"DuplicateId", set16(24, 5001), "identifier 5001 appears twice"}),
    CaseName);

// What a fuzzer would find first: every cut of a good file before its
// last byte is refused, never read past.
TEST(Bar, RefusesEveryTruncation) {
    const std::vector<uint8_t> bar = Bar({{1, Bmp(Pattern(2, 2))}, {2, Bmp(Pattern(4, 2))}});
    // The full length is left out because that file is valid. With no padding after the last data,
    // losing a single byte already cuts into the second bitmap.
    for (size_t length = 0; length < bar.size(); ++length) {
        // The copy holds exactly `length` bytes, so a read beyond the cut leaves the vector's
        // memory, where a memory checker can notice it; a shorter view of the whole file would
        // hide it.
        const std::vector<uint8_t> cut(bar.begin(), bar.begin() + static_cast<long>(length));
        std::vector<hsim::BarEntry> entries;
        std::string error;
        EXPECT_FALSE(hsim::ParseBar(cut, &entries, &error)) << "length " << length;
    }
}

TEST(Bar, BuildRefusesDuplicateAndEmptyEntries) {
    const std::vector<uint8_t> data = {1};
    std::vector<uint8_t> bar;
    std::string error;
    // The two fives are not neighbours, so comparing each entry with the one before it would not
    // be enough.
    const hsim::BarInput duplicate[] = {{5, 1, data}, {6, 1, data}, {5, 1, data}};
    EXPECT_FALSE(hsim::BuildBar(duplicate, &bar, &error));
    EXPECT_EQ(error, "identifier 5 appears twice");
    const hsim::BarInput empty[] = {{5, 1, {}}};
    EXPECT_FALSE(hsim::BuildBar(empty, &bar, &error));
    EXPECT_EQ(error, "identifier 5: empty data");
    // Still empty after both refusals: a failed build must not hand out a partial file.
    EXPECT_TRUE(bar.empty());
}

}  // namespace
