#include "loop/module_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace hsim {
namespace {

struct WritableSearch {
    uintptr_t base;
    std::vector<ModuleLibrary::Range>* ranges;
};

int CollectWritable(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<WritableSearch*>(data);
    if (info->dlpi_addr != search->base) return 0;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The loader makes whole pages of the RELRO range read-only: from its
    // start rounded down to its end rounded down.
    uintptr_t relroBegin = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_GNU_RELRO) continue;
        relroBegin = (info->dlpi_addr + h.p_vaddr) / page * page;
        relroEnd = (info->dlpi_addr + h.p_vaddr + h.p_memsz) / page * page;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || !(h.p_flags & PF_W) || h.p_memsz == 0) continue;
        uintptr_t begin = info->dlpi_addr + h.p_vaddr;
        const uintptr_t end = begin + h.p_memsz;
        if (relroEnd > relroBegin && begin >= relroBegin && begin < relroEnd) begin = relroEnd;
        if (begin < end) search->ranges->push_back({begin, end});
    }
    return 1;
}

struct NoteSearch {
    uintptr_t base;
    std::string* buildId;
};

int FindBuildId(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<NoteSearch*>(data);
    if (info->dlpi_addr != search->base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_NOTE) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + h.p_vaddr);
        const uint8_t* end = p + h.p_memsz;
        // Each note: name size, descriptor size, type, then both, 4-aligned.
        while (end - p >= static_cast<ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, p, sizeof note);
            const size_t name = (note.n_namesz + 3u) & ~3u, desc = (note.n_descsz + 3u) & ~3u;
            const uint8_t* fields = p + sizeof note;
            if (static_cast<size_t>(end - fields) < name + desc) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(fields, "GNU", 4) == 0) {
                static const char kHex[] = "0123456789abcdef";
                for (size_t b = 0; b < note.n_descsz; ++b) {
                    search->buildId->push_back(kHex[fields[name + b] >> 4]);
                    search->buildId->push_back(kHex[fields[name + b] & 15]);
                }
                return 1;
            }
            p = fields + name + desc;
        }
    }
    return 1;
}

}  // namespace

void ModuleImage::Encode(StateWriter& out) const {
    out.U64(pieces.size());
    for (const Piece& p : pieces) {
        out.U64(p.at);
        out.Bytes(p.bytes);
    }
}

bool ModuleImage::Decode(StateReader& in, ModuleImage* image) {
    const uint64_t n = in.Count(16);
    for (uint64_t i = 0; i < n && in.Ok(); ++i) {
        Piece p;
        p.at = in.U64();
        p.bytes = in.Bytes();
        image->pieces.push_back(std::move(p));
    }
    return in.Ok();
}

// A module's writable data is copied whole, the space between its variables
// included: in a build with AddressSanitizer that space is poisoned, and
// the copy is no access of the applet's to check. Byte by byte through
// volatile, so no compiler makes it a (checked) memcpy; it is a few pages.
__attribute__((no_sanitize_address)) void CopyRaw(uint8_t* to, const uint8_t* from, size_t bytes) {
    volatile uint8_t* out = to;
    const volatile uint8_t* in = from;
    for (size_t i = 0; i < bytes; ++i) out[i] = in[i];
}

size_t ModuleImage::Bytes() const {
    size_t total = 0;
    for (const Piece& p : pieces) total += p.bytes.size();
    return total;
}

namespace {
// The library Preload opened, until an Open of its path takes it.
std::unique_ptr<ModuleLibrary>& Preloaded() {
    static std::unique_ptr<ModuleLibrary> library;
    return library;
}
}  // namespace

void ModuleLibrary::Preload(const std::string& path) {
    std::string ignored;
    Preloaded() = Open(path, &ignored);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
    if (Preloaded() && Preloaded()->Path() == path) return std::move(Preloaded());
    // A bare name would send dlopen searching the library path; a module is
    // always a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        if (error) *error = "cannot load module: " + std::string(why ? why : file);
        return nullptr;
    }
    void* entry = dlsym(handle, PF_MODULE_ENTRY);
    if (!entry) {
        dlclose(handle);
        if (error) *error = "module " + path + " has no " PF_MODULE_ENTRY " entry";
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(
        new ModuleLibrary(handle, reinterpret_cast<AEEModLoadFn>(entry), path));
}

ModuleLibrary::~ModuleLibrary() {
    if (!keep_) dlclose(handle_);
}

const std::vector<ModuleLibrary::Range>& ModuleLibrary::WritableRanges() const {
    if (rangesFound_) return writable_;
    rangesFound_ = true;
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return writable_;
    WritableSearch search{map->l_addr, &writable_};
    dl_iterate_phdr(CollectWritable, &search);
    return writable_;
}

uintptr_t ModuleLibrary::Base() const {
    link_map* map = nullptr;
    return dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_addr : 0;
}

std::string ModuleLibrary::BuildId() const {
    std::string id;
    NoteSearch search{Base(), &id};
    dl_iterate_phdr(FindBuildId, &search);
    return id;
}

ModuleImage ModuleLibrary::Capture() const {
    ModuleImage image;
    for (const Range& r : WritableRanges()) {
        ModuleImage::Piece piece{r.begin, std::vector<uint8_t>(r.end - r.begin)};
        CopyRaw(piece.bytes.data(), reinterpret_cast<const uint8_t*>(r.begin), piece.bytes.size());
        image.pieces.push_back(std::move(piece));
    }
    return image;
}

bool ModuleLibrary::Restore(const ModuleImage& image, std::string* why) const {
    if (!Check(image, why)) return false;
    for (const auto& p : image.pieces) CopyRaw(reinterpret_cast<uint8_t*>(p.at), p.bytes.data(), p.bytes.size());
    return true;
}

bool ModuleLibrary::Check(const ModuleImage& image, std::string* why) const {
    const std::vector<Range>& ranges = WritableRanges();
    const bool same = image.pieces.size() == ranges.size() &&
                      std::equal(ranges.begin(), ranges.end(), image.pieces.begin(), [](const Range& r, const auto& p) {
                          return p.at == r.begin && p.bytes.size() == r.end - r.begin;
                      });
    if (!same) {
        if (why) *why = "the module's data is not where it was when the state was taken (the module was loaded again)";
        return false;
    }
    return true;
}

}  // namespace hsim
