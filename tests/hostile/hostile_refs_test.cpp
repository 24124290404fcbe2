// References, not objects: an applet that keeps a reference too many on an
// object hsim handed it leaks it, named; one that releases one too many is
// refused, named with the frame, and nothing hsim still uses is freed.
#include "hostile_run.h"

namespace {

using hostile::Row;

const Row kRows[] = {
    {"refs_keeps_display", {}, 3, "leak: the applet still holds 1 reference to the display"},
    {"refs_keeps_device_bitmap", {}, 3, "leak: the applet still holds 1 reference to the device bitmap"},
    {"refs_keeps_view", {}, 3, "leak: the applet still holds 1 reference to a view of the device bitmap"},
    {"refs_keeps_shell", {}, 3, "leak: the module still holds 1 shell reference(s)"},
    {"refs_keeps_resource_bitmap",
     {"--resources", RESOURCE_DIR},
     3,
     "leak: the applet still holds 1 reference to resource bitmap 5003 of textures.bar"},
    {"refs_overreleases_display",
     {},
     3,
     "hsim: the applet released the display once more than it referenced it, frame 3"},
    {"refs_overreleases_screen",
     {"--gl", "mesa"},
     3,
     "hsim: the applet released the device bitmap once more than it referenced it, frame 0"},
    {"refs_overreleases_resource_bitmap",
     {"--resources", RESOURCE_DIR},
     3,
     "hsim: the applet released resource bitmap 5001 of textures.bar once more than it referenced it, frame 0"},
    {"refs_overreleases_shell", {}, 3, "hsim: the applet released the shell once more than it referenced it, frame 2"},
};

class HostileRefs : public testing::TestWithParam<Row> {};

TEST_P(HostileRefs, EndsWithItsStatusAndNamesItsFault) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, HostileRefs, testing::ValuesIn(kRows), hostile::RowName);

}  // namespace
