/*
 * Checks that the model library builds a mesh on first request, hands out the same one afterwards
 * and frees it on release, and that LoadTexture turns a bitmap into a GL texture. The fake
 * platform supplies images and random bytes, can make a chosen allocation fail, and records the GL
 * calls, loads and live blocks that the tests compare. GL calls go to whichever recorder was bound
 * last, so each test binds its own platform's before it asks for a model or texture. The last test
 * replaces the platform's shell with a hand-built one, to offer pixel layouts of its own choosing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl_binding.h"
#include "render/model_library.h"
#include "render/scene.h"
#include "support/fake_platform.h"

namespace {

using Getter = Mesh* (ModelLibrary::*)();

// A solid image of the given size, a different grey per row.
hsim::RgbImage RowImage(uint16_t width, uint16_t height) {
    hsim::RgbImage image(width, height);
    const hsim::MutableRgbView pixels = image.MutableView();
    // Each byte is 16 * y + 4 * x + c, so the pixel at column 1, row 2 holds 36, 37, 38. Up to
    // four columns and sixteen rows no value repeats, and a swapped row, column or channel shows
    // up in a comparison.
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t x = 0; x < width; ++x)
            for (uint8_t c = 0; c < 3; ++c) pixels.Pixel(x, y)[c] = static_cast<uint8_t>(16 * y + 4 * x + c);
    return image;
}

class ModelLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGLInterface(platform.recorder.gl());
        // An image for each id a getter may ask for, so that a missing resource cannot decide a
        // test's outcome.
        for (uint16_t id = 5001; id <= 5006; ++id) platform.resources[id] = RowImage(2, 2);
        library.mShell = platform.shell();
    }
    void TearDown() override {
        // Runs after tests that have already released the library as well, so Release must do no
        // harm when the slots are empty. The live blocks are counted only afterwards, since built
        // meshes are still held until then.
        library.Release();
        EXPECT_TRUE(platform.live.empty()) << platform.live.size() << " blocks left";
    }

    fake::Platform platform;
    ModelLibrary library{};
};

// One row for each getter that yields a textured mesh. Pointers to members let the same loop drive
// them all, as in (library.*c.get)().
struct TexturedCase {
    const char* name;
    Getter get;
    // The library's own pointer for this mesh, read directly so that looking at it does not
    // trigger a build.
    Mesh* ModelLibrary::*slot;
    uint16_t id;
};

// The shore ids run against the letters: A uses 5006 and B uses 5005.
const TexturedCase kTextured[] = {
    {"pursuer", &ModelLibrary::GetPursuerModel, &ModelLibrary::mPursuerModel, 5002},
    {"player", &ModelLibrary::GetPlayerModel, &ModelLibrary::mPlayerModel, 5003},
    {"treasure", &ModelLibrary::GetTreasureModel, &ModelLibrary::mTreasureModel, 5004},
    {"shore A", &ModelLibrary::GetShoreModelA, &ModelLibrary::mShoreModelA, 5006},
    {"shore B", &ModelLibrary::GetShoreModelB, &ModelLibrary::mShoreModelB, 5005},
};

TEST_F(ModelLibraryTest, TexturedModelIsBuiltOnceAndTexturedFromItsResource) {
    for (const TexturedCase& c : kTextured) {
        SCOPED_TRACE(c.name);
        // The library and platform serve all rows of the table, so the logs are emptied to make
        // the counts below belong to this model alone.
        platform.recorder.Clear();
        platform.loadedIds.clear();
        Mesh* first = (library.*c.get)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(library.*c.slot, first);
        ASSERT_NE(first->mTexture, nullptr);
        EXPECT_EQ(platform.loadedIds, std::vector<uint16_t>{c.id});
        const auto bound = platform.recorder.Calls("glBindTexture");
        ASSERT_EQ(bound.size(), 1u);
        // The second argument of glBindTexture is the texture's name; it must be the one the mesh
        // keeps.
        EXPECT_EQ(static_cast<GLuint>(bound[0].Int(1)), first->mTexture->mName);

        // Snapshot before the second request, which must return the kept mesh without allocating,
        // calling GL or loading anything.
        const int allocations = platform.allocations;
        const size_t calls = platform.recorder.calls().size();
        EXPECT_EQ((library.*c.get)(), first);
        EXPECT_EQ(platform.allocations, allocations);
        EXPECT_EQ(platform.recorder.calls().size(), calls);
        EXPECT_EQ(platform.loadedIds.size(), 1u);
    }
}

TEST_F(ModelLibraryTest, BackdropIsBuiltWithoutTextureOrGL) {
    Mesh* box = library.GetBackdropModel();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mTexture, nullptr);
    EXPECT_EQ(library.GetBackdropModel(), box);
    EXPECT_TRUE(platform.recorder.calls().empty());
    EXPECT_TRUE(platform.loadedIds.empty());
}

TEST_F(ModelLibraryTest, RandomShoreModelFollowsTheByteParity) {
    // One even and one odd byte: 0 selects model A and 255 model B. B's slot must still be empty
    // after the first request, as only the selected model is built.
    platform.randomBytes = {0, 255};
    Mesh* even = library.GetRandomShoreModel();
    EXPECT_EQ(even, library.mShoreModelA);
    EXPECT_EQ(library.mShoreModelB, nullptr);
    Mesh* odd = library.GetRandomShoreModel();
    EXPECT_EQ(odd, library.mShoreModelB);
    EXPECT_NE(odd, even);
    // Each request takes exactly one random byte, whether or not it has to build.
    EXPECT_EQ(platform.randomTaken, 2);
}

TEST_F(ModelLibraryTest, ThreeShoreRequestsBuildAtMostTwoModels) {
    // The draws cover both models with A first, A alone, B alone, and both with B first.
    const std::vector<std::vector<uint8_t>> draws = {{0, 1, 2}, {4, 6, 8}, {3, 5, 7}, {9, 2, 2}};
    for (const auto& bytes : draws) {
        // Empties the slots left by the previous draw. The recorder is cleared after this, so that
        // the count of glGenTextures starts with the new draw.
        library.Release();
        platform.recorder.Clear();
        platform.randomBytes.assign(bytes.begin(), bytes.end());
        std::vector<Mesh*> got;
        for (int i = 0; i < 3; ++i) got.push_back(library.GetRandomShoreModel());
        // Counts the filled slots: bytes 9, 2, 2 fill both and must give two textures, while 4, 6,
        // 8 fill only A's and must give one, the repeats adding none.
        const size_t built = (library.mShoreModelA ? 1u : 0u) + (library.mShoreModelB ? 1u : 0u);
        EXPECT_EQ(platform.recorder.Count("glGenTextures"), built);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], (bytes[i] & 1) ? library.mShoreModelB : library.mShoreModelA);
    }
}

TEST_F(ModelLibraryTest, ReleaseDestroysEveryBuiltMeshAndEmptiesTheSlots) {
    for (const TexturedCase& c : kTextured) (library.*c.get)();
    library.GetBackdropModel();
    library.Release();
    for (const TexturedCase& c : kTextured) EXPECT_EQ(library.*c.slot, nullptr) << c.name;
    EXPECT_EQ(library.mBackdropModel, nullptr);
    // Checked here, before TearDown releases the library a second time.
    EXPECT_TRUE(platform.live.empty());
}

// Fails the first allocation, then the second and so on, until the getter returns a mesh. Platform
// and library are new for each k, so the numbering starts over and nothing carries across from the
// attempt before.
TEST(ModelLibraryFailure, AFailedAllocationLeavesTheSlotEmptyAndNothingKept) {
    for (const TexturedCase& c : kTextured) {
        bool succeeded = false;
        for (int k = 1; !succeeded && k < 100; ++k) {
            fake::Platform platform;
            SetGLInterface(platform.recorder.gl());
            ModelLibrary library{};
            library.mShell = platform.shell();
            platform.failAllocation = k;
            Mesh* mesh = (library.*c.get)();
            succeeded = mesh != nullptr;
            if (!succeeded) {
                EXPECT_EQ(library.*c.slot, nullptr) << c.name << " allocation " << k;
                // Checked before Release, so the failing getter itself must have given back
                // whatever it had allocated.
                EXPECT_TRUE(platform.live.empty()) << c.name << " allocation " << k;
                // No texture name may have been generated by then, as there would be no mesh left
                // to hold it.
                EXPECT_EQ(platform.recorder.Count("glGenTextures"), 0u);
            }
            library.Release();
            EXPECT_TRUE(platform.live.empty());
        }
        // Fails if the limit on k ended the loop before a build came through.
        EXPECT_TRUE(succeeded) << c.name;
    }
}

// Calls LoadTexture directly on a bare texture, without a library or mesh around it.
class LoadTextureTest : public ::testing::Test {
protected:
    void SetUp() override { SetGLInterface(platform.recorder.gl()); }

    fake::Platform platform;
    Texture texture{};
};

TEST_F(LoadTextureTest, UploadsTheBottomRowFirstWithPaddedRows) {
    // Two pixels wide: six bytes per row, padded to eight in the bitmap.
    platform.resources[5003] = RowImage(2, 3);
    std::vector<uint8_t> seen;
    platform.recorder.On("glTexImage2D", [&seen](const fake::GLCall& call) -> uint64_t {
        // Argument 8, the last of glTexImage2D, is the pixel pointer. The bytes are copied inside
        // the handler because the view behind them has been released by the time LoadTexture
        // returns.
        const uint8_t* start = call.Ptr<const uint8_t>(8);
        // Two full rows of eight bytes and the six pixel bytes of the third, 22 in all; the last
        // row's padding is left out.
        seen.assign(start, start + 2 * 8 + 6);
        return 0;
    });
    LoadTexture(&texture, 5003, platform.shell());

    EXPECT_EQ(platform.recorder.Names(),
              (std::vector<std::string>{"glGenTextures", "glBindTexture", "glTexImage2D", "glTexParameterx",
                                        "glTexParameterx"}));
    const auto& calls = platform.recorder.calls();
    EXPECT_EQ(calls[0].Int(0), 1);
    EXPECT_EQ(calls[0].Ptr<GLuint>(1), &texture.mName);
    EXPECT_EQ(texture.mName, 1u);
    EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{GL_TEXTURE_2D, 1}));
    // Drops the pixel pointer, whose value cannot be known beforehand; what it points at is
    // compared through the copied bytes.
    const std::vector<uint64_t> upload(calls[2].args.begin(), calls[2].args.end() - 1);
    EXPECT_EQ(upload, (std::vector<uint64_t>{GL_TEXTURE_2D, 0, GL_RGB, 2, 3, 0, GL_RGB, GL_UNSIGNED_BYTE}));
    EXPECT_EQ(calls[3].args, (std::vector<uint64_t>{GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}));
    EXPECT_EQ(calls[4].args, (std::vector<uint64_t>{GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR}));

    // GL reads upward from start: image rows 2, 1, 0 at offsets 0, 8, 16.
    const hsim::RgbImage& image = platform.resources[5003];
    ASSERT_EQ(seen.size(), 22u);
    // The upload steps eight bytes a row and the image six, so padding is skipped. For row 0, byte
    // 0 the expected byte is image.rgb[12], the start of the image's last row.
    for (int row = 0; row < 3; ++row)
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(seen[row * 8 + b], image.rgb[(2 - row) * 6 + b]) << "row " << row << " byte " << b;

    EXPECT_EQ(platform.loadedFiles, std::vector<std::string>{"textures.bar"});
    EXPECT_EQ(platform.liveBitmaps, 0);
    EXPECT_EQ(platform.liveViews, 0);
}

TEST_F(LoadTextureTest, NoImageStillGivesABoundFilteredNameSilently) {
    struct Case {
        const char* name;
        bool present;
        bool refuseView;
    };
    // Two ways to end without pixels: no bitmap for the id, or a bitmap that loads but will not
    // give a view. The second must still release the bitmap.
    const Case cases[] = {{"missing id", false, false}, {"view refused", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.recorder.Clear();
        platform.resources.clear();
        if (c.present) platform.resources[5004] = RowImage(4, 4);
        platform.failResourceQuery = c.refuseView;
        // Reset so that a name other than 0 afterwards can only come from this round.
        texture.mName = 0;
        LoadTexture(&texture, 5004, platform.shell());
        EXPECT_EQ(platform.recorder.Names(),
                  (std::vector<std::string>{"glGenTextures", "glBindTexture", "glTexParameterx", "glTexParameterx"}));
        EXPECT_NE(texture.mName, 0u);
        EXPECT_EQ(platform.recorder.calls()[1].Int(1), static_cast<int64_t>(texture.mName));
        EXPECT_TRUE(platform.lines.empty());
        EXPECT_EQ(platform.liveBitmaps, 0);
        EXPECT_EQ(platform.liveViews, 0);
    }
}

// A shell whose one bitmap offers a view of a chosen layout over a buffer
// that holds exactly `height` rows of `|pitch|` bytes, so a read past it is a
// read outside the bitmap.
struct LayoutShell {
    // Must stay the first member: Of casts the Shell pointer back to the whole object, which works
    // only while both share one address.
    Shell shell;
    Bitmap bitmap;
    DibView view;
    int bitmapRefs = 0;
    int viewRefs = 0;
    std::vector<uint8_t> buffer;

    static LayoutShell* Of(Shell* s) { return reinterpret_cast<LayoutShell*>(s); }
    // The bitmap and view callbacks receive only their own object, so they find the counters
    // through this pointer. It names the shell constructed last, so just one may be in use at a
    // time.
    static LayoutShell* current;

    LayoutShell(uint16_t width, uint16_t height, int16_t pitch, uint8_t depth) {
        // Only the entry that loads a bitmap is filled in. It ignores the requested id, hands out
        // the same bitmap each time and counts a reference for it.
        static const ShellOps shellOps = {
            nullptr, nullptr, nullptr, nullptr, nullptr,
            [](Shell* s, const char*, uint16_t, uint32_t) -> Bitmap* {
                ++Of(s)->bitmapRefs;
                return &Of(s)->bitmap;
            }};
        static const BitmapOps bitmapOps = {
            nullptr, [](Bitmap*) -> uint32_t { return static_cast<uint32_t>(--current->bitmapRefs); },
            [](Bitmap*, uint32_t id, void** out) -> int32_t {
                *out = nullptr;
                // Any other interface is refused with a nonzero result and a null pointer, and no
                // reference is counted.
                if (id != PF_IID_DIB) return 1;
                ++current->viewRefs;
                *out = &current->view;
                return 0;
            }};
        static const DibViewOps viewOps = {
            nullptr, [](DibView*) -> uint32_t { return static_cast<uint32_t>(--current->viewRefs); }, nullptr};
        current = this;
        shell.ops = &shellOps;
        bitmap.ops = &bitmapOps;
        // The sign of the pitch gives only the direction of the rows. With pitch -8 and three rows
        // the buffer has 24 bytes and the top row starts at 16, the next ones at 8 and 0.
        const size_t rowBytes = static_cast<size_t>(pitch < 0 ? -pitch : pitch);
        buffer.assign(rowBytes * height, 0x5A);
        view.ops = &viewOps;
        // The top displayed row: last in memory when rows are stored bottom-up.
        view.pixels = buffer.data() + (pitch < 0 ? rowBytes * (height - 1) : 0);
        view.width = width;
        view.height = height;
        view.pitch = pitch;
        view.depth = depth;
    }
};
LayoutShell* LayoutShell::current = nullptr;

TEST_F(LoadTextureTest, OnlyABottomUpTwentyFourBitViewAtThePaddedStrideIsUploaded) {
    // Two pixels wide: six bytes of pixels, a padded stride of eight.
    struct Case {
        const char* name;
        int16_t pitch;
        uint8_t depth;
        bool uploads;
    };
    // A row of two 32-bit pixels also takes eight bytes, so that case matches the accepted pitch
    // and only the depth rules it out. With pitch -6 the buffer has just 18 bytes, fewer than the
    // 22 an upload at the padded stride would read.
    const Case cases[] = {
        {"bottom-up, 24 bits, pitch minus the padded stride", -8, 24, true},
        {"top-down, 24 bits, pitch plus the padded stride", 8, 24, false},
        {"bottom-up, 32 bits", -8, 32, false},
        {"bottom-up, 16 bits", -8, 16, false},
        {"bottom-up, 24 bits, rows not padded", -6, 24, false},
        {"bottom-up, 24 bits, rows wider than the padded stride", -12, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutShell layout(2, 3, c.pitch, c.depth);
        platform.recorder.Clear();
        const uint8_t* start = nullptr;
        // Set again each round, since the handler holds a reference to this round's start.
        platform.recorder.On("glTexImage2D", [&start](const fake::GLCall& call) -> uint64_t {
            start = call.Ptr<const uint8_t>(8);
            return 0;
        });
        texture.mName = 0;
        LoadTexture(&texture, 5003, &layout.shell);

        std::vector<std::string> expected = {"glGenTextures", "glBindTexture", "glTexParameterx", "glTexParameterx"};
        // The upload belongs after the bind and before the two filter calls, hence position 2.
        if (c.uploads) expected.insert(expected.begin() + 2, "glTexImage2D");
        EXPECT_EQ(platform.recorder.Names(), expected);
        if (c.uploads) {
            // GL reads three rows of eight bytes upward from start: the whole buffer.
            EXPECT_EQ(start, layout.buffer.data());
        }
        EXPECT_NE(texture.mName, 0u);
        EXPECT_TRUE(platform.lines.empty());
        // Both counts must return to zero for refused layouts as well as for the uploaded one.
        EXPECT_EQ(layout.bitmapRefs, 0);
        EXPECT_EQ(layout.viewRefs, 0);
    }
}

}  // namespace
