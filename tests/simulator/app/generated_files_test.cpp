// The files the build makes from hsim's tables: the default key map as a
// --keymap file, and the bash completion.
#include "app/generated_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/options.h"
#include "inputs/key_map.h"

namespace hsim {
namespace {

// Counts the lines that start with '#', or with `comments` false all the others, blank lines
// included. A '#' further along does not make a comment, so "pound     #" counts as a binding.
int CountLines(const std::string& text, bool comments) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += (line.rfind('#', 0) == 0) == comments;
    return count;
}

TEST(GeneratedFiles, TheKeyMapFileHasEveryBindingOfTheDefaultMapAndLoadsAsIt) {
    const std::string text = DefaultKeyMapText();
    KeyMap map;
    std::string error;
    ASSERT_TRUE(KeyMap::Parse(text, "keymap.txt", &map, &error)) << error;
    EXPECT_EQ(map.ListText(), KeyMap::Default().ListText());
    // A line a binding of --list-keys (those above "window keys:").
    const std::string list = KeyMap::Default().ListText();
    // The window keys listed after that heading are not part of the key map file, so the list is
    // cut there before counting.
    EXPECT_EQ(CountLines(text, false), CountLines(list.substr(0, list.find("window keys:")), false));
    // The leading newline ties each match to the start of a line.
    EXPECT_NE(text.find("\nup        Up\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nselect    Keypad Enter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nstar      Shift+8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npound     #\n"), std::string::npos) << text;
}

TEST(GeneratedFiles, TheCompletionNamesEveryOptionAndEveryChoice) {
    const std::string script = BashCompletionText();
    for (const OptionSpec& spec : OptionTable()) {
        const std::string name(spec.name);
        // The space or quote after the name ends it, so --device cannot pass merely because
        // --devices is in the script.
        EXPECT_TRUE(script.find(name + " ") != std::string::npos || script.find(name + "'") != std::string::npos)
            << name;
        // Choices are looked for as one quoted string, so a missing or reordered value fails.
        if (!spec.choices.empty()) {
            EXPECT_NE(script.find("'" + std::string(spec.choices) + "'"), std::string::npos) << spec.name;
        }
    }
    EXPECT_NE(script.find("complete -F _hsim hsim\n"), std::string::npos);
}

}  // namespace
}  // namespace hsim
