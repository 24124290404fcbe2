#include "loop/module_library.h"

#include "arm/arm_elf.h"
#include "arm/arm_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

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

}  // namespace

// A module's writable data is copied whole, the space between its variables
// included: in a build with AddressSanitizer that space is poisoned, and
// the copy is no access of the applet's to check. Byte by byte through
// volatile, so no compiler makes it a (checked) memcpy; it is a few pages.
__attribute__((no_sanitize_address)) void CopyRaw(uint8_t* to, const uint8_t* from, size_t bytes) {
    volatile uint8_t* out = to;
    const volatile uint8_t* in = from;
    for (size_t i = 0; i < bytes; ++i) out[i] = in[i];
}

namespace {

// A bare name would send dlopen searching the library path; a module is
// always a file.
std::string AsFile(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

// The private copies loaded now, by the path they were loaded from, with a
// descriptor of each: the symbol reader finds them by that path.
std::mutex gCopiesMutex;
std::map<std::string, int>& Copies() {
    static std::map<std::string, int> copies;
    return copies;
}

void Replace(std::string* text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// Writes `file` into a new private folder under its own name, opens it for
// reading and gives its path; empty with `error` set when that fails.
std::string WriteCopy(const ModuleFile& file, int* fd, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::string folder = ((ec ? fs::path(".") : base) / "hsim-module-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        *error = "cannot load module: " + file.Path() + ": cannot make a private copy in " + folder + ": " +
                 std::strerror(errno);
        return {};
    }
    const std::string name = fs::path(file.Path()).filename().string();
    const std::string copy = (fs::path(folder) / (name.empty() ? "module.so" : name)).string();
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    bool written = out >= 0;
    for (size_t at = 0; written && at < file.Bytes().size();) {
        const ssize_t n = write(out, file.Bytes().data() + at, file.Bytes().size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<size_t>(n);
    }
    const int saved = errno;
    if (out >= 0 && close(out) != 0) written = false;
    *fd = written ? open(copy.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (*fd < 0) {
        *error = "cannot load module: " + file.Path() + ": cannot write a private copy to " + copy + ": " +
                 std::strerror(written ? errno : saved);
        unlink(copy.c_str());
        rmdir(folder.c_str());
        return {};
    }
    return copy;
}

// The copy's file and folder, once its mapping no longer needs them.
void RemoveCopy(const std::string& copy) {
    unlink(copy.c_str());
    rmdir(std::filesystem::path(copy).parent_path().c_str());
}

template <typename Ehdr, typename Phdr, typename Nhdr>
std::string BuildIdOf(const std::vector<char>& bytes) {
    auto fits = [&](uint64_t at, uint64_t size) { return at <= bytes.size() && size <= bytes.size() - at; };
    if (!fits(0, sizeof(Ehdr))) return {};
    Ehdr header;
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
            const uint64_t name = n + sizeof note, desc = name + ((note.n_namesz + 3) & ~3ull);
            const uint64_t next = desc + ((note.n_descsz + 3) & ~3ull);
            if (!fits(name, next - name)) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(bytes.data() + name, "GNU", 4) == 0) {
                std::string hex;
                char two[3];
                for (uint64_t b = 0; b < note.n_descsz; ++b) {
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

// The library Preload opened, until an Open of its path takes it. One no
// Open took (the run failed before it started) stays loaded to the exit:
// the holder is never destroyed, so it outlasts what closing a library
// needs at exit.
std::unique_ptr<ModuleLibrary>& Preloaded() {
    static auto* library = new std::unique_ptr<ModuleLibrary>;
    return *library;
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
        in.read(block, sizeof block);
        bytes.insert(bytes.end(), block, block + in.gcount());
    }
    if (regular && !in.bad()) return std::shared_ptr<const ModuleFile>(new ModuleFile(path, std::move(bytes)));
    // What dlopen says of a file it cannot open is the message a module
    // that cannot be loaded has always had.
    const std::string file = AsFile(path);
    dlerror();
    const char* why = nullptr;
    if (void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL)) dlclose(handle);
    else why = dlerror();
    if (error) *error = "cannot load module: " + (why ? std::string(why) : file + ": cannot be read");
    return nullptr;
}

std::string ModuleFile::BuildId() const {
    if (bytes_.size() < EI_NIDENT || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) return {};
    return bytes_[EI_CLASS] == ELFCLASS64 ? BuildIdOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(bytes_)
                                          : BuildIdOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(bytes_);
}

void ModuleLibrary::Preload(const std::string& path) {
    std::string ignored;
    Preloaded() = Open(path, &ignored);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
    if (Preloaded() && Preloaded()->Path() == path) return std::move(Preloaded());
    std::shared_ptr<const ModuleFile> file = ModuleFile::Read(path, error);
    return file ? Load(std::move(file), error) : nullptr;
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(std::shared_ptr<const ModuleFile> file, std::string* error) {
    std::string why;
    // The handset's own build: into the emulated core, not dlopen.
    if (arm::IsArmElf(file->Bytes())) {
        std::unique_ptr<arm::ArmModule> module = arm::ArmModule::Load(file->Bytes(), &why);
        if (!module) {
            if (error) *error = "cannot load module: " + file->Path() + ": " + why;
            return nullptr;
        }
        const AEEModLoadFn entry = module->Entry();
        std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(nullptr, entry, std::move(file), {}, -1));
        library->arm_ = std::move(module);
        return library;
    }
    int fd = -1;
    const std::string copy = WriteCopy(*file, &fd, &why);
    if (copy.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Mapped (or refused): the file and its folder are not needed again, so
    // an hsim that is killed leaves nothing of them behind.
    RemoveCopy(copy);
    if (!handle) {
        const char* text = dlerror();
        // Said of the file as it was given, not of the copy.
        std::string message = text ? text : copy;
        Replace(&message, copy, AsFile(file->Path()));
        if (error) *error = "cannot load module: " + message;
        close(fd);
        return nullptr;
    }
    void* entry = dlsym(handle, PF_MODULE_ENTRY);
    if (!entry) {
        dlclose(handle);
        close(fd);
        if (error) *error = "module " + file->Path() + " has no " PF_MODULE_ENTRY " entry";
        return nullptr;
    }
    {
        std::lock_guard lock(gCopiesMutex);
        Copies()[copy] = fd;
    }
    return std::unique_ptr<ModuleLibrary>(
        new ModuleLibrary(handle, reinterpret_cast<AEEModLoadFn>(entry), std::move(file), copy, fd));
}

ModuleLibrary::~ModuleLibrary() {
    if (arm_) {
        if (keep_) arm_->KeepLoaded();
        return;
    }
    if (keep_) return;  // still mapped: the symbol reader may still want it
    dlclose(handle_);
    {
        std::lock_guard lock(gCopiesMutex);
        Copies().erase(copyPath_);
    }
    close(copyFd_);
}

void* ModuleLibrary::Symbol(const char* name) const { return arm_ ? nullptr : dlsym(handle_, name); }

int ModuleCopyDescriptor(const std::string& mapsName) {
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string path =
        mapsName.ends_with(kDeleted) ? mapsName.substr(0, mapsName.size() - kDeleted.size()) : mapsName;
    std::lock_guard lock(gCopiesMutex);
    const auto it = Copies().find(path);
    return it == Copies().end() ? -1 : fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

const std::vector<ModuleLibrary::Range>& ModuleLibrary::WritableRanges() const {
    if (rangesFound_) return writable_;
    rangesFound_ = true;
    if (arm_) {
        for (const arm::ArmModule::HostRange& r : arm_->WritableHostRanges()) writable_.push_back({r.begin, r.end});
        return writable_;
    }
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return writable_;
    WritableSearch search{map->l_addr, &writable_};
    dl_iterate_phdr(CollectWritable, &search);
    return writable_;
}

uintptr_t ModuleLibrary::Base() const {
    if (arm_) return arm_->HostBase();
    link_map* map = nullptr;
    return dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_addr : 0;
}

std::vector<ModuleLibrary::Range> ModuleLibrary::LoadedSegments() const {
    struct Search {
        uintptr_t base;
        std::vector<Range> segments;
    } search{Base(), {}};
    // The emulated module's memory: its segments, stack and objects.
    if (arm_) {
        for (const arm::ArmModule::HostRange& r : arm_->HostRanges()) search.segments.push_back({r.begin, r.end});
        return search.segments;
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->base) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    const uintptr_t begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    s->segments.push_back({begin, begin + info->dlpi_phdr[i].p_memsz});
                }
            return 1;
        },
        &search);
    return search.segments;
}

std::string ModuleLibrary::BuildId() const {
    return file_->BuildId();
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
