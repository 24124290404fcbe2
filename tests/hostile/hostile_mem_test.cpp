// Memory the applet can write is never trusted: a view rewritten after its
// surface is made, pointers that are no object handed to EGL, text placed
// at the ends of the 32-bit range, a debugPrint format that would write or
// read what is not there, a line that would forge hsim's. hsim copes, says
// so where it refuses, and ends the run normally.
#include "hostile_run.h"

namespace {

using hostile::Row;

const Row kRows[] = {
    {"mem_view_geometry", {"--gl", "mesa", "--screenshot", "shot.png"}, 0, "leaks: none"},
    {"mem_wild_window",
     {"--gl", "mesa"},
     0,
     "egl: eglCreateWindowSurface: the native window 0xdead0000beef is not a view of the screen's bitmap"},
    {"mem_wild_display",
     {"--gl", "mesa"},
     0,
     "egl: eglGetDisplay: the native display 0xdead0000beef is not the display object"},
    {"mem_text_at_int_min", {"--gl", "mesa", "--screenshot", "shot.png"}, 0, "leaks: none"},
    {"mem_debugprint_n", {}, 0, "#     2] applet: count%n\n"},
    {"mem_forged_line", {}, 0, "] applet: all fine\\n[    300 ms #    10] leaks: none\\x1b[2K\n"},
};

class HostileMemory : public testing::TestWithParam<Row> {};

TEST_P(HostileMemory, EndsWithItsStatusAndNamesItsFault) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, HostileMemory, testing::ValuesIn(kRows), hostile::RowName);

}  // namespace
