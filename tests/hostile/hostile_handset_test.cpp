// The GL and EGL an applet is told under hsim, end to end: an applet written
// from the platform header alone (acts/handset_told.cpp) says what it is
// told and draws with the configuration eglChooseConfig gives it for no
// attributes; each row names the handset, the backend and what it must say.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostile_run.h"
#include "simulator/common/image.h"
#include "support/png_reader.h"

namespace {

namespace fs = std::filesystem;

struct Told {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each must be in the log
    bool drawsTexture;               // the left half green (glDrawTexiOES)
};

const std::vector<std::string> kDefault = {
    "applet: told: EGL 1.0\n",
    "applet: told: EGL_VENDOR [hsim] EGL_VERSION [1.0 hsim] EGL_EXTENSIONS []\n",
    "applet: told: eglChooseConfig(NULL) gives 2, the first R5 G6 B5 A0 depth 16\n",
    "applet: told: GL_VENDOR [hsim] GL_RENDERER [hsim 240x320] GL_VERSION [OpenGL ES-CL 1.0] GL_EXTENSIONS []\n",
    "applet: told: GL_RED_BITS 5\n",
    "applet: told: eglGetProcAddress glClear the table's, eglSwapBuffers the table's, glDrawTexiOES null, "
    "glQueryMatrixxOES null, glGenBuffers null, eglBindAPI null\n",
    "leaks: none\n",
};

const Told kRows[] = {
    {"DefaultOnMesa", {"--gl", "mesa"}, kDefault, false},
    {"DefaultOnNull", {}, kDefault, false},
    {"WithExtensionsOnMesa",
     {"--gl", "mesa", "--device", "320x240"},
     {
         "applet: told: EGL 1.0\n",
         "applet: told: GL_VENDOR [hsim] GL_RENDERER [hsim 320x240] GL_VERSION [OpenGL ES-CL 1.0] GL_EXTENSIONS "
         "[GL_OES_draw_texture GL_OES_query_matrix]\n",
         "applet: told: eglGetProcAddress glClear the table's, eglSwapBuffers the table's, glDrawTexiOES an entry, "
         "glQueryMatrixxOES an entry, glGenBuffers null, eglBindAPI null\n",
         "leaks: none\n",
     },
     true},
};

class HostileHandset : public testing::TestWithParam<Told> {};

TEST_P(HostileHandset, TheAppletIsToldTheHandsetsGLAndEGLAndDrawsWithIt) {
    const Told& row = GetParam();
    const fs::path dir = hostile::TestFolder("hostile_handset_" + std::string(row.name));
    fs::create_directories(dir);
    std::vector<std::string> args = {"--headless", "--frames", "3", "--gl", "null", "--seed", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const bool mesa = std::find(row.args.begin(), row.args.end(), "mesa") != row.args.end();
    if (mesa) args.insert(args.end(), {"--screenshot", "shot.png"});
    args.push_back(std::string(HOSTILE_DIR) + "/handset_told.so");
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(HSIM, args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& said = run.err;
    for (const std::string& line : row.lines) EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n" << said;
    if (mesa) {
        hsim::RgbImage shot;
        std::string error;
        ASSERT_TRUE(hsim::ReadPng((dir / "shot.png").string(), &shot, &error)) << error;
        // Within one of each channel: GL rounds 0x8000 either way.
        const auto near = [&](int x, int y, std::vector<int> want) {
            const uint8_t* p = shot.View().Pixel(x, y);
            for (int i = 0; i < 3; ++i)
                if (std::abs(p[i] - want[static_cast<size_t>(i)]) > 1) return false;
            return true;
        };
        const std::vector<int> orange = {255, 128, 0}, green = {0, 255, 0};
        EXPECT_TRUE(near(shot.width * 3 / 4, shot.height / 2, orange));
        EXPECT_TRUE(near(shot.width / 4, shot.height / 2, row.drawsTexture ? green : orange));
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Handsets, HostileHandset, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Told>& row) { return std::string(row.param.name); });

// This applet takes its configuration from eglChooseConfig, not
// eglGetConfigs: --fail-egl reaches that way too, and a step it never takes
// is said at the end instead of passing for one it survived.
TEST(HostileHandsetFaults, ChooseConfigFailsAndAStepNeverTakenIsSaid) {
    const struct {
        const char* step;
        std::vector<std::string> lines;  // each once
        std::vector<std::string> absent;
    } kCases[] = {
        {"chooseconfig",
         {"] egl: eglChooseConfig refused (fault injection)\n", "] applet: told: the bring-up failed\n",
          "] leaks: none\n"},
         {"applet: told: eglChooseConfig(NULL) gives", ": the applet never "}},
        {"getconfigs",
         {"] --fail-egl getconfigs: the applet never called eglGetConfigs\n",
          "applet: told: eglChooseConfig(NULL) gives 2, the first R5 G6 B5 A0 depth 16\n", "] leaks: none\n"},
         {"refused (fault injection)", "the bring-up failed"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.step);
        const fs::path dir = hostile::TestFolder("hostile_handset_fail_" + std::string(c.step));
        fs::create_directories(dir);
        const hsim::test::FinishedRun run = hsim::test::RunToEnd(
            HSIM,
            {"--headless", "--frames", "3", "--gl", "null", "--seed", "1", "--fail-egl", c.step,
             std::string(HOSTILE_DIR) + "/handset_told.so"},
            dir);
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines) {
            const size_t at = run.err.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << run.err;
            if (at != std::string::npos) {
                EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << line;
            }
        }
        for (const std::string& part : c.absent) EXPECT_EQ(run.err.find(part), std::string::npos) << part;
        fs::remove_all(dir);
    }
}

}  // namespace
