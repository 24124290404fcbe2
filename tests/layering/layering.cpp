// Reads every source's quoted includes, resolves them as the build does and applies the layering rows.
#include "layering.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace layering {
namespace fs = std::filesystem;

namespace {

// Splits on whitespace of any kind and length, so no word is ever empty and a blank text gives an
// empty list. ParseRules relies on both.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// compare() clamps the count to the text's length, so a text shorter than the prefix is simply
// unequal. An empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// `path` lies in `folder` (a folder given without its trailing '/').
bool InFolder(const std::string& path, const std::string& folder) {
    // The added '/' keeps siblings apart: simulator/gfx2/a.cpp starts with simulator/gfx, but does
    // not lie in it.
    return StartsWith(path, folder + "/");
}

// The extension is compared as written, case included. A file without one yields an empty
// extension, which is not in the set.
bool IsSource(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
    return kExtensions.contains(path.extension().string());
}

// The file an include names, relative to `root`, or empty when none of the
// places the compiler would look has it (a system or generated header).
std::string Resolve(const fs::path& root, const fs::path& includer, const std::string& name, const Rules& rules) {
    // The includer's own folder comes before the roots, and the roots keep the order of the rules
    // file. The first candidate that exists wins, so a header next to its includer hides one of
    // the same name under a root.
    std::vector<fs::path> candidates{includer.parent_path() / name};
    for (const std::string& r : rules.roots) candidates.push_back(root / r / name);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // With the error code a candidate that cannot be looked at counts as absent instead of
        // throwing. A hit is made canonical before it is made relative, so that an include of
        // "../platform/gl.h" from game/ becomes platform/gl.h, the form the rows' prefixes are
        // compared with.
        if (fs::is_regular_file(candidate, ec))
            return fs::relative(fs::weakly_canonical(candidate), fs::weakly_canonical(root)).generic_string();
    }
    return {};
}

}  // namespace

// Builds the rules in a local and moves them out only after the last line parsed, so on failure
// *rules is left as it was and *error holds the first bad line's number and reason.
bool ParseRules(const std::string& text, Rules* rules, std::string* error) {
    Rules parsed;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // A '#' starts a comment anywhere in the line. Lines left blank by this are skipped below
        // but have already been counted, so the numbers in errors match the file.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // words[0] is never empty here, so back() is valid. The colon must touch the head: "game :
        // x/" fails because its first word is "game".
        if (words[0].back() != ':') return fail("'" + words[0] + "' is not 'roots:', 'known:' or 'FOLDER:'");
        const std::string head = words[0].substr(0, words[0].size() - 1);
        words.erase(words.begin());
        if (head == "known") {
            if (words.size() != 2) return fail("known: takes the including file and what it includes");
            parsed.known.push_back({words[0], words[1]});
            continue;
        }
        if (head == "roots") {
            if (words.empty()) return fail("roots: names no folder");
            // Several roots: lines add up, in file order, which is also the order Resolve
            // searches.
            parsed.roots.insert(parsed.roots.end(), words.begin(), words.end());
            continue;
        }
        // InFolder appends its own '/', so a head kept as "game/" would look for "game//" and
        // match no file.
        if (head.empty() || head.back() == '/') return fail("a row's folder is written without a trailing '/'");
        Rule rule{head, {}, {}};
        // For "game: simulator/ tests/ except simulator/api.h", forbidden gets the two prefixes
        // before the word and allowed the one after it. Without "except" the iterator is
        // words.end(), and all words are forbidden.
        const auto except = std::find(words.begin(), words.end(), "except");
        rule.forbidden.assign(words.begin(), except);
        if (except != words.end()) rule.allowed.assign(except + 1, words.end());
        if (rule.forbidden.empty()) return fail(head + ": names nothing it must not include");
        if (except != words.end() && rule.allowed.empty()) return fail(head + ": 'except' names nothing");
        parsed.rows.push_back(rule);
    }
    *rules = std::move(parsed);
    return true;
}

// Gives the includes that resolve to a file, with file and target relative to root. *count, when
// asked for, is the number of source files read, those without includes among them.
std::vector<Include> Includes(const fs::path& root, const std::vector<std::string>& tops, const Rules& rules,
                              int* count) {
    std::vector<fs::path> files;
    for (const std::string& top : tops) {
        std::error_code ec;
        // A top folder that does not exist is passed over and adds no files.
        if (!fs::is_directory(root / top, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the reports the same from run to
    // run.
    std::sort(files.begin(), files.end());
    if (count) *count = static_cast<int>(files.size());
    // Only the quoted form matches, not <...>. The last quote is written \" because a plain )"
    // would end the raw string there. Lines are matched singly, so an include under an #if counts
    // whatever its condition.
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> includes;
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, root).generic_string();
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, kInclude)) continue;
            std::string target = Resolve(root, file, match[1].str(), rules);
            if (!target.empty()) includes.push_back({name, number, std::move(target)});
        }
    }
    return includes;
}

