// The display's text on a plain canvas.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "text/text_layer.h"
#include "text/text_renderer.h"

namespace hsim {
namespace {

constexpr uint8_t kGrey = 128;

// A canvas inside a buffer with guard rows and columns that must stay
// untouched.
struct GuardedCanvas {
    static constexpr int kGuard = 16;
    int width, height, pitch;
    std::vector<uint8_t> buffer;
    GuardedCanvas(int w, int h) : width(w), height(h), pitch((w + 2 * kGuard) * 3) {
        buffer.assign(static_cast<size_t>(pitch) * (h + 2 * kGuard), 0xAA);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x) *(Pixel(0, y) + x) = kGrey;
    }
    uint8_t* Pixel(int x, int y) { return buffer.data() + static_cast<size_t>(y + kGuard) * pitch + (x + kGuard) * 3; }
    MutableRgbView Canvas() { return {Pixel(0, 0), width, height, pitch}; }
    bool GuardsIntact() {
        for (int y = -kGuard; y < height + kGuard; ++y)
            for (int x = -kGuard; x < width + kGuard; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) continue;
                const uint8_t* p = Pixel(x, y);
                if (p[0] != 0xAA || p[1] != 0xAA || p[2] != 0xAA) return false;
            }
        return true;
    }
};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

TEST(TextRendererTest, DrawsLightLettersWithADarkEdgeFromTheTopLeftGiven) {
    std::string error;
    auto text = TextRenderer::Create(320, &error);
    ASSERT_TRUE(text) << error;
    EXPECT_GE(text->PixelSize(), 12);
    EXPECT_LE(text->PixelSize(), 14);
    GuardedCanvas c(240, 320);
    text->Draw(c.Canvas(), 5, 5, u"Treasure: 0");
    Box box;
    int light = 0, dark = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = c.Pixel(x, y);
            if (p[0] == kGrey && p[1] == kGrey && p[2] == kGrey) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            light += p[0] > 230;
            dark += p[0] < 40;
        }
    EXPECT_GT(light, 50);
    EXPECT_GT(dark, 50);
    // The outline reaches a pixel past the letters; the capitals start near
    // the top given.
    EXPECT_GE(box.left, 3);
    EXPECT_LE(box.left, 7);
    EXPECT_GE(box.top, 4);
    EXPECT_LE(box.top, 9);
    EXPECT_LE(box.bottom, 5 + text->LineHeight() + 1);
    EXPECT_GT(box.right, 60);   // the whole string, not one glyph
    EXPECT_LT(box.right, 140);  // and at a handset's size
    EXPECT_TRUE(c.GuardsIntact());
}

TEST(TextRendererTest, ClipsAtEveryEdge) {
    std::string error;
    auto text = TextRenderer::Create(64, &error);
    ASSERT_TRUE(text) << error;
    GuardedCanvas c(40, 20);
    const std::pair<int, int> places[] = {{-10, -6}, {30, 12}, {-200, 5}, {5, -100}, {39, 19}, {0, 0}};
    for (const auto& [x, y] : places) text->Draw(c.Canvas(), x, y, u"Wg\u00e9\U0001F600 99");
    EXPECT_TRUE(c.GuardsIntact());
}

TEST(TextRendererTest, AnyThirtyTwoBitPositionIsSafeAndTextOffTheCanvasDrawsNothing) {
    std::string error;
    auto text = TextRenderer::Create(64, &error);
    ASSERT_TRUE(text) << error;
    const std::u16string longLine(300, u'W');
    const struct {
        int x, y;
        bool draws;
    } places[] = {
        {INT32_MIN, 5, false}, {INT32_MAX, 5, false}, {5, INT32_MIN, false}, {5, INT32_MAX, false},
        {INT32_MIN, INT32_MIN, false}, {INT32_MAX - 3, INT32_MAX - 3, false}, {45, 5, false}, {5, 25, false},
        // A long line that starts far off the left edge still reaches in.
        {-3000, 2, true}, {-2, -2, true},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        GuardedCanvas c(40, 20);
        text->Draw(c.Canvas(), p.x, p.y, longLine);
        EXPECT_TRUE(c.GuardsIntact());
        bool touched = false;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) touched = touched || c.Pixel(x, y)[0] != kGrey;
        EXPECT_EQ(touched, p.draws);
    }
}

// The font is looked for only when a text has letters to draw: a queue
// that is empty, or holds only backgrounds and empty texts, is composed
// without one.
TEST(TextRendererTest, TheRendererIsMadeOnlyForTextWithLetters) {
    GuardedCanvas canvas(64, 32);
    LazyTextRenderer renderer(64);
    TextQueue queue;
    ComposeText(queue, renderer, canvas.Canvas());
    EXPECT_FALSE(renderer.Made());
    const Rect box{2, 2, 4, 4};
    ASSERT_TRUE(queue.Add(u"", 0, 0, &box));
    ComposeText(queue, renderer, canvas.Canvas());
    EXPECT_FALSE(renderer.Made());
    EXPECT_EQ(canvas.Pixel(3, 3)[0], 0);  // the background was drawn all the same
    EXPECT_TRUE(queue.Entries().empty());
    ASSERT_TRUE(queue.Add(u"A", 10, 0, nullptr));
    ComposeText(queue, renderer, canvas.Canvas());
    ASSERT_TRUE(renderer.Made());
    int changed = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 10; x < 40; ++x) changed += canvas.Pixel(x, y)[0] != kGrey;
    EXPECT_GT(changed, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

}  // namespace
}  // namespace hsim
