// The include layering check: which folders may not include which, and the includes that break it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layering {

// One row: files under `folder` (or the one file it names, to hold a file
// in place beside others of its folder) must not include anything under a
// `forbidden` prefix unless it is under an `allowed` one. A prefix ending in
// '/' is a folder, any other a single file.
struct Rule {
    std::string folder;
    std::vector<std::string> forbidden;
    std::vector<std::string> allowed;
};

// An include a row forbids that is there today and waits to be moved: it
// is reported but does not fail the check; one no longer there does.
struct Known {
    std::string file, target;
};

struct Rules {
    // Where `#include "x"` looks after the including file's own folder, as
    // the build's include directories give it ("." is the root itself).
    std::vector<std::string> roots;
    std::vector<Rule> rows;
    std::vector<Known> known;
};

// Parses the rules text; false with `error` ("line N: ...") on a bad line.
bool ParseRules(const std::string& text, Rules* rules, std::string* error);

struct Report {
    int checked = 0;                    // files read
    std::vector<std::string> failures;  // forbidden includes, then known ones no longer there
    std::vector<std::string> known;     // forbidden includes listed as known
};

// Every include under `root` that a row forbids, as
// "file:line: includes X, which FOLDER must not include", in file order.
Report Check(const std::filesystem::path& root, const Rules& rules);

}  // namespace layering
