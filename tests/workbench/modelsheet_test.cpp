// Runs the model sheet tool on real Mesa with the built textures and looks
// at the picture it writes: one filled, textured, uncropped model per cell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "outputs/png_file.h"
#include "support/png_reader.h"
#include "support/run_tool.h"
#include "workbench/modelsheet/layout.h"

namespace {

namespace fs = std::filesystem;
using namespace modelsheet;

// Runs the modelsheet program and judges it by its exit status, its messages and the pixels of the
// PNG it writes. The main test reads the sheet back and walks the grid given by CellAt, telling
// model from background with At and IsBackground, which wants an exact match with kBackground. The
// other two tests cover a folder without textures and a call without an output path. All share a
// fixture that gives each test a folder of its own.
struct Pixel {
    uint8_t r, g, b;
    bool IsBackground() const { return r == kBackground[0] && g == kBackground[1] && b == kBackground[2]; }
};

// Reads three bytes per pixel from rows without padding and does not check x and y, so callers
// must stay inside the image.
Pixel At(const hsim::RgbImage& image, int x, int y) {
    const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

class ModelSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder,
        // which TearDown deletes.
        dir_ = fs::path(::testing::TempDir()) / ("modelsheet_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ModelSheetTest, EveryCellHoldsOneWholeTexturedModel) {
    const fs::path out = dir_ / "sheet.png";
    const tooltest::Run run = tooltest::RunTool(MODELSHEET_PATH, {"--resources", RESOURCES_DIR, out.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("pixels seen from inside"), std::string::npos) << run.output;

    hsim::RgbImage sheet;
    std::string error;
    ASSERT_TRUE(hsim::ReadPng(out.string(), &sheet, &error)) << error;
    // The cells are laid out for exactly this size; on a smaller sheet the loops below would read
    // past the pixels, so a mismatch ends the test here.
    ASSERT_EQ(sheet.width, kWidth);
    ASSERT_EQ(sheet.height, kHeight);

    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) {
            const Cell cell = CellAt(column, row);
            int covered = 0;
            std::set<uint32_t> colours;
            for (int y = cell.y; y < cell.y + cell.height; ++y)
                for (int x = cell.x; x < cell.x + cell.width; ++x) {
                    const Pixel p = At(sheet, x, y);
                    if (p.IsBackground()) continue;
                    ++covered;
                    // Packs a colour into one number so the set counts distinct ones: 1,2,3
                    // becomes 0x010203.
                    colours.insert(p.r << 16 | p.g << 8 | p.b);
                }
            SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
            // Scaled to fit, even a boat seen end-on takes a fair part of its cell.
            EXPECT_GT(covered, cell.width * cell.height / 20);
            // Texture (or the box's colour gradient), not one flat colour.
            EXPECT_GT(colours.size(), 50u);
            // Nothing reaches the cell's edge: the model is whole and clear
            // of its neighbours.
            for (int x = cell.x; x < cell.x + cell.width; ++x) {
                // ASSERT ends the test at the first stray pixel, where EXPECT would report every
                // pixel along the edge.
                ASSERT_TRUE(At(sheet, x, cell.y).IsBackground()) << "top edge at x " << x;
                ASSERT_TRUE(At(sheet, x, cell.y + cell.height - 1).IsBackground()) << "bottom edge at x " << x;
            }
            for (int y = cell.y; y < cell.y + cell.height; ++y) {
                ASSERT_TRUE(At(sheet, cell.x, y).IsBackground()) << "left edge at y " << y;
                ASSERT_TRUE(At(sheet, cell.x + cell.width - 1, y).IsBackground()) << "right edge at y " << y;
            }
        }
    }
}

TEST_F(ModelSheetTest, MissingTexturesFailWithoutASheet) {
    const fs::path out = dir_ / "sheet.png";
    // The fixture's folder is still empty, so it serves as a resource folder with no textures, and
    // a sheet found there afterwards could only come from this run.
    const tooltest::Run run = tooltest::RunTool(MODELSHEET_PATH, {"--resources", dir_.string(), out.string()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("textures not loaded"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ModelSheetTest, NoOutputIsAUsageError) {
    const tooltest::Run run = tooltest::RunTool(MODELSHEET_PATH, {"--resources"});
    // Status 2 marks a wrong call, apart from the 1 given when the call is well formed but the
    // textures do not load.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("usage: modelsheet"), std::string::npos) << run.output;
}

}  // namespace
