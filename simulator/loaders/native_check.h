// What dlopen maps and reads of a native module before any of its code
// runs, checked against the file's bytes first: ld.so trusts every offset
// and size in a file it loads, so a damaged module would fault inside it
// (a segment past the end of the file is a SIGBUS, a wild table a SIGSEGV,
// some fields an assertion), outside any containment, with no line said.
//
// Checked: the ELF header (for this host), the program headers and the
// loadable segments they describe, the dynamic section and every table it
// names (strings, symbols, hashes, relocations, versions, initialisers),
// the relocations' targets and symbols, and the names it gives (DT_NEEDED,
// DT_SONAME, ...) in the string table. Where ld.so refuses a header itself,
// before it maps anything, its own words are kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hsim {

// A loadable segment: its bytes in the file, and its memory in the
// module's own addresses (before its base).
struct NativeSegment {
    uint64_t offset = 0, filesz = 0;
    uint64_t vaddr = 0, memsz = 0;
    bool executable = false, writable = false;
};

// Empty when every check holds (`segments`, when given, then holds the
// loadable segments); otherwise what is wrong, in a few words ("a loadable
// segment lies outside the file").
std::string CheckNativeModule(std::span<const char> bytes, std::vector<NativeSegment>* segments = nullptr);

}  // namespace hsim
