#include "inputs/device_profiles.h"

#include <gtest/gtest.h>

#include "inputs/keys.h"

namespace hsim {
namespace {

TEST(DeviceProfiles, GoodLinesGiveTheirProfiles) {
    DeviceProfiles p;
    std::string error;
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
    EXPECT_EQ(tiny->keys, (std::set<uint16_t>{0xE031, 0xE032, 0xE033, 0xE034, 0xE035}));
    EXPECT_EQ(p.Find("big")->heapBytes, 2u * 1024 * 1024);
    EXPECT_EQ(p.Find("big")->keys.size(), AllKeys().size());
    EXPECT_EQ(p.Find("mid")->heapBytes, 512u * 1024);
    EXPECT_EQ(p.Find("mid")->keys.size(), 14u);
    EXPECT_FALSE(p.Find("Tiny"));
    // The listing writes the key sets back in the file's terms.
    EXPECT_EQ(KeySetText(tiny->keys), "arrows,select");
    EXPECT_EQ(KeySetText(p.Find("mid")->keys), "digits,star,pound,up,down");
    EXPECT_EQ(KeySetText(p.Find("big")->keys), "all");
}

TEST(DeviceProfiles, BadLinesAreRefusedWithFileLineAndReason) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a 1x1 1\n", "d.txt:1: a profile is NAME WIDTHxHEIGHT HEAP KEYS (3 words here)"},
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

TEST(DeviceProfiles, TheShippedFileHasTheHandsetsAndTheDefault) {
    DeviceProfiles p;
    std::string error;
    ASSERT_TRUE(LoadDeviceProfiles(SOURCE_DIR "/assets/devices.txt", &p, &error)) << error;
    for (const char* name : {"128x160", "176x208", "176x220", "240x320", "320x240"}) {
        const DeviceProfile* d = p.Find(name);
        ASSERT_TRUE(d) << name;
        // Each is named after its screen.
        EXPECT_EQ(std::to_string(d->screen.width) + "x" + std::to_string(d->screen.height), name);
    }
    ASSERT_TRUE(p.Find(kDefaultDevice));
    // The game needs its arrows on every handset.
    for (const DeviceProfile& d : p.profiles)
        for (const char* k : {"up", "down", "left", "right"}) EXPECT_TRUE(d.keys.contains(*KeyCodeByName(k))) << d.name;
    const std::string list = DeviceListText(p);
    EXPECT_NE(list.find("240x320     240x320  heap 1048576 bytes  keys all  (default)\n"), std::string::npos) << list;
}

// A long name and a long key set are listed whole, one line each.
TEST(DeviceProfiles, TheListKeepsLongNamesAndKeySetsWhole) {
    const std::string name(150, 'n');
    DeviceProfiles p;
    std::string error;
    ASSERT_TRUE(ParseDeviceProfiles(name + " 96x64 4096 0,2,4,6,8,star,up,left,soft2,clear\nb 1x1 1 up\n", "d.txt", &p,
                                    &error))
        << error;
    const std::string list = DeviceListText(p);
    const std::string keys = KeySetText(p.profiles[0].keys);
    EXPECT_EQ(list, name + "   96x64   heap    4096 bytes  keys " + keys + "\n" +
                        "b             1x1    heap       1 bytes  keys up\n");
}

}  // namespace
}  // namespace hsim