// Tests each include against each row that covers its file, so one include may be reported once
// per row it breaks. A breach listed as known goes to report.known, others to report.failures.
Report Check(const fs::path& root, const Rules& rules) {
    Report report;
    // Each top folder a row names, read once.
    std::set<std::string> tops;
    // "simulator/gfx" gives "simulator"; a row without '/' gives its whole name. The set keeps a
    // folder shared by several rows from being read twice.
    for (const Rule& rule : rules.rows) tops.insert(rule.folder.substr(0, rule.folder.find('/')));
    const std::vector<Include> includes =
        Includes(root, std::vector<std::string>(tops.begin(), tops.end()), rules, &report.checked);
    // Runs parallel to rules.known: entry k turns true once a breach matches that line.
    std::vector<bool> knownSeen(rules.known.size(), false);
    for (const Include& include : includes) {
        for (const Rule& rule : rules.rows) {
            // The equality lets a row name a single file as well as a folder.
            if (!InFolder(include.file, rule.folder) && include.file != rule.folder) continue;
            // Unlike a row's folder, forbidden and allowed entries are plain prefixes: "platform/"
            // covers what lies in that folder, "platform" would also cover platform2/a.h.
            auto under = [&](const std::string& prefix) { return StartsWith(include.target, prefix); };
            if (std::none_of(rule.forbidden.begin(), rule.forbidden.end(), under) ||
                std::any_of(rule.allowed.begin(), rule.allowed.end(), under))
                continue;
            const std::string said = include.file + ":" + std::to_string(include.line) + ": includes " +
                                     include.target + ", which " + rule.folder + " must not include";
            bool known = false;
            // The search does not stop at the first match, so a known line written twice is marked
            // seen both times.
            for (size_t k = 0; k < rules.known.size(); ++k)
                if (rules.known[k].file == include.file && rules.known[k].target == include.target)
                    known = knownSeen[k] = true;
            (known ? report.known : report.failures).push_back(said);
        }
    }
    // A known line that excused nothing is itself a failure, so the list cannot keep exceptions
    // whose include has gone.
    for (size_t k = 0; k < rules.known.size(); ++k)
        if (!knownSeen[k])
            report.failures.push_back("known: " + rules.known[k].file + " " + rules.known[k].target +
                                      ": no such forbidden include any more; take the line out of the rules");
    return report;
}

