// Loading bitmaps for the applet from a resource file on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "objects/bitmap.h"
#include "objects/resource_folder.h"
#include "support/resource_fixtures.h"
#include "support/simulator/log_capture.h"
#include "support/simulator/registry_probe.h"

namespace {

using restest::Bar;
using restest::Bmp;
using restest::Pattern;

// Base fixture that adds a leak check to each test: the count of live bitmaps and views taken
// before the test body must be the same after it. So a test has to release every reference it gets
// from LoadBitmap or QueryInterface, including on paths that only compare pixels.
class ResourceFolderTest : public testing::Test {
protected:
    void SetUp() override { liveBefore_ = hsim::LiveBitmapsAndViews(); }
    void TearDown() override { EXPECT_EQ(hsim::LiveBitmapsAndViews(), liveBefore_) << "a bitmap or view leaked"; }
    const std::vector<std::string>& Lines() { return log_.Lines(); }

    restest::ScratchDir dir_;
    int liveBefore_ = 0;
    hsim::test::LogCapture log_;
};

TEST_F(ResourceFolderTest, ViewShowsTheImageUprightWithPaddedBottomUpRows) {
    // Width 2: 6 bytes of pixels a row, stored in 8.
    const hsim::RgbImage image = Pattern(2, 4);
    // The 4x4 image under 5001 comes first, so the size checks below also prove that the entry is
    // found by its identifier and not by its position.
    dir_.Write("textures.bar", Bar({{5001, Bmp(Pattern(4, 4))}, {5003, Bmp(image)}}));

    Bitmap* bitmap = hsim::ResourceFolder(dir_.path()).LoadBitmap("textures.bar", 5003, PF_RESTYPE_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(hsim::ReferencesOf(bitmap), 1u);

    void* out = nullptr;
    // The view comes with a reference of its own and takes one on the bitmap, which moves the
    // bitmap's count from 1 to 2.
    ASSERT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &out), 0);
    auto* view = static_cast<DibView*>(out);
    EXPECT_EQ(hsim::ReferencesOf(bitmap), 2u) << "the view holds its bitmap";
    EXPECT_EQ(view->width, 2);
    EXPECT_EQ(view->height, 4);
    EXPECT_EQ(view->depth, 24);
    // Negative because pixels points at the top displayed row, which is stored last; stepping down
    // the picture walks back through memory, 8 bytes a row.
    EXPECT_EQ(view->pitch, -8);
    for (int y = 0; y < 4; ++y) {
        const uint8_t* row = view->pixels + y * view->pitch;
        // Only the 6 colour bytes are compared; what the 2 padding bytes hold is left open.
        EXPECT_EQ(std::memcmp(row, &image.rgb[static_cast<size_t>(y) * 6], 6), 0) << "displayed row " << y;
    }
    // What a GL upload reads: from the lowest row up, a stride of 8, bottom
    // row first.
    const uint8_t* start = view->pixels + view->pitch * (view->height - 1);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(std::memcmp(start + r * 8, &image.rgb[static_cast<size_t>(3 - r) * 6], 6), 0) << "stored row " << r;

    // The view goes first so that its hold on the bitmap can be seen to end: the bitmap's count
    // falls back to 1 before its own last release.
    EXPECT_EQ(view->ops->Release(view), 0u);
    EXPECT_EQ(hsim::ReferencesOf(bitmap), 1u);
    EXPECT_EQ(bitmap->ops->Release(bitmap), 0u);
}

TEST_F(ResourceFolderTest, EachLoadIsAFreshBitmap) {
    dir_.Write("textures.bar", Bar({{5004, Bmp(Pattern(4, 4))}}));
    // The folder is a temporary that is gone at the end of the statement, so the bitmap has to
    // outlive the folder that loaded it.
    Bitmap* first = hsim::ResourceFolder(dir_.path()).LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    Bitmap* second = hsim::ResourceFolder(dir_.path()).LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Equal pixels in separate objects: row 3 is 4 pixels of 3 bytes, 12 bytes with no padding.
    EXPECT_EQ(std::memcmp(hsim::BitmapRow(first, 3), hsim::BitmapRow(second, 3), 12), 0);
    first->ops->Release(first);
    second->ops->Release(second);
}

