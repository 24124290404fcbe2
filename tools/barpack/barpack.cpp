// barpack: makes, lists and unpacks the simulator's resource files.
//   barpack pack OUT.bar ID=FILE.bmp ...
//   barpack list FILE.bar
//   barpack extract FILE.bar DIR
// Exit status 0 on success, 2 for bad usage or a bad input file, 1 when
// an output cannot be written.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"

namespace {

// One status covers everything wrong with what the caller supplied: bad usage, an unreadable or
// malformed file, and an image in a listing that does not decode.
constexpr int kBadInput = 2;
constexpr int kCannotWrite = 1;
// Resource files hold a handful of small images; refuse anything absurd.
constexpr size_t kMaxInputBytes = 256u << 20;

int Usage() {
    std::fprintf(stderr,
                 "usage: barpack pack OUT.bar ID=FILE.bmp ...\n"
                 "       barpack list FILE.bar\n"
                 "       barpack extract FILE.bar DIR\n");
    return kBadInput;
}

// Hands back the status it was given, so a command can report and return in one statement. Open
// drops the result because it answers with a bool.
int Error(const std::string& message, int status) {
    std::fprintf(stderr, "barpack: %s\n", message.c_str());
    return status;
}

// from_chars parses straight into 16 bits, so "65536" is a range error, and "-1" fails because
// unsigned parsing takes no minus sign. It also stops quietly at the first foreign character, so
// the end check is what refuses "12x".
bool ParseId(std::string_view text, uint16_t* id) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *id);
    return ec == std::errc() && end == text.data() + text.size();
}

int Pack(const std::filesystem::path& out, const std::vector<std::string_view>& specs) {
    // Read and check every image first, so a bad one leaves no output.
    std::vector<std::vector<uint8_t>> files(specs.size());
    // files is sized before the loop and never grows, so its elements stay in place while inputs
    // is filled from them.
    std::vector<hsim::BarInput> inputs;
    std::string error;
    for (size_t i = 0; i < specs.size(); ++i) {
        // Splits at the first '=', so the path may contain more of them: "7=a=b.bmp" is id 7 and
        // path "a=b.bmp".
        const size_t equals = specs[i].find('=');
        uint16_t id = 0;
        if (equals == std::string_view::npos || !ParseId(specs[i].substr(0, equals), &id) ||
            equals + 1 == specs[i].size())
            return Error("'" + std::string(specs[i]) + "' is not ID=FILE.bmp with ID from 0 to 65535", kBadInput);
        const std::string path(specs[i].substr(equals + 1));
        if (!hsim::ReadFileBytes(path, kMaxInputBytes, &files[i], &error)) return Error(error, kBadInput);
        // The decoded pixels are dropped. Decoding is only a test here; the file's own bytes are
        // what gets packed.
        hsim::RgbImage image;
        if (!hsim::DecodeBmp(files[i], &image, &error)) return Error(path + ": " + error, kBadInput);
        inputs.push_back({id, PF_RESTYPE_BITMAP, files[i]});
    }
    std::vector<uint8_t> bar;
    // A refusal to build counts as bad input, since ids and images come from the command line;
    // only the write below yields status 1.
    if (!hsim::BuildBar(inputs, &bar, &error)) return Error(error, kBadInput);
    if (!hsim::WriteFileBytes(out, bar, &error)) return Error(error, kCannotWrite);
    return 0;
}

// Reads and parses a resource file, or reports why not.
bool Open(const std::filesystem::path& path, std::vector<uint8_t>* file, std::vector<hsim::BarEntry>* entries) {
    // The caller must keep the file bytes along with the entries, because BarEntryData needs both
    // to find an entry's contents.
    std::string error;
    if (!hsim::ReadFileBytes(path, kMaxInputBytes, file, &error)) {
        Error(error, kBadInput);
        return false;
    }
    if (!hsim::ParseBar(*file, entries, &error)) {
        Error(path.string() + ": " + error, kBadInput);
        return false;
    }
    return true;
}

int List(const std::filesystem::path& path) {
    std::vector<uint8_t> file;
    std::vector<hsim::BarEntry> entries;
    if (!Open(path, &file, &entries)) return kBadInput;
    // An image that does not decode does not end the listing. Its row shows the reason, the later
    // rows still print, and the command returns 2 at the end.
    int status = 0;
    std::printf("%-6s %-10s %10s  %s\n", "id", "type", "size", "image");
    for (const hsim::BarEntry& entry : entries) {
        std::string image;
        if (entry.type == PF_RESTYPE_BITMAP) {
            hsim::RgbImage decoded;
            std::string error;
            if (hsim::DecodeBmp(hsim::BarEntryData(file, entry), &decoded, &error)) {
                image = std::to_string(decoded.width) + "x" + std::to_string(decoded.height) + "x24";
            } else {
                image = "bad image: " + error;
                status = kBadInput;
            }
        } else {
            image = "-";
        }
        std::printf("%-6u 0x%08X %10u  %s\n", entry.id, entry.type, entry.size, image.c_str());
    }
    return status;
}

int Extract(const std::filesystem::path& path, const std::filesystem::path& dir) {
    std::vector<uint8_t> file;
    std::vector<hsim::BarEntry> entries;
    if (!Open(path, &file, &entries)) return kBadInput;
    std::error_code ec;
    // An existing directory is not an error, so extracting into one works and replaces files of
    // the same name.
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error("cannot create '" + dir.string() + "': " + ec.message(), kCannotWrite);
    for (const hsim::BarEntry& entry : entries) {
        // Only the id and this suffix make up the name: entry 5 becomes 5.bmp or 5.bin. Bytes are
        // written undecoded, and the first failed write stops the loop with earlier files left in
        // place.
        const char* suffix = entry.type == PF_RESTYPE_BITMAP ? ".bmp" : ".bin";
        std::string error;
        if (!hsim::WriteFileBytes(dir / (std::to_string(entry.id) + suffix), hsim::BarEntryData(file, entry), &error))
            return Error(error, kCannotWrite);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Three arguments is the minimum, so a pack without any ID=FILE pair falls through to the
    // usage text.
    if (args.size() >= 3 && args[0] == "pack") return Pack(args[1], {args.begin() + 2, args.end()});
    if (args.size() == 2 && args[0] == "list") return List(args[1]);
    if (args.size() == 3 && args[0] == "extract") return Extract(args[1], args[2]);
    return Usage();
}