namespace {

// A file directly in the root belongs to the room ".".
std::string Folder(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Whether `to` can be reached from `from` along the arrows, leaving out the
// direct arrow between them.
bool ReachedAnotherWay(const RoomGraph& graph, const std::string& from, const std::string& to) {
    std::set<std::string> seen;
    std::vector<std::string> next;
    for (const auto& [a, b] : graph.arrows)
        if (a == from && b != to) next.push_back(b);
    while (!next.empty()) {
        const std::string room = next.back();
        next.pop_back();
        if (room == to) return true;
        // Each room is expanded once, which ends the walk when the arrows form circles.
        if (!seen.insert(room).second) continue;
        for (const auto& [a, b] : graph.arrows)
            if (a == room) next.push_back(b);
    }
    return false;
}

// Adds to ReachedAnotherWay the two cases it does not answer for: the room itself and the direct
// arrow.
bool Reaches(const RoomGraph& graph, const std::string& from, const std::string& to) {
    return from == to || ReachedAnotherWay(graph, from, to) ||
           std::find(graph.arrows.begin(), graph.arrows.end(), std::make_pair(from, to)) != graph.arrows.end();
}

// The cluster a room is drawn in: its top folder's second level when that
// holds more than one room (simulator/gfx and its backends), else the top.
std::string Cluster(const RoomGraph& graph, const std::string& room) {
    // Without a '/' the room gets the empty cluster, which Dot draws outside every box.
    const size_t first = room.find('/');
    if (first == std::string::npos) return {};
    // For a two-level room second is npos and the group is the whole name. Given simulator/gfx and
    // simulator/gfx/null, both count as inside simulator/gfx, so both get that group; a lone
    // tests/layering counts 1 and falls back to tests.
    const size_t second = room.find('/', first + 1);
    const std::string group = room.substr(0, second);
    const auto inside = std::count_if(graph.rooms.begin(), graph.rooms.end(), [&](const std::string& r) {
        return r == group || StartsWith(r, group + "/");
    });
    return inside > 1 ? group : room.substr(0, first);
}

// Adds no escapes, so the text must not contain quotes of its own.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The sets drop duplicates and sort, so the graph does not depend on the order of the includes. An
// include within one folder makes its room known but draws no arrow.
RoomGraph Rooms(const std::vector<Include>& includes) {
    std::set<std::string> rooms;
    std::set<std::pair<std::string, std::string>> arrows;
    for (const Include& include : includes) {
        const std::string from = Folder(include.file), to = Folder(include.target);
        rooms.insert(from);
        rooms.insert(to);
        if (from != to) arrows.insert({from, to});
    }
    return {{rooms.begin(), rooms.end()}, {arrows.begin(), arrows.end()}};
}

std::string Fingerprint(const RoomGraph& graph) {
    // FNV-1a over the rooms and arrows, one per line.
    uint64_t hash = 14695981039346656037ull;
    // The newline keeps "ab", "c" from hashing like "a", "bc". The unsigned char matters too: a
    // negative char would be sign-extended and flip the hash's upper bits.
    auto add = [&](const std::string& text) {
        for (const unsigned char c : text + "\n") hash = (hash ^ c) * 1099511628211ull;
    };
    for (const std::string& room : graph.rooms) add(room);
    for (const auto& [a, b] : graph.arrows) add(a + " -> " + b);
    // At most 80 bytes are needed: 16 hex digits, two counts of up to 20 digits, 23 characters of
    // fixed text and the terminator.
    char text[96];
    std::snprintf(text, sizeof text, "rooms %016llx: %zu rooms, %zu arrows", static_cast<unsigned long long>(hash),
                  graph.rooms.size(), graph.arrows.size());
    return text;
}

// Writes the fingerprint first, then the rooms cluster by cluster, then the arrows. Rooms and
// arrows come sorted from Rooms, so equal graphs give equal text.
std::string Dot(const RoomGraph& graph) {
    std::ostringstream dot;
    dot << "digraph rooms {\n"
           "  comment=" << Quoted(Fingerprint(graph)) << ";\n"
           "  rankdir=TB; newrank=true; nodesep=0.25; ranksep=0.45; fontname=\"DejaVu Sans\"; fontsize=12;\n"
           "  label=\"A room is a folder of sources; an arrow: the room above includes the one below. An arrow "
           "a path of others already gives is left out; a red one runs back up (a circle).\";\n"
           "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef2f8\", color=\"#7088a8\", "
           "fontname=\"DejaVu Sans\", fontsize=11];\n"
           "  edge [color=\"#50607a\", arrowsize=0.6];\n";
    std::map<std::string, std::vector<std::string>> clusters;
    for (const std::string& room : graph.rooms) clusters[Cluster(graph, room)].push_back(room);
    // Nested clusters: a top folder's, then its grouped second levels.
    for (const auto& [top, unused] : clusters) {
        // The empty cluster is drawn after the loop, and grouped second levels inside their top
        // folder's box.
        if (top.empty() || top.find('/') != std::string::npos) continue;
        dot << "  subgraph " << Quoted("cluster_" + top) << " {\n    label=" << Quoted(top + "/")
            << "; style=rounded; color=\"#a0a8b8\";\n";
        for (const std::string& room : clusters[top]) {
            const std::string name = room == top ? "(top)" : room.substr(top.size() + 1);
            dot << "    " << Quoted(room) << " [label=" << Quoted(name) << "];\n";
        }
        for (const auto& [group, rooms] : clusters) {
            if (!StartsWith(group, top + "/")) continue;
            // Graphviz draws a box around a subgraph only when its name begins with "cluster".
            dot << "    subgraph " << Quoted("cluster_" + group) << " {\n      label=\"\"; style=\"rounded,dashed\";\n";
            for (const std::string& room : rooms) {
                const std::string name = room.substr(top.size() + 1);
                dot << "      " << Quoted(room) << " [label=" << Quoted(name) << "];\n";
            }
            dot << "    }\n";
        }
        dot << "  }\n";
    }
    for (const std::string& room : clusters[""]) dot << "  " << Quoted(room) << " [label=" << Quoted(room + "/") << "];\n";
    for (const auto& [a, b] : graph.arrows) {
        // If b leads back to a, the arrow is part of a circle, and so are the others along it: all
        // of them turn red. This test comes before the shortening below, so such an arrow is never
        // left out. constraint=false keeps it from influencing the ranks.
        if (Reaches(graph, b, a)) {
            dot << "  " << Quoted(a) << " -> " << Quoted(b) << " [color=\"#d03030\", constraint=false];\n";
            continue;
        }
        // With a -> b, b -> c and a -> c, the last is not drawn, since the first two already lead
        // there.
        if (ReachedAnotherWay(graph, a, b)) continue;
        dot << "  " << Quoted(a) << " -> " << Quoted(b) << ";\n";
    }
    dot << "}\n";
    return dot.str();
}

}  // namespace layering
