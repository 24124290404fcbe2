// The base applet, and the faults hsim already names: each hostile applet
// run under hsim ends with its status and says its line.
#include "hostile_run.h"

namespace {

using hostile::Row;

const Row kRows[] = {
    {"well_behaved", {}, 0, "leaks: none"},
    {"leaks_a_block", {}, 3, "leak: 32 bytes, leaks_a_block.cpp:7, allocation #1"},
};

class HostileApplet : public testing::TestWithParam<Row> {};

TEST_P(HostileApplet, EndsWithItsStatusAndNamesItsFault) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, HostileApplet, testing::ValuesIn(kRows), hostile::RowName);

}  // namespace
