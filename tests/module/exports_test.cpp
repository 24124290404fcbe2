// The shipped module's export table and its dynamic dependencies, read from
// the built library itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/run_tool.h"

namespace {

// Everything a shell command prints on its standard output.
std::string RunCommand(const std::string& command) { return tooltest::RunShell(command).output; }

// Defined dynamic symbols by name, with their addresses.
std::map<std::string, std::string> ExportedSymbols() {
    // Splitting on white space relies on three fields per line: address, type and name. Undefined
    // symbols have no address and would shift every later field, which is why --defined-only is
    // needed. A version suffix is cut at '@', so foo@@V1 is filed under foo.
    std::map<std::string, std::string> symbols;
    std::istringstream lines(RunCommand("nm -D --defined-only " TREASURE_SO));
    std::string address, type, name;
    while (lines >> address >> type >> name) symbols[name.substr(0, name.find('@'))] = address;
    return symbols;
}

// Each pair holds the second name first, then the plain name whose address it must share.
const char* const kAliases[][2] = {{"_eglGetDisplay", "eglGetDisplay"},
                                   {"_eglCopyBuffers", "eglCopyBuffers"},
                                   {"_eglCreatePixmapSurface", "eglCreatePixmapSurface"},
                                   {"_eglCreateWindowSurface", "eglCreateWindowSurface"}};

TEST(Exports, TheModuleExportsExactlyItsEntryTheFunctionsAndTheSecondNames) {
    std::set<std::string> expected = {"AEEMod_Load"};
// The function lists take a macro and apply it to each entry; this one uses the name and drops the
// rest.
#define EXPECT_NAME(ret, name, params, args) expected.insert(#name);
    PF_GL_FUNCTIONS(EXPECT_NAME)
    PF_EGL_FUNCTIONS(EXPECT_NAME)
#undef EXPECT_NAME
    for (const auto& alias : kAliases) expected.insert(alias[0]);
    // A set swallows duplicates, so the count catches a repeated or lost name: 1 entry point, 4
    // second names and 102 listed functions make 107.
    ASSERT_EQ(expected.size(), 107u);

    std::set<std::string> exported;
    for (const auto& [name, address] : ExportedSymbols()) exported.insert(name);
    EXPECT_EQ(exported, expected);
}

TEST(Exports, SecondNamesShareTheAddressOfThePlainNames) {
    const auto symbols = ExportedSymbols();
    for (const auto& alias : kAliases) {
        SCOPED_TRACE(alias[0]);
        // at() throws on a missing key, so presence is asserted first.
        ASSERT_TRUE(symbols.count(alias[0]) && symbols.count(alias[1]));
        EXPECT_EQ(symbols.at(alias[0]), symbols.at(alias[1]));
    }
}

TEST(Exports, TheModuleNeedsNoGLOrEGLLibrary) {
    const std::string dynamic = RunCommand("readelf -d " TREASURE_SO);
    // Without this, a readelf run that printed nothing would pass, as the loop would have no line
    // to object to.
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        EXPECT_EQ(line.find("libEGL"), std::string::npos) << line;
        EXPECT_EQ(line.find("libGLES"), std::string::npos) << line;
        // The dot keeps this to libGL itself; it does not match libGLES, hence the separate check
        // above.
        EXPECT_EQ(line.find("libGL."), std::string::npos) << line;
    }
}

}  // namespace
