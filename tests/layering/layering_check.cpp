// layering_check ROOT RULES: prints every include under ROOT that RULES forbids; status 1 when there is one.
// layering_check --dot ROOT RULES: prints the rooms of platform/, module/ and simulator/ and the arrows
// between them as Graphviz's dot text (make architecture draws it into docs/architecture.svg).
// layering_check --current ROOT RULES DRAWING: status 1 when DRAWING was not drawn from today's rooms.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "layering.h"

namespace {

bool ReadText(const char* path, std::string* text) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

const char kUsage[] =
    "usage: layering_check ROOT RULES | --dot ROOT RULES | --current ROOT RULES DRAWING\n";

}  // namespace

int main(int argc, char** argv) {
    const bool dot = argc == 4 && std::strcmp(argv[1], "--dot") == 0;
    const bool current = argc == 5 && std::strcmp(argv[1], "--current") == 0;
    if (argc != 3 && !dot && !current) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* root = argv[argc == 3 ? 1 : 2];
    const char* rulesPath = argv[argc == 3 ? 2 : 3];
    std::string text;
    if (!ReadText(rulesPath, &text)) {
        std::fprintf(stderr, "layering_check: cannot read %s\n", rulesPath);
        return 2;
    }
    layering::Rules rules;
    std::string error;
    if (!layering::ParseRules(text, &rules, &error)) {
        std::fprintf(stderr, "layering_check: %s: %s\n", rulesPath, error.c_str());
        return 2;
    }
    if (dot || current) {
        int files = 0;
        const layering::RoomGraph graph =
            layering::Rooms(layering::Includes(root, {"platform", "module", "simulator"}, rules, &files));
        if (files == 0) {
            std::fprintf(stderr, "layering_check: no source file under %s\n", root);
            return 2;
        }
        if (dot) {
            std::fputs(layering::Dot(graph).c_str(), stdout);
            return 0;
        }
        std::string drawing;
        if (!ReadText(argv[4], &drawing)) {
            std::fprintf(stderr, "layering_check: cannot read %s\n", argv[4]);
            return 2;
        }
        const std::string fingerprint = layering::Fingerprint(graph);
        if (drawing.find(fingerprint) == std::string::npos) {
            std::printf("%s was not drawn from today's rooms (%s): make architecture draws it again\n", argv[4],
                        fingerprint.c_str());
            return 1;
        }
        std::printf("%s is current (%s)\n", argv[4], fingerprint.c_str());
        return 0;
    }
    const layering::Report report = layering::Check(root, rules);
    if (report.checked == 0) {
        std::fprintf(stderr, "layering_check: no source file under %s\n", root);
        return 2;
    }
    for (const std::string& line : report.failures) std::printf("%s\n", line.c_str());
    for (const std::string& line : report.known) std::printf("%s (known)\n", line.c_str());
    std::printf("layering: %d files checked, %zu forbidden include(s), %zu of them known\n", report.checked,
                report.failures.size() + report.known.size(), report.known.size());
    return report.failures.empty() ? 0 : 1;
}
