// The include layering check: which folders may not include which, and the includes that break it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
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

// One quoted include of the tree, resolved as the build resolves it.
struct Include {
    std::string file;    // the including file, relative to the root
    int line = 0;
    std::string target;  // the file it names, relative to the root
};

// Every include of the sources under the root's `tops` that names a file of
// the tree (system and generated headers are left out), in file order.
std::vector<Include> Includes(const std::filesystem::path& root, const std::vector<std::string>& tops,
                              const Rules& rules, int* files = nullptr);

// The rooms of a tree and the arrows between them: a room is a folder that
// holds sources, an arrow says that a file of one includes a file of the
// other (sorted, each pair once).
struct RoomGraph {
    std::vector<std::string> rooms;
    std::vector<std::pair<std::string, std::string>> arrows;
};
RoomGraph Rooms(const std::vector<Include>& includes);

// The graph as Graphviz's dot draws it, rooms grouped by their top folder
// and the two above it, with `fingerprint` as the drawing's comment.
std::string Dot(const RoomGraph& graph);
// A short text that changes whenever a room or an arrow does (not with the
// lines of a file): what a drawing of the graph carries, so that a test can
// tell it is current.
std::string Fingerprint(const RoomGraph& graph);

}  // namespace layering
