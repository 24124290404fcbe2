// hsim-gen: writes a file the build makes from hsim's own tables (see
// generated_files.h). Build-time only; not installed.
//   hsim-gen bash-completion OUT
//   hsim-gen keymap OUT
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "app/generated_files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hsim-gen bash-completion|keymap OUT\n");
        return 2;
    }
    const std::string_view what = argv[1];
    std::string text;
    if (what == "bash-completion") text = hsim::BashCompletionText();
    else if (what == "keymap") text = hsim::DefaultKeyMapText();
    else {
        std::fprintf(stderr, "hsim-gen: unknown file '%s'\n", argv[1]);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "hsim-gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
