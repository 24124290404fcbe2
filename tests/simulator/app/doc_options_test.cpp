// docs/simulator.md's option table held against what hsim --help prints: the same options, with the same arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/run_tool.h"

namespace {

using Options = std::map<std::string, std::string>;  // option -> its argument ("" for a flag)

// The option lines of --help: "  --name [ARG]", then at least two spaces
// and the text.
Options HelpOptions(const std::string& help) {
    Options options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Skips the usage line, blank lines and anything else that does not begin an option.
        if (line.rfind("  --", 0) != 0) continue;
        // The search starts after the indent, whose own two spaces would otherwise match. In "
        // --frames N          end after N" the gap is found at 12, so `left` becomes "--frames N".
        const size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) {
            ADD_FAILURE() << "no two spaces between an option and its text: " << line;
            continue;
        }
        const std::string left = line.substr(2, gap - 2);
        const size_t space = left.find(' ');
        // For a flag `space` is npos, so substr takes the whole of `left` as the name and the
        // argument is empty.
        options[left.substr(0, space)] = space == std::string::npos ? "" : left.substr(space + 1);
    }
    return options;
}

// The rows of the table under "## Options": "| `--name [ARG]` | ... |",
// with "\|" standing for "|".
Options DocOptions(const std::string& doc) {
    Options options;
    const size_t start = doc.find("\n## Options\n");
    // Starting one past `start` keeps the Options heading from matching itself. If no section
    // follows, `end` is npos and substr runs to the end of the text. The heading must exist, since
    // substr throws std::out_of_range when `start` is npos.
    const size_t end = doc.find("\n## ", start + 1);
    std::istringstream lines(doc.substr(start, end - start));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `--", 0) != 0) continue;
        // Takes what stands between the backticks; the first three characters are the bar, a space
        // and the opening backtick.
        std::string cell = line.substr(3, line.find('`', 3) - 3);
        // Erases only the backslash, so "mesa\|null" becomes "mesa|null", as --help writes it.
        for (size_t at; (at = cell.find("\\|")) != std::string::npos;) cell.erase(at, 1);
        const size_t space = cell.find(' ');
        options[cell.substr(0, space)] = space == std::string::npos ? "" : cell.substr(space + 1);
    }
    return options;
}

std::string HsimHelp() { return tooltest::RunShell(tooltest::ShellQuote(HSIM) + " --help").output; }

TEST(DocOptions, TheTableListsEveryOptionOfHelpWithItsArgumentAndNoOther) {
    const Options help = HelpOptions(HsimHelp());
    // Without this, a reader that found nothing would leave the first loop below with nothing to
    // compare.
    ASSERT_TRUE(help.contains("--headless") && help.contains("--frames")) << "no options read from --help";
    std::ifstream in(SIMULATOR_DOC);
    ASSERT_TRUE(in) << SIMULATOR_DOC;
    std::ostringstream doc;
    doc << in.rdbuf();
    const Options documented = DocOptions(doc.str());
    // This pass finds options the table lacks or gives another argument; the one after it finds
    // rows that --help lacks. Failures here do not stop the test, so one run reports every
    // difference.
    for (const auto& [name, argument] : help) {
        const auto row = documented.find(name);
        if (row == documented.end()) {
            ADD_FAILURE() << name << " is in --help but not in the option table of docs/simulator.md";
            continue;
        }
        EXPECT_EQ(row->second, argument) << name << ": the doc's argument differs from --help's";
    }
    for (const auto& [name, argument] : documented)
        EXPECT_TRUE(help.contains(name)) << name << " is in docs/simulator.md's option table but not in --help";
}

// What the readers take from each kind of line.
TEST(DocOptions, TheReadersSeeArgumentsFlagsAndEscapedBars) {
    // Includes the narrowest gap allowed, two spaces after FILE, and a usage line that must be
    // passed over.
    EXPECT_EQ(HelpOptions("usage: hsim\n\n  --frames N          end after N\n  --headless          no window\n"
                          "  --gl mesa|null      which GL\n  --a-very-long-option FILE  text\n"
                          "  --fail-create CLASS  refuse CLASS\n"),
              (Options{{"--frames", "N"},
                       {"--headless", ""},
                       {"--gl", "mesa|null"},
                       {"--a-very-long-option", "FILE"},
                       {"--fail-create", "CLASS"}}));
    // The tables before and after the Options section must add nothing to the result.
    EXPECT_EQ(DocOptions("# x\n\n| `--frames N` | elsewhere |\n\n## Options\n\n| option | meaning |\n|---|---|\n"
                         "| `--gl mesa\\|null` | which |\n| `--headless` | no window |\n\n## Next\n\n"
                         "| `--after X` | another table |\n"),
              (Options{{"--gl", "mesa|null"}, {"--headless", ""}}));
}

}  // namespace
