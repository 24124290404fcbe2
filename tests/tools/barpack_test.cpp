// barpack packs, lists and extracts resource files, and refuses bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/resource_fixtures.h"
#include "support/run_tool.h"

namespace {

using restest::Bar;
using restest::Bmp;
using restest::Pattern;
using tooltest::RunTool;

// Runs the built barpack as a separate program and judges it by its exit status, its printed text
// and the files it leaves. Inputs are made in memory by Pattern, Bmp and Bar, some are then
// damaged on purpose, and all are written to a scratch folder. One test goes round through pack,
// list and extract, another lists a file with one damaged image, and a table of bad calls drives
// the parameterised test.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) { return restest::ReadBytes(path, 1 << 20); }

TEST(Barpack, PacksListsAndExtractsTheSameImages) {
    restest::ScratchDir dir;
    const auto wide = Bmp(Pattern(8, 2)), tall = Bmp(Pattern(2, 4));
    const auto widePath = dir.Write("wide.bmp", wide), tallPath = dir.Write("tall.bmp", tall);
    const auto bar = dir.path() / "out.bar";

    // The identifiers go in as 5003, then 17, and the listing must keep that order: sorting by
    // identifier would fail the test.
    const auto pack = RunTool(BARPACK_PATH, {"pack", bar, "5003=" + widePath.string(), "17=" + tallPath.string()});
    ASSERT_EQ(pack.status, 0) << pack.output;

    const auto list = RunTool(BARPACK_PATH, {"list", bar});
    ASSERT_EQ(list.status, 0) << list.output;
    // A size is 54 header bytes plus rows padded to four bytes: 8x2 gives 54 + 2 * 24 = 102, 2x4
    // gives 54 + 4 * 8 = 86.
    EXPECT_EQ(list.output,
              "id     type             size  image\n"
              "5003   0x01001021        102  8x2x24\n"
              "17     0x01001021         86  2x4x24\n");

    const auto out = dir.path() / "out";
    const auto extract = RunTool(BARPACK_PATH, {"extract", bar, out});
    ASSERT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(ReadAll(out / "5003.bmp"), wide);
    EXPECT_EQ(ReadAll(out / "17.bmp"), tall);
    // Counts what the folder holds, so a stray third file fails too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);
}

TEST(Barpack, ListFlagsABadImageButShowsTheRest) {
    restest::ScratchDir dir;
    auto deep = Bmp(Pattern(4, 4));
    // Bytes 28 and 29 of a BMP hold its bits per pixel, so only the declared depth changes and the
    // size stays 102.
    restest::PutU16At(deep, 28, 32);
    const auto bar = dir.Write("mixed.bar", Bar({{1, Bmp(Pattern(4, 4))}, {2, deep}, {3, {9, 9}, 0x5}}));
    const auto list = RunTool(BARPACK_PATH, {"list", bar});
    EXPECT_EQ(list.status, 2);
    EXPECT_NE(list.output.find("1      0x01001021        102  4x4x24\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("2      0x01001021        102  bad image: BMP depth is 32 bits"), std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("3      0x00000005          2  -\n"), std::string::npos) << list.output;
}

struct BadCall {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    const char* message;            // part of what barpack says
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

class BarpackRefuses : public testing::TestWithParam<BadCall> {};

// Every refusal exits with 2 and leaves no output file behind.
TEST_P(BarpackRefuses, WithStatusTwo) {
    restest::ScratchDir dir;
    dir.Write("good.bmp", Bmp(Pattern(4, 4)));
    dir.Write("odd.bmp", Bmp(Pattern(3, 4)));
    dir.Write("cut.bar", [] {
        auto bar = Bar({{1, Bmp(Pattern(4, 4))}});
        bar.pop_back();
        return bar;
    }());
    std::string command = "'" BARPACK_PATH "'";
    // RunTool takes an initializer list, which cannot be built from a vector, so the arguments are
    // joined into one command for sh -c. Only the first "@" of each argument is replaced.
    for (std::string arg : GetParam().args) {
        if (const auto at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, dir.path().string());
        command += " '" + arg + "'";
    }
    const auto run = RunTool("/bin/sh", {"-c", command});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
    // The cases name no other outputs than these two. BadImage gives a good image before the odd
    // one, so a file written before all inputs are checked would show here.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bar"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarpackRefuses,
    testing::Values(
        BadCall{"NoCommand", {}, "usage: barpack pack"},
        BadCall{"UnknownCommand", {"unpack", "@/cut.bar"}, "usage:"},
        BadCall{"PackNothing", {"pack", "@/out.bar"}, "usage:"},
        BadCall{"ListTwoFiles", {"list", "@/cut.bar", "@/cut.bar"}, "usage:"},
        BadCall{"NoEquals", {"pack", "@/out.bar", "@/good.bmp"}, "is not ID=FILE.bmp"},
        BadCall{"IdNotANumber", {"pack", "@/out.bar", "x=@/good.bmp"}, "is not ID=FILE.bmp"},
        BadCall{"IdTooLarge", {"pack", "@/out.bar", "65536=@/good.bmp"}, "is not ID=FILE.bmp"},
        BadCall{"NoFile", {"pack", "@/out.bar", "5="}, "is not ID=FILE.bmp"},
        BadCall{"MissingImage", {"pack", "@/out.bar", "5=@/none.bmp"}, "No such file"},
        BadCall{"BadImage", {"pack", "@/out.bar", "5=@/good.bmp", "6=@/odd.bmp"}, "odd.bmp: BMP size 3 x 4"},
        BadCall{"DuplicateId", {"pack", "@/out.bar", "5=@/good.bmp", "5=@/good.bmp"}, "identifier 5 appears twice"},
        BadCall{"ListNotABar", {"list", "@/good.bmp"}, "good.bmp: not a resource file"},
        BadCall{"ExtractTruncated", {"extract", "@/cut.bar", "@/out"}, "cut.bar: entry 0 (id 1)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
