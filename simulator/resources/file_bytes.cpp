/*
 * Loads a whole file into memory under a size limit, and saves one by writing a temporary file and
 * renaming it into place. Both report failure through a local `fail` that adds the path to the
 * reason, and reading sets its output only on success.
 */
#include "resources/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hsim {

bool ReadFileBytes(const std::filesystem::path& path, size_t maxBytes, std::vector<uint8_t>* out,
                   std::string* error) {
    const auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot read '" + path.string() + "': " + reason;
        return false;
    };
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return fail(ec.message());
    // Tested before opening, since opening a named pipe could block until something writes to it.
    if (!std::filesystem::is_regular_file(status)) return fail("not a regular file");
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(std::strerror(errno));

    std::vector<uint8_t> bytes;
    // Room for the size it has now (it may change as it is read), so the
    // read grows the buffer no more: each growth moves it into new pages.
    if (const uintmax_t size = std::filesystem::file_size(path, ec); !ec)
        bytes.reserve(std::min<uintmax_t>(size, maxBytes));
    uint8_t chunk[64 * 1024];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // `bytes` never exceeds `maxBytes`, so the subtraction cannot wrap. With a limit of
        // 100000, a full first chunk leaves room for 34464 more; a file of exactly the limit
        // passes.
        if (got > maxBytes - bytes.size())
            return fail("larger than " + std::to_string(maxBytes) + " bytes");
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    // A short read means either the end of the file or an error, and this tells them apart.
    if (std::ferror(file.get())) return fail(std::strerror(errno));
    *out = std::move(bytes);
    return true;
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> data, std::string* error) {
    std::filesystem::path temporary = path;
    // Staying in the same directory keeps the rename within one file system.
    temporary += ".tmp";
    const auto fail = [&](const std::string& reason) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        if (error) *error = "cannot write '" + path.string() + "': " + reason;
        return false;
    };
    {
        FilePtr file(std::fopen(temporary.c_str(), "wb"));
        if (!file) return fail(std::strerror(errno));
        if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) return fail(std::strerror(errno));
        // Closing flushes buffered bytes, so a full disk may show only here. release() keeps
        // FilePtr from closing the stream again.
        if (std::fclose(file.release()) != 0) return fail(std::strerror(errno));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) return fail(ec.message());
    return true;
}

}  // namespace hsim
