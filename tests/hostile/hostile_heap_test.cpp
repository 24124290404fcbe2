// Applets that misuse the heap: each is named once, with its block, and
// ends the run with status 3.
#include "hostile_run.h"

namespace {

using hostile::Row;

// RunRow looks for each text as a plain substring, so a row can stop where the output starts to
// vary: the two "no block (0x" rows end before the address. Frame numbers are part of the match,
// and must fall within RunRow's 10 frames.
const Row kRows[] = {
    {"heap_overrun", {}, 3,
     "heap: block #1 (32 bytes, \"heap_overrun.cpp\" line 4) overrun by 32 bytes, found at frame 3"},
    {"heap_underrun", {}, 3,
     "heap: block #1 (32 bytes, \"heap_underrun.cpp\" line 4) underrun by 4 bytes, found at frame 3"},
    {"heap_write_after_free", {}, 3,
     "heap: block #1 (32 bytes, \"heap_write_after_free.cpp\" line 9) written after free at offset 8, found at "
     "frame 3"},
    {"heap_double_free", {}, 3,
     "heap: block #1 (32 bytes, \"heap_double_free.cpp\" line 9) freed twice (first at frame 2), found at frame 3"},
    {"heap_free_stack", {}, 3, "heap: free of an address that is no block (0x"},
    {"heap_free_static", {}, 3, "heap: free of an address that is no block (0x"},
    {"heap_free_interior", {}, 3,
     "heap: free of an address inside block #1 (32 bytes, \"heap_free_interior.cpp\" line 10) at offset 8, found at "
     "frame 3"},
    {"heap_tag_freed", {}, 3,
     "heap: block #1 (32 bytes, \"heap_tag_freed.cpp\" line 9) tagged after it was freed, found at frame 3"},
    {"heap_overrun_live", {}, 3,
     "heap: block #1 (32 bytes, \"heap_overrun_live.cpp\" line 10) overrun by 1 byte, found at frame 4"},
    {"heap_overrun_leaked", {}, 3,
     "heap: block #1 (32 bytes, \"heap_overrun_leaked.cpp\" line 12) overrun by 8 bytes, found at the end of the run"},
};

class HostileHeap : public testing::TestWithParam<Row> {};

TEST_P(HostileHeap, EndsWithItsStatusAndNamesItsFault) { hostile::RunRow(GetParam()); }

// RowName turns the act into the test's name, so an act may appear only once in the table and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Acts, HostileHeap, testing::ValuesIn(kRows), hostile::RowName);

// The end of a run that both overran and leaked a block: the fault, the
// count of faults beside the figures, and the leak, in that order.
TEST(HostileHeapReport, SaysTheFaultThenItsCountThenTheLeak) {
    namespace fs = std::filesystem;
    // The table runs the same act in "hostile_heap_overrun_leaked", so this name must differ, or
    // one test could remove the other's folder.
    const fs::path dir = hostile::TestFolder("hostile_heap_report");
    fs::create_directories(dir);
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(
        HSIM, {"--headless", "--frames", "3", "--gl", "null", "--seed", "1", std::string(HOSTILE_DIR) + "/heap_overrun_leaked.so"},
        dir);
    EXPECT_EQ(run.status, 3);
    // The offsets are compared below, so all three texts must be found in one stream.
    const std::string& said = run.err;
    const size_t fault = said.find("overrun by 8 bytes, found at the end of the run");
    const size_t count = said.find("heap: 1 fault(s) found");
    // The leak gives the block's own 32 bytes, without the 8 written past it.
    const size_t leak = said.find("leak: 32 bytes, heap_overrun_leaked.cpp:12, allocation #1");
    // A missing text gives npos, the largest size_t, so without these checks a lost leak line
    // would still pass as coming last. A failure here returns at once and leaves the folder in
    // place.
    ASSERT_NE(fault, std::string::npos) << said;
    ASSERT_NE(count, std::string::npos) << said;
    ASSERT_NE(leak, std::string::npos) << said;
    EXPECT_LT(fault, count);
    EXPECT_LT(count, leak);
    fs::remove_all(dir);
}

}  // namespace
