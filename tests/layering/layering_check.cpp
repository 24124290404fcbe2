// layering_check ROOT RULES: prints every include under ROOT that RULES forbids; status 1 when there is one.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "layering.h"

// Status 0 means no failures, 1 means failures were found, and 2 means the check could not be
// carried out. A caller can thus tell a broken setup from a broken rule.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: layering_check ROOT RULES\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "layering_check: cannot read %s\n", argv[2]);
        return 2;
    }
    std::ostringstream text;
    // An empty rules file parses without error, but it names no folder, so it ends at the zero
    // count below.
    text << in.rdbuf();
    layering::Rules rules;
    std::string error;
    if (!layering::ParseRules(text.str(), &rules, &error)) {
        std::fprintf(stderr, "layering_check: %s: %s\n", argv[2], error.c_str());
        return 2;
    }
    const layering::Report report = layering::Check(argv[1], rules);
    // Without this, a mistyped ROOT would find nothing to complain about and pass.
    if (report.checked == 0) {
        std::fprintf(stderr, "layering_check: no source file under %s\n", argv[1]);
        return 2;
    }
    for (const std::string& line : report.failures) std::printf("%s\n", line.c_str());
    for (const std::string& line : report.known) std::printf("%s (known)\n", line.c_str());
    // The total includes the known ones, and stale known entries are counted in it as well, since
    // they sit in failures.
    std::printf("layering: %d files checked, %zu forbidden include(s), %zu of them known\n", report.checked,
                report.failures.size() + report.known.size(), report.known.size());
    return report.failures.empty() ? 0 : 1;
}
