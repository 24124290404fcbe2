/*
 * Reads a module file into memory once and finds the GNU build id in those bytes. The id is looked
 * up by walking the ELF program headers to the note segments and then note by note, with one
 * template serving both the 32-bit and the 64-bit layout. When a file cannot be taken in, the
 * dynamic loader is asked to open it just to obtain its error message.
 */
#include "loaders/module_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "loaders/system_loader.h"

namespace hsim {
namespace {

template <typename Ehdr, typename Phdr, typename Nhdr>
std::string BuildIdOf(const std::vector<char>& bytes) {
    // Subtracts instead of adding at and size, because a huge offset from the file could wrap the
    // sum round to a small number.
    auto fits = [&](uint64_t at, uint64_t size) { return at <= bytes.size() && size <= bytes.size() - at; };
    if (!fits(0, sizeof(Ehdr))) return {};
    Ehdr header;
    // Copied out because an offset in the file need not be aligned for the struct.
    std::memcpy(&header, bytes.data(), sizeof header);
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Phdr ph;
        const uint64_t at = header.e_phoff + i * header.e_phentsize;
        if (header.e_phentsize < sizeof ph || !fits(at, sizeof ph)) return {};
        std::memcpy(&ph, bytes.data() + at, sizeof ph);
        if (ph.p_type != PT_NOTE || !fits(ph.p_offset, ph.p_filesz)) continue;
        for (uint64_t n = ph.p_offset; n + sizeof(Nhdr) <= ph.p_offset + ph.p_filesz;) {
            Nhdr note;
            std::memcpy(&note, bytes.data() + n, sizeof note);
            // Name and descriptor are each padded to four bytes. With a 4-byte name and a 20-byte
            // id, the name is at n + 12, the id at n + 16 and the next note at n + 36.
            const uint64_t name = n + sizeof note, desc = name + ((note.n_namesz + 3) & ~3ull);
            const uint64_t next = desc + ((note.n_descsz + 3) & ~3ull);
            if (!fits(name, next - name)) break;
            // The length of 4 counts the terminating zero, which memcmp compares too.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(bytes.data() + name, "GNU", 4) == 0) {
                std::string hex;
                char two[3];
                for (uint64_t b = 0; b < note.n_descsz; ++b) {
                    // Without the cast a byte such as 0xab could be sign-extended and print as
                    // ffffffab, cut to "ff".
                    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[desc + b]));
                    hex += two;
                }
                return hex;
            }
            n = next;
        }
    }
    return {};
}

}  // namespace

std::shared_ptr<const ModuleFile> ModuleFile::Read(const std::string& path, std::string* error) {
    struct stat info{};
    const bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes;
    // Room for the size it has now, so the read grows the buffer no more
    // (each growth moves it into pages not yet touched); in blocks: a
    // character at a time takes milliseconds of every start.
    if (regular && info.st_size < (off_t{1} << 30)) bytes.reserve(static_cast<size_t>(info.st_size));
    for (char block[64 * 1024]; regular && in;) {
        // The last block is usually short, so gcount decides how much is kept: 150000 bytes arrive
        // as 65536, 65536 and 18928.
        in.read(block, sizeof block);
        bytes.insert(bytes.end(), block, block + in.gcount());
    }
    if (regular && !in.bad()) return std::shared_ptr<const ModuleFile>(new ModuleFile(path, std::move(bytes)));
    // What dlopen says of a file it cannot open is the message a module
    // that cannot be loaded has always had.
    const std::string file = AsFile(path);
    // Clears any older error, so the text fetched below belongs to this dlopen.
    dlerror();
    const char* why = nullptr;
    if (void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL)) dlclose(handle);
    else why = dlerror();
    if (error) *error = "cannot load module: " + (why ? std::string(why) : file + ": cannot be read");
    return nullptr;
}

std::string ModuleFile::BuildId() const {
    // The size test comes first, so the magic and the class byte can be read within bounds.
    if (bytes_.size() < EI_NIDENT || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) return {};
    return bytes_[EI_CLASS] == ELFCLASS64 ? BuildIdOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(bytes_)
                                          : BuildIdOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(bytes_);
}

}  // namespace hsim
