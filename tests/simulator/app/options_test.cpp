/*
 * Checks how ParseCommandLine turns an argument list into Options, or into a single error text
 * when it refuses the list. The tests move from defaults and accepted spellings to refused values
 * and combinations, and compare error messages word for word, so rewording a message means editing
 * the table here too. Two tests tie other descriptions of the options to the parser: the fixed
 * choices in OptionTable and the lines of UsageText are each fed back through it. Most accepted
 * command lines carry companion options only because the parser also checks options against each
 * other.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace hsim {
namespace {

// Taking a vector lets a test write its arguments as a braced list. The views own no text, so a
// std::string passed in must outlive the call.
bool Parse(std::vector<std::string_view> args, Options* options, std::string* error) {
    return ParseCommandLine(args, options, error);
}

TEST(CommandLine, DefaultsWithoutArguments) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({}, &o, &error)) << error;
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.screen);  // the device's
    EXPECT_TRUE(o.device.empty());
    EXPECT_TRUE(o.modulePath.empty());
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.frames);
}

TEST(CommandLine, EveryOptionTakesItsValueInEitherSpelling) {
    Options o;
    std::string error;
    // Both spellings, "--name value" and "--name=value", are mixed on purpose, and the one bare
    // word becomes the module path. --headless passes only because --frames gives the run an end,
    // and --every only because --png-dir is there.
    ASSERT_TRUE(Parse({"--headless", "--frames", "100", "--screen=176x208", "--seed", "0", "--heap-limit",
                       "65536", "--fail-alloc=3", "--log", "run.log", "--input", "s.txt", "--resources", "res",
                       "--screenshot", "last.png", "--png-dir", "out", "--every", "10", "game.so"},
                      &o, &error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 100u);
    EXPECT_EQ(o.screen, (ScreenSize{176, 208}));
    // Zero is a legal seed, while --frames and --fail-alloc start at 1.
    EXPECT_EQ(o.seed, 0u);
    EXPECT_EQ(o.heapLimit, 65536u);
    EXPECT_EQ(o.failAlloc, 3u);
    EXPECT_EQ(o.logPath, "run.log");
    EXPECT_EQ(o.inputPath, "s.txt");
    EXPECT_EQ(o.resourcesDir, "res");
    EXPECT_EQ(o.screenshotPath, "last.png");
    EXPECT_EQ(o.pngDir, "out");
    EXPECT_EQ(o.every, 10u);
    EXPECT_EQ(o.modulePath, "game.so");
    EXPECT_FALSE(o.watch);
    EXPECT_FALSE(o.restartOnStop);
}

TEST(CommandLine, RestartAndWatchAreFlags) {
    Options o;
    std::string error;
    // Without --headless nothing has to end the run, so no --frames is needed.
    ASSERT_TRUE(Parse({"--restart-on-stop", "--watch", "--record", "run.txt"}, &o, &error)) << error;
    EXPECT_TRUE(o.restartOnStop);
    EXPECT_TRUE(o.watch);
}

// Heap sizes as the device profiles write them.
TEST(CommandLine, HeapLimitTakesBytesKAndM) {
    // K multiplies by 1024 and M by 1024 * 1024, so 64K is 65536. 4096M is exactly the 4G limit
    // and must still be accepted; 5000M is refused in the table of errors further down.
    const struct {
        const char* text;
        // 64 bits wide because 4096M is 4294967296, one more than a uint32_t can hold.
        uint64_t bytes;
    } cases[] = {{"1000", 1000}, {"64K", 65536}, {"1M", 1048576}, {"4096M", uint64_t{1} << 32}};
    for (const auto& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(Parse({"--heap-limit", c.text}, &o, &error)) << c.text << ": " << error;
        EXPECT_EQ(o.heapLimit, c.bytes) << c.text;
    }
}

TEST(CommandLine, TheProductOptionsTakeTheirValues) {
    Options o;
    std::string error;
    // No --headless here: --keymap, --speed and --shot-dir are refused together with it.
    ASSERT_TRUE(Parse({"--device", "176x208", "--keymap=keys.txt", "--speed", "0.5", "--record", "r.txt", "--stats",
                       "--log-keys", "--heap-limit", "1000", "--shot-dir", "shots"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.device, "176x208");
    EXPECT_EQ(o.keymapPath, "keys.txt");
    EXPECT_DOUBLE_EQ(o.speed, 0.5);
    EXPECT_EQ(o.recordPath, "r.txt");
    EXPECT_TRUE(o.stats);
    EXPECT_TRUE(o.logKeys);
    EXPECT_EQ(o.heapLimit, 1000u);
    EXPECT_EQ(o.shotDir, "shots");
    EXPECT_DOUBLE_EQ(o.watchdogSeconds, 5);  // the default
    // The same Options is parsed into again from here on. The first call set --speed, --keymap and
    // --shot-dir, which --headless refuses, so the headless calls below succeed only if each call
    // is judged by its own arguments.
    ASSERT_TRUE(Parse({"--watchdog", "0.25"}, &o, &error)) << error;
    EXPECT_DOUBLE_EQ(o.watchdogSeconds, 0.25);
    ASSERT_TRUE(Parse({"--watchdog=0"}, &o, &error)) << error;
    // Zero is the bottom of the accepted range, not an error as it is for --speed.
    EXPECT_DOUBLE_EQ(o.watchdogSeconds, 0);
    // A replay ends by itself, so it needs no --frames headless; the
    // listings need nothing else.
    ASSERT_TRUE(Parse({"--headless", "--replay", "r.txt"}, &o, &error)) << error;
    EXPECT_EQ(o.replayPath, "r.txt");
    ASSERT_TRUE(Parse({"--headless", "--list-devices", "--list-keys"}, &o, &error)) << error;
    EXPECT_TRUE(o.listDevices && o.listKeys);
}

TEST(CommandLine, DevicesAndVersion) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--devices", "phones.txt", "--device=tiny"}, &o, &error)) << error;
    EXPECT_EQ(o.devicesPath, "phones.txt");
    EXPECT_EQ(o.device, "tiny");
    EXPECT_FALSE(Parse({"--devices="}, &o, &error));
    EXPECT_EQ(error, "--devices: needs a non-empty value");
    // --version, like --help, wins over the other checks.
    ASSERT_TRUE(Parse({"--headless", "--version"}, &o, &error)) << error;
    EXPECT_TRUE(o.version);
    // Winning over the checks between options does not excuse a malformed --version: a value
    // attached to a flag is still refused.
    EXPECT_FALSE(Parse({"--version=1"}, &o, &error));
    EXPECT_EQ(error, "--version takes no value");
    EXPECT_EQ(VersionText(), "hsim " HSIM_VERSION "\n");
}

// The fixed values the completion offers are the ones the parser takes.
TEST(CommandLine, EveryChoiceOfTheTableIsAccepted) {
    int choices = 0;
    for (const OptionSpec& spec : OptionTable()) {
        // The choices are words separated by white space; an option without any gives no words and
        // is passed over.
        std::istringstream words{std::string(spec.choices)};
        for (std::string word; words >> word; ++choices) {
            Options o;
            std::string error;
            // The "=" spelling keeps option and value in one argument, and the named string stays
            // alive while Parse reads its view.
            const std::string arg = std::string(spec.name) + "=" + word;
            EXPECT_TRUE(Parse({"--headless", "--frames", "1", arg}, &o, &error)) << arg << ": " << error;
        }
    }
    // Without this total the loops would also pass on a table that offers no choices at all.
    // Adding or removing a choice means changing the sum.
    EXPECT_EQ(choices, 2 + 3 + 9);  // --gl, --fail-create, --fail-egl
}

TEST(CommandLine, BadOptionsAndValuesAreOneLineEach) {
    // Several cases sit right at a limit or a parsing trap. 4294967296 is one above the largest
    // seed, "12x" starts as a valid number but has text left over, and "0x320" is read as width 0
    // and height 320, not as hexadecimal. "nan" compares false with both limits, so a test for
    // "below the minimum or above the maximum" alone would let it through.
    struct Case {
        std::vector<std::string_view> args;
        const char* error;
    } cases[] = {
        {{"--frame", "3"}, "unknown option --frame (see --help)"},
        {{"--frames"}, "--frames needs a value: N"},
        {{"--frames", "0"}, "--frames: '0' is not a whole number from 1 to 1000000000"},
        {{"--frames", "12x"}, "--frames: '12x' is not a whole number from 1 to 1000000000"},
        {{"--frames", "-1"}, "--frames: '-1' is not a whole number from 1 to 1000000000"},
        {{"--seed", "4294967296"}, "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
        {{"--screen", "240"}, "--screen: '240' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {{"--screen", "0x320"}, "--screen: '0x320' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {{"--screen", "240x99999"}, "--screen: '240x99999' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {{"--fail-alloc", "0"}, "--fail-alloc: '0' is not a whole number from 1 to 18446744073709551615"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--log="}, "--log: needs a non-empty value"},
        {{"a.so", "b.so"}, "more than one module given: a.so and b.so"},
        {{"--every", "2"}, "--every needs --png-dir"},
        {{"--headless"}, "--headless needs --frames, --input or --replay, or the run would never end"},
        {{"--speed", "0"}, "--speed: '0' is not a number from 0.05 to 20"},
        {{"--speed", "fast"}, "--speed: 'fast' is not a number from 0.05 to 20"},
        {{"--speed", "21"}, "--speed: '21' is not a number from 0.05 to 20"},
        {{"--speed", "nan"}, "--speed: 'nan' is not a number from 0.05 to 20"},
        {{"--watchdog", "-1"}, "--watchdog: '-1' is not a number of seconds from 0 to 86400"},
        {{"--watchdog", "5s"}, "--watchdog: '5s' is not a number of seconds from 0 to 86400"},
        {{"--watchdog", "nan"}, "--watchdog: 'nan' is not a number of seconds from 0 to 86400"},
        {{"--headless", "--frames", "1", "--speed", "2"},
         "--speed needs the window; --headless runs in virtual time as fast as it can"},
        {{"--headless", "--frames", "1", "--keymap", "keys.txt"}, "--keymap needs the window; it means nothing with --headless"},
        {{"--small-gif"}, "--small-gif needs --capture FILE.gif"},
        {{"--small-gif", "--capture", "run.mp4"}, "--small-gif needs --capture FILE.gif"},
        {{"--gif-dither", "--capture", "run.mp4"}, "--gif-dither needs --capture FILE.gif"},
        {{"--heap-limit", "0"}, "--heap-limit: '0' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {{"--heap-limit", "64k"}, "--heap-limit: '64k' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {{"--heap-limit", "5000M"}, "--heap-limit: '5000M' is not a heap size (bytes, or a number of K or M, up to 4G)"},
        {{"--input", "a", "--replay", "b"}, "--input and --replay both give the run's events; give one"},
        {{"--gl-check", "--no-gl-check"}, "--gl-check and --no-gl-check: give one"},
        {{"--watch", "--replay", "run.txt"},
         "--watch and --replay: a reloaded module's frames are not the recording's; give one"},
        {{"--restart-on-stop", "--replay", "run.txt"},
         "--restart-on-stop and --replay: a recording ends with its stop; give one"},
        {{"--watch=yes"}, "--watch takes no value"},
        {{"--watch", "--load-state", "s.state"}, "--watch and --load-state: a reload replays the run from its start; give one"},
        {{"--device="}, "--device: needs a non-empty value"},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--headless", "--frames", "1", "--scale", "2"}, "--scale needs the window; it means nothing with --headless"},
        {{"--headless", "--frames", "1", "--shot-dir", "shots"},
         "--shot-dir needs the window; --headless writes where --screenshot, --png-dir and --capture say"},
        // An output given twice would leave one of the two unwritten.
        {{"--capture", "run.gif", "--capture", "run.mp4"},
         "--capture: given twice (run.gif and run.mp4): one run writes one; give it once"},
        {{"--screenshot=a.png", "--screenshot=b.png"},
         "--screenshot: given twice (a.png and b.png): one run writes one; give it once"},
        {{"--record", "a.txt", "--record", "b.txt"},
         "--record: given twice (a.txt and b.txt): one run writes one; give it once"},
    };
    // Each case gets a fresh Options and error, so no message carries over from the case before.
    // The expectations do not stop the loop, and one run reports every failing case.
    for (const auto& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, HelpListsEveryOptionOnALineOfItsOwn) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--headless", "-h"}, &o, &error)) << error;  // help wins over other checks
    EXPECT_TRUE(o.help);
    // Each option line names an option the parser knows, once, and keeps two
    // spaces before its text.
    std::istringstream lines(UsageText());
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 can match only at the start of the line, so this skips headings
        // and other text that is not an option line.
        if (line.rfind("  --", 0) != 0) continue;
        // The search starts after the indent, which is itself two spaces and would otherwise be
        // found as the gap.
        const size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        // In "  --frames N  text" the first space from position 2 is at 10, so 10 - 2 = 8
        // characters give "--frames". The gap asserted above guarantees that there is such a
        // space.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name << " listed twice";
        seen.push_back(name);
        Options parsed;
        // The result is ignored because a bare name may rightly fail: "--frames" alone lacks its
        // value. Only an "unknown option" error would mean that the help names something the
        // parser does not know.
        Parse({name}, &parsed, &error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
        // Cleared so that a message from this name cannot be taken for the next one's.
        error.clear();
    }
    // Guards against a change in the help's layout that would make the loop skip its lines and
    // check nothing.
    EXPECT_GT(seen.size(), 20u);
}

}  // namespace
}  // namespace hsim