// One row of the refusal table: the files to write, what is asked for and what the log must say.
// The identifier asked for is 5002 in every case, so a case that is about the identifier leaves
// 5002 out of its file.
struct Refusal {
    const char* name;
    std::function<void(const restest::ScratchDir&)> setUp;  // writes the folder's files
    // May be null; the log line is then expected to show "(null)".
    const char* fileName;
    uint32_t type;
    const char* reason;  // part of the log line
    bool wholeFile = false;  // the file itself is refused: the line names no identifier
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Refusal. Without it a failure would show the struct as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Built on the fixture above, so a refused load is also checked for a bitmap left behind.
class ResourceFolderRefuses : public ResourceFolderTest, public testing::WithParamInterface<Refusal> {};

TEST_P(ResourceFolderRefuses, WithOneLogLineAndNoBitmap) {
    const Refusal& c = GetParam();
    c.setUp(dir_);
    // The folder is rooted one level below the scratch directory, which gives "../textures.bar" a
    // real file to point at. The folder is made after setUp has written the files.
    EXPECT_EQ(hsim::ResourceFolder(dir_.path() / "res").LoadBitmap(c.fileName, 5002, c.type), nullptr);
    // Fatal on purpose, since the first line is read right after this.
    ASSERT_EQ(Lines().size(), 1u);
    const std::string& line = Lines()[0];
    // Compares two truths, so it fails both when a line about one image lacks the identifier and
    // when a line about the whole file names one.
    EXPECT_EQ(line.find("id 5002") != std::string::npos, !c.wholeFile) << line;
    EXPECT_NE(line.find(c.fileName ? c.fileName : "(null)"), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
}

// A good file in the resource folder and another one level above it, so
// that a name escaping the folder would find something to open.
void GoodFiles(const restest::ScratchDir& d) {
    const auto bar = Bar({{5002, Bmp(Pattern(4, 4))}});
    d.Write("res/textures.bar", bar);
    d.Write("textures.bar", bar);
    d.Write("res/sub/textures.bar", bar);
}

// The bytes are captured by value because the returned function runs much later, when the test
// case starts, long after the parameter is gone.
auto Writes(std::vector<uint8_t> bytes) {
    return [bytes](const restest::ScratchDir& d) { d.Write("res/textures.bar", bytes); };
}

std::vector<uint8_t> WithBadImage() {
    std::vector<uint8_t> bmp = Bmp(Pattern(4, 4));
    // Byte 28 of a BMP file holds its bits per pixel. Only that field changes, from 24 to 32; the
    // archive around the image stays well formed, so the refusal comes from the image check.
    restest::PutU16At(bmp, 28, 32);
    return Bar({{5002, bmp}});
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores only. OtherTypeAsked uses a good file and differs only in the type asked
// for, while NotABitmap asks for exactly the type stored, so that the types agree and the kind of
// resource is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceFolderRefuses,
    testing::Values(
        Refusal{"MissingFile", [](auto&) {}, "textures.bar", PF_RESTYPE_BITMAP, "No such file", true},
        Refusal{"Folder", [](auto& d) { d.Write("res/textures.bar/x", {1}); }, "textures.bar",
                PF_RESTYPE_BITMAP, "not a regular file", true},
        Refusal{"MissingId", Writes(Bar({{5001, Bmp(Pattern(4, 4))}})), "textures.bar", PF_RESTYPE_BITMAP,
                "no such identifier"},
        Refusal{"OtherTypeAsked", GoodFiles, "textures.bar", 0x01001022, "entry has type 0x01001021"},
        Refusal{"NotABitmap", Writes(Bar({{5002, {1, 2}, 0x7}})), "textures.bar", 0x7, "is not a bitmap"},
        Refusal{"Truncated", Writes({'H', 'B', 'A'}), "textures.bar", PF_RESTYPE_BITMAP,
                "malformed resource file: truncated header", true},
        Refusal{"Duplicate",
                Writes([] {
                    auto bar = Bar({{5002, Bmp(Pattern(4, 4))}, {5003, Bmp(Pattern(4, 4))}});
                    // The archive is built with two distinct identifiers and then patched, so that
                    // 5003 turns into a second 5002.
                    restest::PutU16At(bar, 24, 5002);
                    return bar;
                }()),
                "textures.bar", PF_RESTYPE_BITMAP, "appears twice", true},
        Refusal{"WrongDepth", Writes(WithBadImage()), "textures.bar", PF_RESTYPE_BITMAP, "depth is 32 bits"},
        Refusal{"NotPowerOfTwo", Writes(Bar({{5002, Bmp(Pattern(6, 4))}})), "textures.bar", PF_RESTYPE_BITMAP,
                "not a power of two"},
        Refusal{"ParentName", GoodFiles, "../textures.bar", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"SubfolderName", GoodFiles, "sub/textures.bar", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"BackslashName", GoodFiles, "sub\\textures.bar", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"AbsoluteName", GoodFiles, "/etc/passwd", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"DotName", GoodFiles, ".", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"DotDotName", GoodFiles, "..", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"EmptyName", GoodFiles, "", PF_RESTYPE_BITMAP, "not a plain file name"},
        Refusal{"NullName", GoodFiles, nullptr, PF_RESTYPE_BITMAP, "not a plain file name"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// A run's resource folder reads each file once: a broken file is one line
// for the whole run, however many images the applet asks it for.
TEST_F(ResourceFolderTest, FolderReportsABrokenFileOnceForTheRun) {
    std::vector<uint8_t> bar = Bar({{5001, Bmp(Pattern(4, 4))}, {5002, Bmp(Pattern(4, 4))}});
    bar.resize(bar.size() / 2);
    dir_.Write("textures.bar", bar);
    hsim::ResourceFolder folder(dir_.path());
    // Identifier 5003 was not in the archive even before the cut, yet it gets no line of its own:
    // the file is refused before any identifier is looked up.
    for (uint16_t id : {5001, 5002, 5003}) EXPECT_EQ(folder.LoadBitmap("textures.bar", id, PF_RESTYPE_BITMAP), nullptr);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].find("malformed resource file"), std::string::npos) << Lines()[0];
    EXPECT_NE(Lines()[0].find("every image from it is left out"), std::string::npos) << Lines()[0];
}

TEST_F(ResourceFolderTest, FolderLoadsFromTheFileItReadOnceAndStillNamesMissingIds) {
    dir_.Write("textures.bar", Bar({{5004, Bmp(Pattern(4, 4))}}));
    hsim::ResourceFolder folder(dir_.path());
    // Unlike the temporaries in the tests above, one folder serves all the loads here, since what
    // it has read is kept per folder object.
    Bitmap* first = folder.LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    // Later changes to the file do not reach a run that has read it.
    dir_.Write("textures.bar", {1, 2, 3});
    // The file on disk is now three bytes that could not be parsed, so this load succeeds only
    // from what was read the first time.
    Bitmap* second = folder.LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::memcmp(hsim::BitmapRow(first, 2), hsim::BitmapRow(second, 2), 12), 0);
    EXPECT_TRUE(Lines().empty());
    // A missing identifier is reported on each request, two requests giving two lines, whereas a
    // broken file is reported once.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(folder.LoadBitmap("textures.bar", 5009, PF_RESTYPE_BITMAP), nullptr);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_NE(Lines()[1].find("id 5009: no such identifier"), std::string::npos) << Lines()[1];
    // Asked after the line count is checked, so it does not disturb it. Having textures.bar
    // already read does not let the same name through with a folder in front.
    EXPECT_EQ(folder.LoadBitmap("../textures.bar", 5004, PF_RESTYPE_BITMAP), nullptr);
    first->ops->Release(first);
    second->ops->Release(second);
}

// An applet that names ever new files cannot grow the folder without end:
// past the cap a new name is refused, once said, while the files already
// named still load.
TEST_F(ResourceFolderTest, PastTheCapANewFileNameIsRefusedAndSaidOnce) {
    dir_.Write("textures.bar", Bar({{5004, Bmp(Pattern(4, 4))}}));
    hsim::ResourceFolder folder(dir_.path());
    // Takes the first of the kMaxFiles places.
    Bitmap* kept = folder.LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    ASSERT_NE(kept, nullptr);
    // Starts at 1 because textures.bar holds a place already. A file that does not exist uses up a
    // place too, so 63 missing names fill the folder to its 64.
    for (size_t i = 1; i < hsim::ResourceFolder::kMaxFiles; ++i)
        EXPECT_EQ(folder.LoadBitmap(("missing-" + std::to_string(i) + ".bar").c_str(), 1, PF_RESTYPE_BITMAP), nullptr);
    const size_t said = Lines().size();
    EXPECT_EQ(said, hsim::ResourceFolder::kMaxFiles - 1) << "one line per missing file";
    EXPECT_EQ(folder.LoadBitmap("one-more.bar", 1, PF_RESTYPE_BITMAP), nullptr);
    EXPECT_EQ(folder.LoadBitmap("and-another.bar", 1, PF_RESTYPE_BITMAP), nullptr);
    ASSERT_EQ(Lines().size(), said + 1);
    // Quotes the first name refused; the second one adds no line. The literal 64 has to change
    // together with kMaxFiles.
    EXPECT_EQ(Lines().back(), "resources: 64 resource files were named; \"one-more.bar\" and any further one are left out");
    Bitmap* again = folder.LoadBitmap("textures.bar", 5004, PF_RESTYPE_BITMAP);
    // Not fatal, so that kept is still released when this fails; the last line checks for null for
    // the same reason.
    EXPECT_NE(again, nullptr) << "a file named before the cap still loads";
    kept->ops->Release(kept);
    if (again) again->ops->Release(again);
}
