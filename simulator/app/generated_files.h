// Files the build makes from hsim's own tables and installs beside it: the
// bash completion (from the option table) and the default key map in the
// --keymap format (from the built-in map). hsim-gen writes them.
#pragma once

#include <string>

namespace hsim {

// A bash completion script for hsim: every option of the table; the
// values of an option with fixed choices; files for FILE, folders for DIR,
// the device names (from `hsim --list-devices`, with the line's --devices)
// for NAME; shared objects for the module.
std::string BashCompletionText();

// The built-in key map as a --keymap file, a line a binding, with a header
// that says how to use it.
std::string DefaultKeyMapText();

}  // namespace hsim
