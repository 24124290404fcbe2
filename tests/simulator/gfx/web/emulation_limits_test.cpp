// What the page's GL emulation would throw on is kept from it: left out with
// one log line, or given in the form it takes; the rest goes on unchanged.
#include "gfx/web/emulation_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "recording_gl.h"

namespace hsim {
namespace {

// One row of the table. The call runs against the limited GL, and the names in reached must come
// out of the recording GL behind it in that order. An empty logged demands that no line at all is
// written, not merely that the text goes unchecked.
struct LimitCase {
    const char* what;
    std::function<void(const FloatGL&)> call;
    std::vector<std::string> reached;  // the calls the emulation gets, in order
    std::string logged;                // a line naming this, or nothing
};

// Four components are as many as the vector entries tried here take. They differ from one another,
// so a swapped or repeated component shows in a comparison.
const GLfloat kValues[4] = {0.25f, 0.5f, 0.75f, 1.0f};

TEST(EmulationLimitsTest, WhatTheEmulationThrowsOnIsKeptFromIt) {
    const std::vector<LimitCase> cases = {
        {"light position", [](auto& gl) { gl.glLightfv(GL_LIGHT0, GL_POSITION, kValues); }, {"glLightfv"}, ""},
        {"light diffuse", [](auto& gl) { gl.glLightfv(GL_LIGHT1, GL_DIFFUSE, kValues); }, {"glLightfv"}, ""},
        {"spot cutoff", [](auto& gl) { gl.glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, kValues); }, {},
         "glLightfv of 0x1206"},
        {"attenuation", [](auto& gl) { gl.glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, kValues); }, {},
         "glLightfv of 0x1208"},
        {"material shininess", [](auto& gl) { gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, kValues); },
         {"glMaterialfv"}, ""},
        {"material emission", [](auto& gl) { gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kValues); }, {},
         "glMaterialfv of 0x1600"},
        {"ambient and diffuse",
         [](auto& gl) { gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, kValues); },
         {"glMaterialfv", "glMaterialfv"}, ""},
        {"two-sided", [](auto& gl) { gl.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1); }, {"glLightModelf"}, ""},
        {"two-sided as a vector", [](auto& gl) { gl.glLightModelfv(GL_LIGHT_MODEL_TWO_SIDE, kValues); },
         {"glLightModelf"}, ""},
        {"scene ambient", [](auto& gl) { gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kValues); }, {"glLightModelfv"},
         ""},
        {"unknown light model", [](auto& gl) { gl.glLightModelf(0x0B51, 1); }, {}, "glLightModelf of 0x0b51"},
        {"texture matrix", [](auto& gl) { gl.same.glMatrixMode(GL_TEXTURE); }, {"glMatrixMode"}, ""},
        {"no such matrix", [](auto& gl) { gl.same.glMatrixMode(0x1234); }, {}, "glMatrixMode of 0x1234"},
        {"current coordinates", [](auto& gl) { gl.glTexCoord4f(0, 0, 0, 1); }, {}, "glMultiTexCoord4x"},
        {"anything else", [](auto& gl) { gl.glRotatef(90, 0, 0, 1); }, {"glRotatef"}, ""},
    };
    const FloatGL recording = RecordingGL();
    const FloatGL& limited = WithinEmulation(recording);
    // Capture lets the lines be counted after a call. Both switches belong to the log the tests
    // share, so they are put back at the end for whatever runs next.
    Log::Get().SetCapture(true);
    Log::Get().SetQuiet(true);
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder adds to one shared list, so it is emptied per row to leave just this row's
        // calls in it.
        gCalls.clear();
        // The captured lines pile up from row to row; the count taken here marks where this row's
        // own lines begin.
        const size_t linesBefore = Log::Get().Captured().size();
        c.call(limited);
        std::vector<std::string> names;
        // Names alone are compared. The ambient and diffuse row therefore shows two glMaterialfv
        // calls but not what they carried; the next test looks at that.
        for (const Call& call : gCalls) names.push_back(call.name);
        EXPECT_EQ(names, c.reached);
        const auto& lines = Log::Get().Captured();
        const bool said = std::any_of(lines.begin() + static_cast<ptrdiff_t>(linesBefore), lines.end(),
                                      [&](const std::string& line) { return line.find(c.logged) != std::string::npos; });
        // An empty string is found in any line, so the search above cannot prove silence. An
        // unchanged line count does.
        if (c.logged.empty()) EXPECT_EQ(lines.size(), linesBefore);
        else EXPECT_TRUE(said) << "no log line names " << c.logged;
    }
    Log::Get().SetQuiet(false);
    Log::Get().SetCapture(false);
}

TEST(EmulationLimitsTest, AmbientAndDiffuseGivesBothTheSameValues) {
    const FloatGL recording = RecordingGL();
    gCalls.clear();
    WithinEmulation(recording).glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, kValues);
    // Stops the test on a wrong count, since the lines below index both calls. In the recorded
    // arguments, 0 is the face and 1 the parameter name.
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].args[1], GL_AMBIENT);
    EXPECT_EQ(gCalls[1].args[1], GL_DIFFUSE);
    const std::vector<float> expected(kValues, kValues + 4);
    EXPECT_EQ(gCalls[0].values, expected);
    EXPECT_EQ(gCalls[1].values, expected);
}

// Three equal calls must add exactly one line. Quadratic attenuation appears in no other test
// here, so a memory of past lines that outlasts a test could not have used this one up already.
TEST(EmulationLimitsTest, WhatIsLeftOutIsSaidOnce) {
    const FloatGL recording = RecordingGL();
    const FloatGL& limited = WithinEmulation(recording);
    Log::Get().SetCapture(true);
    Log::Get().SetQuiet(true);
    const size_t before = Log::Get().Captured().size();
    for (int i = 0; i < 3; ++i) limited.glLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, kValues);
    EXPECT_EQ(Log::Get().Captured().size(), before + 1);
    Log::Get().SetQuiet(false);
    Log::Get().SetCapture(false);
}

}  // namespace
}  // namespace hsim
