/*
 * Checks how device profile text becomes DeviceProfile records and how those are written back as
 * text. A line gives a name, screen, heap and keys, then optional fields for what the GL and EGL
 * report and for the processor; the tests look the results up by name or by position. The refusal
 * tests compare whole messages, so wording and line numbers are fixed here too. One test loads the
 * shipped assets/devices.txt instead of text of its own, and an edit to that file can fail it.
 */
#include "inputs/device_profiles.h"

#include <gtest/gtest.h>

#include <functional>

#include "inputs/keys.h"

namespace hsim {
namespace {

TEST(DeviceProfiles, GoodLinesGiveTheirProfiles) {
    DeviceProfiles p;
    std::string error;
    // The lines mix tabs, runs of spaces, a blank line and a trailing comment, none of which may
    // change the result.
    ASSERT_TRUE(ParseDeviceProfiles("# handsets\n"
                                    "tiny  96x64  4096 arrows,select   # no digits\n"
                                    "\n"
                                    "big\t320x240\t2M\tall\n"
                                    "mid 176x208 512K digits,star,pound,up,down\n",
                                    "d.txt", &p, &error))
        << error;
    ASSERT_EQ(p.profiles.size(), 3u);
    const DeviceProfile* tiny = p.Find("tiny");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->screen, (ScreenSize{96, 64}));
    EXPECT_EQ(tiny->heapBytes, 4096u);
    // The expected codes are the four arrows and select, as arrows is a group name that stands for
    // four keys.
    EXPECT_EQ(tiny->keys, (std::set<uint16_t>{0xE031, 0xE032, 0xE033, 0xE034, 0xE035}));
    // The M suffix multiplies by 1024 twice: 2M is 2097152 bytes.
    EXPECT_EQ(p.Find("big")->heapBytes, 2u * 1024 * 1024);
    EXPECT_EQ(p.Find("big")->keys.size(), AllKeys().size());
    EXPECT_EQ(p.Find("mid")->heapBytes, 512u * 1024);
    // Ten digits, star, pound, up and down make 14.
    EXPECT_EQ(p.Find("mid")->keys.size(), 14u);
    EXPECT_FALSE(p.Find("Tiny"));
    // The listing writes the key sets back in the file's terms.
    EXPECT_EQ(KeySetText(tiny->keys), "arrows,select");
    EXPECT_EQ(KeySetText(p.Find("mid")->keys), "digits,star,pound,up,down");
    EXPECT_EQ(KeySetText(p.Find("big")->keys), "all");
}

TEST(DeviceProfiles, BadLinesAreRefusedWithFileLineAndReason) {
    // 5000M is 5242880000 bytes, above the 4G limit of 4294967296, so the limit applies to the
    // product and not just to the digits.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a 1x1 1\n", "d.txt:1: a profile is NAME WIDTHxHEIGHT HEAP KEYS [FIELD=VALUE ...] (3 words here)"},
        {"ok 1x1 1 all\nb/c 1x1 1 all\n", "d.txt:2: 'b/c' is not a name (letters, digits, '-', '_', '.')"},
        {"a 1x1 1 all\na 2x2 1 all\n", "d.txt:2: profile a is given twice"},
        {"a 0x10 1 all\n", "d.txt:1: '0x10' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {"a 240 1 all\n", "d.txt:1: '240' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {"a 1x1 0 all\n", "d.txt:1: '0' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {"a 1x1 12G all\n", "d.txt:1: '12G' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {"a 1x1 5000M all\n", "d.txt:1: '5000M' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {"a 1x1 1 arrows,fire\n", "d.txt:1: unknown key or key group 'fire'"},
        {"a 1x1 1 up,,down\n", "d.txt:1: unknown key or key group ''"},
        {"# nothing\n", "d.txt: no profiles"},
    };
    for (const Case& c : cases) {
        DeviceProfiles p;
        std::string error;
        EXPECT_FALSE(ParseDeviceProfiles(c.text, "d.txt", &p, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// A profile that names nothing of its GL and EGL tells the defaults, its
// own name in the renderer.
TEST(DeviceProfiles, WithoutFieldsAProfileTellsTheDefaultGLAndEGL) {
    DeviceProfiles p;
    std::string error;
    ASSERT_TRUE(ParseDeviceProfiles("tiny 96x64 4096 all\n", "d.txt", &p, &error)) << error;
    const HandsetGL& gl = p.profiles[0].gl;
    EXPECT_EQ(gl.eglVendor, "hsim");
    EXPECT_EQ(gl.eglVersion, "1.0 hsim");
    // The major and minor numbers agree with the 1.0 that starts the version string.
    EXPECT_EQ(gl.eglMajor, 1);
    EXPECT_EQ(gl.eglMinor, 0);
    EXPECT_EQ(gl.glVendor, "hsim");
    EXPECT_EQ(gl.glVersion, "OpenGL ES-CL 1.0");
    EXPECT_EQ(gl.glRenderer, "hsim tiny");
    EXPECT_TRUE(gl.glExtensions.empty());
    EXPECT_EQ(gl.GLExtensionsText(), "");
    // A configuration lists red, green, blue, alpha, depth and stencil bits. Comparing the vectors
    // also fixes the order of the two.
    EXPECT_EQ(gl.configs, (std::vector<HandsetConfig>{{8, 8, 8, 0, 16, 0}, {5, 6, 5, 0, 16, 0}}));
}

TEST(DeviceProfiles, FieldsAfterTheKeysSetWhatTheGLAndEGLTell) {
    // Each case starts from the defaults and changes just the fields it names, so a parser that
    // disturbed another field would fail too.
    struct Case {
        const char* fields;
        std::function<void(HandsetGL*)> expect;  // changes the defaults to what the fields give
    } cases[] = {
        {"egl-vendor=Acme", [](HandsetGL* g) { g->eglVendor = "Acme"; }},
        {"egl-vendor=\"Acme  Mobile\"", [](HandsetGL* g) { g->eglVendor = "Acme  Mobile"; }},
        {"egl-version=1.1", [](HandsetGL* g) { g->eglVersion = "1.1", g->eglMinor = 1; }},
        {"egl-version=\"1.3 Acme EGL\"", [](HandsetGL* g) { g->eglVersion = "1.3 Acme EGL", g->eglMinor = 3; }},
        {"gl-vendor=\"\"", [](HandsetGL* g) { g->glVendor = ""; }},
        {"gl-version=\"OpenGL ES-CM 1.1 Acme\"", [](HandsetGL* g) { g->glVersion = "OpenGL ES-CM 1.1 Acme"; }},
        {"gl-renderer=\"Acme 3D\"\tgl-vendor=Acme",
         [](HandsetGL* g) { g->glRenderer = "Acme 3D", g->glVendor = "Acme"; }},
        {"gl-extensions=GL_OES_draw_texture,GL_OES_read_format",
         [](HandsetGL* g) { g->glExtensions = {"GL_OES_draw_texture", "GL_OES_read_format"}; }},
        {"gl-extensions=", [](HandsetGL*) {}},
        {"configs=565/16", [](HandsetGL* g) { g->configs = {{5, 6, 5, 0, 16, 0}}; }},
        {"configs=8888/24/8,4444/0,888/16",
         [](HandsetGL* g) { g->configs = {{8, 8, 8, 8, 24, 8}, {4, 4, 4, 4, 0, 0}, {8, 8, 8, 0, 16, 0}}; }},
        {"gl-extensions=GL_OES_query_matrix   # a comment",
         [](HandsetGL* g) { g->glExtensions = {"GL_OES_query_matrix"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        DeviceProfiles p;
        std::string error;
        ASSERT_TRUE(ParseDeviceProfiles(std::string("h 10x10 1K all ") + c.fields + "\n", "d.txt", &p, &error))
            << error;
        // A default HandsetGL is the expected base, except for the renderer, which takes in the
        // profile name h when no field sets it.
        HandsetGL want;
        want.glRenderer = "hsim h";
        c.expect(&want);
        const HandsetGL& got = p.profiles[0].gl;
        EXPECT_EQ(got.eglVendor, want.eglVendor);
        EXPECT_EQ(got.eglVersion, want.eglVersion);
        // The two numbers come from the version text: "1.3 Acme EGL" gives major 1 and minor 3.
        EXPECT_EQ(got.eglMajor, want.eglMajor);
        EXPECT_EQ(got.eglMinor, want.eglMinor);
        EXPECT_EQ(got.glVendor, want.glVendor);
        EXPECT_EQ(got.glVersion, want.glVersion);
        EXPECT_EQ(got.glRenderer, want.glRenderer);
        EXPECT_EQ(got.glExtensions, want.glExtensions);
        EXPECT_EQ(got.configs, want.configs);
    }
    // Zero alpha and zero stencil are left out of the text, so this one is 888/16, while the next
    // has both and is written 8888/24/8.
    EXPECT_EQ(HandsetConfigText({8, 8, 8, 0, 16, 0}), "888/16");
    EXPECT_EQ(HandsetConfigText({8, 8, 8, 8, 24, 8}), "8888/24/8");
}

TEST(DeviceProfiles, BadFieldsAreRefusedWithFileLineAndReason) {
    // Both tails are shared by several expected messages; this list has to change when the set of
    // extensions on offer does.
    const std::string offered =
        "(GL_OES_byte_coordinates, GL_OES_compressed_paletted_texture, GL_OES_draw_texture, GL_OES_query_matrix, "
        "GL_OES_read_format)";
    const std::string config =
        " is not a configuration: RGB or RGBA digits (each 0 to 8, red, green and blue at least 1), '/' and the "
        "depth bits (0 to 24), optionally '/' and the stencil bits (0 to 8)";
    const struct {
        std::string fields;
        std::string error;
    } cases[] = {
        {"vendor", "'vendor' is not FIELD=VALUE (after the keys only fields may follow)"},
        {"=x", "'=x' is not FIELD=VALUE (after the keys only fields may follow)"},
        {"gl-colour=red",
         "unknown field 'gl-colour' (egl-vendor, egl-version, gl-vendor, gl-version, gl-renderer, gl-extensions, "
         "configs, cpu-mhz, cpi)"},
        {"gl-vendor=a gl-vendor=b", "field gl-vendor is given twice"},
        {"gl-vendor=\"Acme", "the value of gl-vendor has no closing '\"'"},
        {"gl-vendor=\"Acme #1\"", "the value of gl-vendor has no closing '\"'"},
        {"gl-vendor=\"Acme\"x", "the quoted value of gl-vendor runs on past its '\"'"},
        {"gl-vendor=Ac\"me", "the value of gl-vendor has a '\"' inside it (quote the whole value)"},
        {"gl-vendor=\"\x01\"", "gl-vendor '\x01' is not printable ASCII"},
        {"egl-version=2.0", "egl-version '2.0' is not an EGL version string: 1.0 to 1.5, then the end or a space and "
                            "anything"},
        {"egl-version=1.6", "egl-version '1.6' is not an EGL version string: 1.0 to 1.5, then the end or a space and "
                            "anything"},
        {"egl-version=1.0hsim", "egl-version '1.0hsim' is not an EGL version string: 1.0 to 1.5, then the end or a "
                                "space and anything"},
        {"gl-version=\"OpenGL ES 1.0\"",
         "gl-version 'OpenGL ES 1.0' is not a GL ES 1.x version string: 'OpenGL ES-CL' or 'OpenGL ES-CM', a space, "
         "1.0 or 1.1, then the end or a space and anything"},
        {"gl-version=\"OpenGL ES-CL 2.0\"",
         "gl-version 'OpenGL ES-CL 2.0' is not a GL ES 1.x version string: 'OpenGL ES-CL' or 'OpenGL ES-CM', a "
         "space, 1.0 or 1.1, then the end or a space and anything"},
        {"gl-extensions=GL_OES_draw_texture,GL_OES_framebuffer_object",
         "GL extension 'GL_OES_framebuffer_object' is not one hsim offers " + offered},
        {"gl-extensions=GL_OES_draw_texture,,GL_OES_read_format", "GL extension '' is not one hsim offers " + offered},
        {"gl-extensions=GL_OES_draw_texture,GL_OES_draw_texture", "GL extension GL_OES_draw_texture is listed twice"},
        {"configs=", "''" + config},
        {"configs=888", "'888'" + config},
        {"configs=88/16", "'88/16'" + config},
        {"configs=088/16", "'088/16'" + config},
        {"configs=898/16", "'898/16'" + config},
        {"configs=888/32", "'888/32'" + config},
        {"configs=888/16/16", "'888/16/16'" + config},
        {"configs=888/16/", "'888/16/'" + config},
        {"configs=888/16,565/16,8880/16", "configuration 888/16 is listed twice"},
        {"cpu-mhz=0", "cpu-mhz '0' is not a positive number of MHz"},
        {"cpu-mhz=-5", "cpu-mhz '-5' is not a positive number of MHz"},
        {"cpu-mhz=fast", "cpu-mhz 'fast' is not a positive number of MHz"},
        {"cpi=1e3", "cpi '1e3' is not a positive number of cycles an instruction"},
        {"cpi=1.3 cpi=2", "field cpi is given twice"},
    };
    // A # starts a comment even between quotes, so "Acme #1" loses its closing quote and fails for
    // that. The list 888/16,565/16,8880/16 counts as a repeat because a zero alpha digit means the
    // same as none, and the message gives the short form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        DeviceProfiles p;
        std::string error;
        EXPECT_FALSE(ParseDeviceProfiles("ok 1x1 1 all\nh 10x10 1K all " + c.fields + "\n", "d.txt", &p, &error));
        EXPECT_EQ(error, "d.txt:2: " + c.error);
    }
}

TEST(DeviceProfiles, TheProcessorFieldsSetTheClockAndTheCyclesAndDefaultTo200MHzAt1_3) {
    DeviceProfiles p;
    std::string error;
    // The first profile names no processor field and so shows the defaults; the second sets both,
    // with a GL field beside them on the same line.
    ASSERT_TRUE(ParseDeviceProfiles("plain 1x1 1 all\nslow 1x1 1 all cpu-mhz=104 cpi=2.5 gl-vendor=x\n", "d.txt", &p,
                                    &error))
        << error;
    EXPECT_EQ(p.Find("plain")->cpu.mhz, 200);
    // EXPECT_EQ compares exactly, with no tolerance for rounding, so the default must be the same
    // number as the literal.
    EXPECT_EQ(p.Find("plain")->cpu.cyclesPerInstruction, 1.3);
    EXPECT_EQ(p.Find("slow")->cpu.mhz, 104);
    EXPECT_EQ(p.Find("slow")->cpu.cyclesPerInstruction, 2.5);
    EXPECT_EQ(p.Find("slow")->gl.glVendor, "x");
}

TEST(DeviceProfiles, TheShippedFileHasTheHandsetsAndTheDefault) {
    DeviceProfiles p;
    std::string error;
    // SOURCE_DIR has to be a string literal set by the build, as it is joined to the path at
    // compile time.
    ASSERT_TRUE(LoadDeviceProfiles(SOURCE_DIR "/assets/devices.txt", &p, &error)) << error;
    for (const char* name : {"128x160", "176x208", "176x220", "240x320", "320x240"}) {
        const DeviceProfile* d = p.Find(name);
        ASSERT_TRUE(d) << name;
        // Each is named after its screen.
        EXPECT_EQ(std::to_string(d->screen.width) + "x" + std::to_string(d->screen.height), name);
    }
    // Later lines dereference this lookup, so a missing default has to stop the test.
    ASSERT_TRUE(p.Find(kDefaultDevice));
    // The game needs its arrows on every handset.
    for (const DeviceProfile& d : p.profiles)
        for (const char* k : {"up", "down", "left", "right"}) EXPECT_TRUE(d.keys.contains(*KeyCodeByName(k))) << d.name;
    const std::string list = DeviceListText(p);
    // The search is for a whole line with its column spacing, so a change to the layout or to this
    // handset's heap, keys or default mark fails it.
    EXPECT_NE(list.find("240x320     240x320  heap 1048576 bytes  keys all  (default)\n"), std::string::npos) << list;
    // The default tells EGL 1.0 and GL ES-CL 1.0 without extensions; one
    // handset offers some.
    const HandsetGL& standard = p.Find(kDefaultDevice)->gl;
    EXPECT_EQ(standard.eglVersion, "1.0 hsim");
    EXPECT_EQ(standard.glVersion, "OpenGL ES-CL 1.0");
    EXPECT_EQ(standard.glRenderer, "hsim 240x320");
    EXPECT_TRUE(standard.glExtensions.empty());
    // Extensions are separated by commas in a profile line, but the text form joins them with
    // spaces.
    EXPECT_EQ(p.Find("320x240")->gl.GLExtensionsText(), "GL_OES_draw_texture GL_OES_query_matrix");
    // The game takes the first configuration: 8-8-8 with a depth buffer.
    for (const DeviceProfile& d : p.profiles) EXPECT_EQ(HandsetConfigText(d.gl.configs.at(0)), "888/16") << d.name;
}

// A long name and a long key set are listed whole, one line each.
TEST(DeviceProfiles, TheListKeepsLongNamesAndKeySetsWhole) {
    // At 150 characters the name is far wider than its column, so any cut would show.
    const std::string name(150, 'n');
    DeviceProfiles p;
    std::string error;
    ASSERT_TRUE(ParseDeviceProfiles(name + " 96x64 4096 0,2,4,6,8,star,up,left,soft2,clear\nb 1x1 1 up\n", "d.txt", &p,
                                    &error))
        << error;
    const std::string list = DeviceListText(p);
    // Taken from KeySetText so that this test does not depend on the order in which keys are
    // written.
    const std::string keys = KeySetText(p.profiles[0].keys);
    // The long name pushes its line to the right instead of being cut. The heap is right-aligned
    // in seven places: 4096 gets three extra spaces and 1 gets six.
    EXPECT_EQ(list, name + "   96x64   heap    4096 bytes  keys " + keys + "\n" +
                        "b             1x1    heap       1 bytes  keys up\n");
}

}  // namespace
}  // namespace hsim
