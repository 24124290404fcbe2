// The checking GL against applets that misuse it: each bad call is skipped
// before Mesa with one line naming it, and the run ends with status 3.
#include <regex>

#include "hostile_run.h"

namespace {

using hostile::Row;

// RunRow appends these after its own "--gl null", so the later "--gl mesa" is the one that counts.
const std::vector<std::string> kMesa = {"--gl", "mesa", "--gl-check"};

// The expected byte counts follow from tightly packed vertices of three 4-byte GL_FIXED: vertices
// 0 to 200 are 201 x 12 = 2412 bytes, 0 to 2 are 36. Texts that reach a pointer which varies
// between runs stop at "0x". The clean row proves that the checks alone do not change the status.
const Row kRows[] = {
    {"glcheck_clean", kMesa, 0, "leaks: none"},
    {"glcheck_indices_past_arrays", kMesa, 3,
     "read for vertices 0 to 200 (2412 bytes from byte 0) is not the applet's memory; the call is skipped at "
     "glcheck_indices_past_arrays.so+0x"},
    {"glcheck_freed_pointer", kMesa, 3, "read for vertices 0 to 2 (36 bytes from byte 0) is not the applet's memory"},
    {"glcheck_wild_pointer", kMesa, 3, "the vertex array (3 x GL_FIXED, stride 0, at 0x10)"},
    {"glcheck_stride_past_block", kMesa, 3, "stride 24, at 0x"},
    {"glcheck_texture_int_max", kMesa, 3,
     "glTexImage2D(GL_TEXTURE_2D, 0, 6408, 2147483647, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x"},
    {"glcheck_texture_short_data", kMesa, 3, "its 256 bytes of data at 0x"},
    {"glcheck_gl_error", kMesa, 3, "glEnable(0x1234) in frame 1 gave GL_INVALID_ENUM"},
};

// The plain TEST below needs a suite name of its own, since GoogleTest wants one fixture class per
// suite.
class HostileGLCheck : public testing::TestWithParam<Row> {};

TEST_P(HostileGLCheck, EndsWithItsStatusAndNamesItsFault) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, HostileGLCheck, testing::ValuesIn(kRows), hostile::RowName);

// Counts overlapping matches too, as the search resumes one character after the last hit: "aa" is
// in "aaa" twice.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Two bad calls a frame for 4 frames: a line a frame, and the applet's own
// glGetError still sees each error. Without the checks (the environment's
// or --no-gl-check over it), nothing is said.
TEST(HostileGLCheckErrors, SaidOncePerFunctionAndFrameAndStillTheApplet_s) {
    namespace fs = std::filesystem;
    const fs::path dir = hostile::TestFolder("hostile_glcheck_errors");
    fs::create_directories(dir);
    struct Variant {
        const char* env;
        const char* option;
        bool check;
    };
    for (const Variant v : {Variant{"1", "--gl-check", true}, Variant{"1", "--seed=1", true},
                            Variant{"0", "--seed=1", false}, Variant{"1", "--no-gl-check", false}}) {
        const bool check = v.check;
        SCOPED_TRACE(std::string("HSIM_GL_CHECK=") + v.env + " " + v.option);
        const hsim::test::FinishedRun run = hsim::test::RunToEnd(
            HSIM,
            {"--headless", "--frames", "4", "--gl", "mesa", "--seed", "1", v.option,
             std::string(HOSTILE_DIR) + "/glcheck_gl_error.so"},
            dir, {{"HSIM_GL_CHECK", v.env}});
        EXPECT_EQ(run.status, check ? 3 : 0);
        const std::string& said = run.err;
        for (int frame = 1; frame <= 4; ++frame)
            EXPECT_EQ(Occurrences(said, "glEnable(0x1234) in frame " + std::to_string(frame) + " gave GL_INVALID_ENUM"),
                      check ? 1u : 0u)
                << said;
        EXPECT_EQ(Occurrences(said, "glGetError after the bad glEnable: 0x500"), 4u) << said;
        EXPECT_EQ(Occurrences(said, "gl-check: 0 call(s) skipped, 8 GL error(s)"), check ? 1u : 0u) << said;
    }
    fs::remove_all(dir);
}

}  // namespace
