// The rooms drawn for the docs: folders and the arrows between them, the drawing's arrows, and its fingerprint.
#include <gtest/gtest.h>

#include "layering.h"

namespace layering {
namespace {

using Arrows = std::vector<std::pair<std::string, std::string>>;

// Four includes make two arrows: run.cpp and main.cpp give the same pair, and main.cpp's include
// of run.h stays within sim/app. The platform folder is a room although it appears only as a
// target.
TEST(Rooms, FoldersAreRoomsAndIncludesBetweenThemArrowsEachPairOnce) {
    const RoomGraph graph = Rooms({{"sim/app/run.cpp", 3, "sim/loop/loop.h"},
                                   {"sim/app/main.cpp", 1, "sim/loop/loop.h"},
                                   {"sim/app/main.cpp", 2, "sim/app/run.h"},
                                   {"sim/loop/loop.cpp", 1, "platform/platform.h"}});
    EXPECT_EQ(graph.rooms, (std::vector<std::string>{"platform", "sim/app", "sim/loop"}));
    EXPECT_EQ(graph.arrows, (Arrows{{"sim/app", "sim/loop"}, {"sim/loop", "platform"}}));
}

TEST(Rooms, TheFixtureTreesRoomsAreItsFolders) {
    Rules rules;
    std::string error;
    ASSERT_TRUE(ParseRules("roots: . module simulator\n", &rules, &error)) << error;
    int files = 0;
    const RoomGraph graph = Rooms(Includes(FIXTURE_DIR, {"module", "simulator"}, rules, &files));
    EXPECT_EQ(files, 6);
    // reader.cpp includes image.h twice and a header of its own folder once, yet
    // simulator/resources has a single arrow.
    EXPECT_EQ(graph.arrows, (Arrows{{"module/game", "module/applet"}, {"simulator/resources", "simulator/common"}}));
}

// An arrow that a longer path gives is not drawn; one in a circle is drawn
// red, however it could be reached.
TEST(Rooms, TheDrawingLeavesOutImpliedArrowsAndMarksCircles) {
    // The arrow from a to c is implied by a to b to c, so only the two shorter steps may be drawn.
    const RoomGraph chain{{"a", "b", "c"}, {{"a", "b"}, {"a", "c"}, {"b", "c"}}};
    const std::string dot = Dot(chain);
    EXPECT_NE(dot.find("\"a\" -> \"b\";"), std::string::npos) << dot;
    EXPECT_NE(dot.find("\"b\" -> \"c\";"), std::string::npos) << dot;
    // The text searched for stops before the semicolon, so the arrow would also be found if it
    // were drawn with attributes.
    EXPECT_EQ(dot.find("\"a\" -> \"c\""), std::string::npos) << dot;
    EXPECT_EQ(dot.find("[color=\"#d03030\""), std::string::npos) << dot;

    // Each arrow here closes the circle for the other, so both must be kept and coloured.
    const RoomGraph circle{{"a", "b"}, {{"a", "b"}, {"b", "a"}}};
    const std::string red = Dot(circle);
    EXPECT_NE(red.find("\"a\" -> \"b\" [color=\"#d03030\""), std::string::npos) << red;
    EXPECT_NE(red.find("\"b\" -> \"a\" [color=\"#d03030\""), std::string::npos) << red;
}

TEST(Rooms, TheFingerprintFollowsRoomsAndArrowsAndIsInTheDrawing) {
    const RoomGraph one{{"a", "b"}, {{"a", "b"}}};
    const RoomGraph reversed{{"a", "b"}, {{"b", "a"}}};
    // Same arrows as the first graph plus a room without any, so the fingerprint has to cover the
    // rooms themselves and not just the arrows.
    const RoomGraph more{{"a", "b", "c"}, {{"a", "b"}}};
    EXPECT_EQ(Fingerprint(one), Fingerprint(RoomGraph{{"a", "b"}, {{"a", "b"}}}));
    EXPECT_NE(Fingerprint(one), Fingerprint(reversed));
    EXPECT_NE(Fingerprint(one), Fingerprint(more));
    // layering_check --current looks for the fingerprint as plain text in the drawing, so Dot must
    // write it unaltered.
    EXPECT_NE(Dot(one).find(Fingerprint(one)), std::string::npos);
}

}  // namespace
}  // namespace layering
