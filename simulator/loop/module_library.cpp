#include "loop/module_library.h"

#include <algorithm>

#include "loaders/module_loaders.h"

namespace hsim {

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

// The library Preload opened, until an Open of its path takes it. One no
// Open took (the run failed before it started) stays loaded to the exit:
// the holder is never destroyed, so it outlasts what closing a library
// needs at exit.
std::unique_ptr<ModuleLibrary>& Preloaded() {
    static auto* library = new std::unique_ptr<ModuleLibrary>;
    return *library;
}

}  // namespace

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
    std::unique_ptr<LoadedModule> module = LoadModule(*file, error);
    if (!module) return nullptr;
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(std::move(module), std::move(file)));
}

ModuleLibrary::~ModuleLibrary() = default;

const std::vector<ModuleLibrary::Range>& ModuleLibrary::WritableRanges() const {
    if (!rangesFound_) writable_ = module_->WritableRanges();
    rangesFound_ = true;
    return writable_;
}

uintptr_t ModuleLibrary::Base() const { return module_->Base(); }

std::vector<ModuleLibrary::Range> ModuleLibrary::LoadedSegments() const { return module_->LoadedSegments(); }

std::string ModuleLibrary::BuildId() const { return file_->BuildId(); }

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
