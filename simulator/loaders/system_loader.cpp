#include "loaders/system_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/output_guard.h"

namespace hsim {
namespace {

struct WritableSearch {
    uintptr_t base;
    std::vector<ModuleRange>* ranges;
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

// The loaded segments, with all of `flags`, of the object loaded at `base`.
std::vector<ModuleRange> SegmentsAt(uintptr_t base, uint32_t flags) {
    struct Search {
        uintptr_t base;
        uint32_t flags;
        std::vector<ModuleRange> segments;
    } search{base, flags, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->base) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& h = info->dlpi_phdr[i];
                if (h.p_type != PT_LOAD || (h.p_flags & s->flags) != s->flags) continue;
                const uintptr_t begin = info->dlpi_addr + h.p_vaddr;
                s->segments.push_back({begin, begin + h.p_memsz});
            }
            return 1;
        },
        &search);
    return search.segments;
}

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
    // Past RLIMIT_FSIZE the write fails with EFBIG and is said, where the
    // signal would end hsim before the applet ran.
    const WriteSignalsHeld held;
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

ModuleCodeRunner gRunner = nullptr;
void* gRunnerOwner = nullptr;

// `code` as the runner runs it; false when it did not return.
template <typename F>
bool RunModuleCode(ModuleCodeStage stage, const std::string& path, F&& code) {
    if (!gRunner) {
        code();
        return true;
    }
    return gRunner(gRunnerOwner, stage, path.c_str(), [](void* f) { (*static_cast<F*>(f))(); }, &code);
}

// The copy's file and folder, once its mapping no longer needs them.
void RemoveCopy(const std::string& copy) {
    unlink(copy.c_str());
    rmdir(std::filesystem::path(copy).parent_path().c_str());
}

// A module dlopen loaded: the host's own code, its crashes the host's
// signals, its frames the host's.
class SystemModule final : public LoadedModule {
public:
    SystemModule(void* handle, AEEModLoadFn entry, std::string copyPath, int copyFd)
        : handle_(handle), entry_(entry), copyPath_(std::move(copyPath)), copyFd_(copyFd) {}
    ~SystemModule() override {
        if (keep_) return;  // still mapped: the symbol reader may still want it
        // A destructor that does not return leaves it mapped as it is.
        RunModuleCode(ModuleCodeStage::kUnload, copyPath_, [this] { dlclose(handle_); });
        {
            std::lock_guard lock(gCopiesMutex);
            Copies().erase(copyPath_);
        }
        close(copyFd_);
    }

    AEEModLoadFn Entry() const override { return entry_; }
    void KeepLoaded() override { keep_ = true; }
    void* Symbol(const char* name) const override { return dlsym(handle_, name); }

    uintptr_t Base() const override {
        link_map* map = nullptr;
        return dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_addr : 0;
    }

    std::vector<ModuleRange> LoadedSegments() const override { return SegmentsAt(Base(), 0); }
    // Its executable segments as they are mapped.
    std::vector<ModuleRange> CodeRanges() const override { return SegmentsAt(Base(), PF_X); }

    std::vector<ModuleRange> WritableRanges() const override {
        std::vector<ModuleRange> writable;
        link_map* map = nullptr;
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return writable;
        WritableSearch search{map->l_addr, &writable};
        dl_iterate_phdr(CollectWritable, &search);
        return writable;
    }

    void OnCrash(std::function<void(const ModuleCrash&)>) override {}
    std::function<std::string()> Where() const override { return nullptr; }
    std::string CallSite() const override { return {}; }
    std::optional<ModuleInstructions> Instructions() const override { return std::nullopt; }

private:
    void* handle_;
    AEEModLoadFn entry_;
    std::string copyPath_;  // where the copy was loaded from (gone now)
    int copyFd_;            // the copy, open for the symbol reader
    bool keep_ = false;
};

}  // namespace

std::string AsFile(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

bool SystemLoaderAccepts(std::span<const char> first) {
    return first.size() >= SELFMAG && std::memcmp(first.data(), ELFMAG, SELFMAG) == 0;
}

std::string SystemLoaderRefusal(const ModuleFile& file) {
    // dlopen's own words for a file that is no ELF object.
    return "cannot load module: " + AsFile(file.Path()) + ": " +
           (file.Bytes().size() < sizeof(ElfW(Ehdr)) ? "file too short" : "invalid ELF header");
}

std::unique_ptr<LoadedModule> LoadSystemModule(const ModuleFile& file, std::string* error) {
    std::string why;
    int fd = -1;
    const std::string copy = WriteCopy(file, &fd, &why);
    if (copy.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    dlerror();
    void* handle = nullptr;
    const bool returned =
        RunModuleCode(ModuleCodeStage::kLoad, copy, [&] { handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL); });
    // Mapped (or refused): the file and its folder are not needed again, so
    // an hsim that is killed leaves nothing of them behind.
    RemoveCopy(copy);
    // A constructor that did not return: the runner has its report.
    if (!returned) {
        close(fd);
        if (error) error->clear();
        return nullptr;
    }
    if (!handle) {
        const char* text = dlerror();
        // Said of the file as it was given, not of the copy.
        std::string message = text ? text : copy;
        Replace(&message, copy, AsFile(file.Path()));
        if (error) *error = "cannot load module: " + message;
        close(fd);
        return nullptr;
    }
    void* entry = dlsym(handle, PF_MODULE_ENTRY);
    if (!entry) {
        dlclose(handle);
        close(fd);
        if (error) *error = "module " + file.Path() + " has no " PF_MODULE_ENTRY " entry";
        return nullptr;
    }
    {
        std::lock_guard lock(gCopiesMutex);
        Copies()[copy] = fd;
    }
    return std::make_unique<SystemModule>(handle, reinterpret_cast<AEEModLoadFn>(entry), copy, fd);
}

void SetModuleCodeRunner(ModuleCodeRunner runner, void* owner) {
    gRunner = runner;
    gRunnerOwner = owner;
}

int ModuleCopyDescriptor(const std::string& mapsName) {
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string path =
        mapsName.ends_with(kDeleted) ? mapsName.substr(0, mapsName.size() - kDeleted.size()) : mapsName;
    std::lock_guard lock(gCopiesMutex);
    const auto it = Copies().find(path);
    return it == Copies().end() ? -1 : fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

}  // namespace hsim
