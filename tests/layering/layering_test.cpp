// The layering check on a small fixture tree with one forbidden include, and its rules' syntax.
#include "layering.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace layering {
namespace {

// The project's rules without their known lines, which name files of the
// real tree.
std::string ProjectRows() {
    std::ifstream in(RULES_FILE);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If the file does
    // not open, the failure is recorded, the loop reads nothing and the caller gets an empty
    // string.
    EXPECT_TRUE(in) << RULES_FILE;
    std::string rows;
    // rfind from position 0 can match only at the start of the line, so a row that has the word
    // further on is kept. getline strips the newline and the loop puts it back, so text a caller
    // appends starts on a line of its own.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("known:", 0) != 0) rows += line + "\n";
    return rows;
}

// A parse failure is recorded with its message but does not stop the check, which then runs on
// whatever was parsed.
Report CheckFixture(const std::string& rulesText) {
    Rules rules;
    std::string error;
    EXPECT_TRUE(ParseRules(rulesText, &rules, &error)) << error;
    return Check(FIXTURE_DIR, rules);
}

TEST(Layering, ReportsExactlyTheFixturesForbiddenInclude) {
    const Report report = CheckFixture(ProjectRows());
    // The count shows that the files without a forbidden include were read too, not just the one
    // reported.
    EXPECT_EQ(report.checked, 6);
    EXPECT_EQ(report.failures, std::vector<std::string>{"module/game/boat.cpp:3: includes module/applet/applet.h, "
                                                        "which module/game must not include"});
    EXPECT_TRUE(report.known.empty());
}

TEST(Layering, AKnownIncludeIsReportedWithoutFailingAndAStaleOneFails) {
    const Report report = CheckFixture(ProjectRows() +
                                       "known: module/game/boat.cpp module/applet/applet.h\n"
                                       "known: module/game/gone.cpp module/applet/applet.h\n");
    EXPECT_EQ(report.known, std::vector<std::string>{"module/game/boat.cpp:3: includes module/applet/applet.h, "
                                                     "which module/game must not include"});
    EXPECT_EQ(report.failures, std::vector<std::string>{"known: module/game/gone.cpp module/applet/applet.h: no such "
                                                        "forbidden include any more; take the line out of the rules"});
}

// A row may name one file: it holds that file and no other of its folder.
TEST(Layering, ARowNamingAFileAppliesToThatFileAlone) {
    const std::string rules = "roots: . simulator\n";
    EXPECT_EQ(CheckFixture(rules + "simulator/resources/reader.cpp: simulator/resources/reader.h\n").failures,
              std::vector<std::string>{"simulator/resources/reader.cpp:2: includes simulator/resources/reader.h, "
                                       "which simulator/resources/reader.cpp must not include"});
    // The include of image.h stands in reader.cpp, so a row for the header beside it must find
    // nothing.
    EXPECT_TRUE(CheckFixture(rules + "simulator/resources/reader.h: simulator/common/image.h\n").failures.empty());
    // This is the start of reader.cpp's path but neither that file nor a folder above it; a bare
    // comparison of prefixes would report it.
    EXPECT_TRUE(CheckFixture(rules + "simulator/resources/read: simulator/\n").failures.empty());
}

// Without the roots the build gives, "applet/applet.h" names nothing, and
// without the except list the allowed image header is forbidden.
TEST(Layering, ResolvesThroughTheRootsAndHonoursExceptions) {
    EXPECT_TRUE(CheckFixture("roots: .\nmodule/game: module/applet/\n").failures.empty());
    // The row forbids all of simulator/, so even the header from the file's own folder counts, and
    // image.h is reported once for each of the two lines that include it.
    EXPECT_EQ(CheckFixture("roots: . simulator\nsimulator/resources: simulator/\n").failures,
              (std::vector<std::string>{
                  "simulator/resources/reader.cpp:2: includes simulator/resources/reader.h, which simulator/resources "
                  "must not include",
                  "simulator/resources/reader.cpp:3: includes simulator/common/image.h, which simulator/resources "
                  "must not include",
                  "simulator/resources/reader.cpp:4: includes simulator/common/image.h, which simulator/resources "
                  "must not include"}));
}

TEST(Layering, BadRulesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"module/game module/applet/\n", "line 1: 'module/game' is not 'roots:', 'known:' or 'FOLDER:'"},
        {"# rows\n\nmodule/game:\n", "line 3: module/game: names nothing it must not include"},
        {"module/game/: module/applet/\n", "line 1: a row's folder is written without a trailing '/'"},
        {"tools: simulator/ except\n", "line 1: tools: 'except' names nothing"},
        {"roots:\n", "line 1: roots: names no folder"},
        {"known: tools/a.cpp\n", "line 1: known: takes the including file and what it includes"},
    };
    for (const auto& c : cases) {
        Rules rules;
        std::string error;
        EXPECT_FALSE(ParseRules(c.text, &rules, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace layering
