// Reads every source's quoted includes, resolves them as the build does and applies the layering rows.
#include "layering.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace layering {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// `path` lies in `folder` (a folder given without its trailing '/').
bool InFolder(const std::string& path, const std::string& folder) {
    return StartsWith(path, folder + "/");
}

bool IsSource(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
    return kExtensions.contains(path.extension().string());
}

// The file an include names, relative to `root`, or empty when none of the
// places the compiler would look has it (a system or generated header).
std::string Resolve(const fs::path& root, const fs::path& includer, const std::string& name, const Rules& rules) {
    std::vector<fs::path> candidates{includer.parent_path() / name};
    for (const std::string& r : rules.roots) candidates.push_back(root / r / name);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return fs::relative(fs::weakly_canonical(candidate), fs::weakly_canonical(root)).generic_string();
    }
    return {};
}

}  // namespace

bool ParseRules(const std::string& text, Rules* rules, std::string* error) {
    Rules parsed;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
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
            parsed.roots.insert(parsed.roots.end(), words.begin(), words.end());
            continue;
        }
        if (head.empty() || head.back() == '/') return fail("a row's folder is written without a trailing '/'");
        Rule rule{head, {}, {}};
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

Report Check(const fs::path& root, const Rules& rules) {
    Report report;
    // Each top folder a row names, read once.
    std::set<std::string> tops;
    for (const Rule& rule : rules.rows) tops.insert(rule.folder.substr(0, rule.folder.find('/')));
    std::vector<fs::path> files;
    for (const std::string& top : tops) {
        std::error_code ec;
        if (!fs::is_directory(root / top, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    report.checked = static_cast<int>(files.size());
    std::vector<bool> knownSeen(rules.known.size(), false);

    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, root).generic_string();
        std::vector<const Rule*> applying;
        for (const Rule& rule : rules.rows)
            if (InFolder(name, rule.folder) || name == rule.folder) applying.push_back(&rule);
        if (applying.empty()) continue;
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, kInclude)) continue;
            const std::string target = Resolve(root, file, match[1].str(), rules);
            if (target.empty()) continue;
            for (const Rule* rule : applying) {
                auto under = [&](const std::string& prefix) { return StartsWith(target, prefix); };
                if (std::none_of(rule->forbidden.begin(), rule->forbidden.end(), under) ||
                    std::any_of(rule->allowed.begin(), rule->allowed.end(), under))
                    continue;
                const std::string said = name + ":" + std::to_string(number) + ": includes " + target + ", which " +
                                         rule->folder + " must not include";
                bool known = false;
                for (size_t k = 0; k < rules.known.size(); ++k)
                    if (rules.known[k].file == name && rules.known[k].target == target) known = knownSeen[k] = true;
                (known ? report.known : report.failures).push_back(said);
            }
        }
    }
    for (size_t k = 0; k < rules.known.size(); ++k)
        if (!knownSeen[k])
            report.failures.push_back("known: " + rules.known[k].file + " " + rules.known[k].target +
                                      ": no such forbidden include any more; take the line out of the rules");
    return report;
}

}  // namespace layering
