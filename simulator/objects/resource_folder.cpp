/*
 * Loads bitmaps from the resource files of one folder, reading a file at most once per name.
 * LoadBitmap checks the name, Open finds the file among those kept or reads and parses it whole,
 * and LoadFromBar picks the entry and decodes it into a new bitmap. A file that could not be read
 * or parsed is kept as unusable, so it is not tried again. A failed load gives null: Refuse logs
 * what is wrong with a single request, Open what is wrong with a file.
 */
#include "objects/resource_folder.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "objects/bitmap.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"

namespace hsim {
namespace {

// Far above six 256-pixel textures, yet small enough to read whole.
constexpr size_t kMaxResourceFileBytes = 256u << 20;

// The applet names a file inside the resource folder, never a path.
bool IsPlainFileName(std::string_view name) {
    // "textures.bar" passes and "sub/textures.bar" does not. Both slashes are refused whatever the
    // host's own separator is, and an empty name would make `dir_ / name` the folder itself.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// `fileName` may be null here, because LoadBitmap also reports a null name through this. The null
// result lets callers log and return in one statement.
Bitmap* Refuse(const char* fileName, uint16_t id, const std::string& reason) {
    Log::Get().Printf("resources: \"%s\" id %u: %s", fileName ? fileName : "(null)", id, reason.c_str());
    return nullptr;
}

// Reads and checks a whole resource file; false with `error` set.
bool ReadBar(const std::filesystem::path& path, std::vector<uint8_t>* file, std::vector<BarEntry>* entries,
             std::string* error) {
    // A read error is passed on as it is; only a parse error gets the "malformed" prefix.
    if (!ReadFileBytes(path, kMaxResourceFileBytes, file, error)) return false;
    if (ParseBar(*file, entries, error)) return true;
    *error = "malformed resource file: " + *error;
    return false;
}

// One entry's bitmap from a file that has been read and checked.
Bitmap* LoadFromBar(std::span<const uint8_t> file, std::span<const BarEntry> entries, const char* fileName,
                   uint16_t id, uint32_t type) {
    std::string error;
    const BarEntry* entry = FindBarEntry(entries, id);
    if (!entry) return Refuse(fileName, id, "no such identifier");

    char text[96];
    // The entry was found by identifier alone, so its type is compared here. The longest text
    // takes 48 bytes with its terminator, well within the buffer.
    if (entry->type != type) {
        std::snprintf(text, sizeof text, "entry has type 0x%08X, asked for 0x%08X", entry->type, type);
        return Refuse(fileName, id, text);
    }
    // Reached when the asked type is the entry's own but is not one that can be loaded as a
    // bitmap.
    if (type != PF_RESTYPE_BITMAP) {
        std::snprintf(text, sizeof text, "type 0x%08X is not a bitmap", type);
        return Refuse(fileName, id, text);
    }

    // Straight into the bitmap's rows: no image between.
    const std::span<const uint8_t> bmp = BarEntryData(file, *entry);
    // The layout is read before any bitmap is made, so a bad image returns with no object to
    // release.
    BmpLayout layout;
    if (!ReadBmpLayout(bmp, &layout, &error)) return Refuse(fileName, id, error);

    // ReadBmpLayout has bounded both sides by kMaxImageSide.
    Bitmap* bitmap = CreateBitmap(static_cast<uint16_t>(layout.width), static_cast<uint16_t>(layout.height));
    if (!bitmap) return Refuse(fileName, id, "out of memory");
    // Leak lines and state refusals name the bitmap by this label.
    CoreOf(bitmap).SetLabel("resource bitmap " + std::to_string(id) + " of " + fileName);
    for (int y = 0; y < layout.height; ++y) CopyBmpRow(bmp, layout, y, BitmapRow(bitmap, y));
    return bitmap;
}

}  // namespace

const ResourceFolder::File* ResourceFolder::Open(const std::string& name) {
    // The cap stops new names only; a file already kept is still served once the limit is reached.
    if (files_.size() >= kMaxFiles && !files_.contains(name)) {
        if (!capSaid_)
            Log::Get().Printf("resources: %zu resource files were named; \"%s\" and any further one are left out",
                              kMaxFiles, name.c_str());
        capSaid_ = true;
        return nullptr;
    }
    auto [it, added] = files_.try_emplace(name);
    if (added) {
        std::string error;
        it->second.usable = ReadBar(dir_ / name, &it->second.bytes, &it->second.entries, &error);
        if (!it->second.usable)
            Log::Get().Printf("resources: \"%s\": %s; every image from it is left out", name.c_str(), error.c_str());
    }
    return &it->second;
}

Bitmap* ResourceFolder::LoadBitmap(const char* fileName, uint16_t id, uint32_t type) {
    // Null is tested first because a string_view cannot be built from a null pointer.
    if (!fileName || !IsPlainFileName(fileName))
        return Refuse(fileName, id, "not a plain file name inside the resource folder");
    const File* file = Open(fileName);
    // An unusable file gives null without another log line, since Open reported it when it was
    // first named.
    return file && file->usable ? LoadFromBar(file->bytes, file->entries, fileName, id, type) : nullptr;
}

}  // namespace hsim
