/*
 * Turns a state of the applet into the bytes of a file and back. The bytes are a first line naming
 * the format, heading lines up to an empty one, then the encoded fields with their length and a
 * hash of them. EncodeState writes and DecodeState reads the fields in one fixed order, so a
 * change on one side needs the same change on the other. ReadStateFile loads and decodes a file
 * but does not judge whether it fits: comparing the identity it gives back, through
 * StateIdentity::Mismatch, is left to its caller.
 */
#include "loop/state_file.h"

#include <elf.h>
#include <link.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/state_stream.h"

namespace hsim {
namespace {

// 2: the ARM build's stack moved away from its objects, so a state of 1 is
// refused whole rather than read against the layout it was not taken in.
constexpr char kMagic[] = "hsim state 2\n";
// A state larger than this is not one hsim wrote.
constexpr size_t kMaxFileBytes = size_t{1} << 32;

std::string Hex(uint64_t v) {
    // The longest text is 0x, 16 digits and the terminator: 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, v);
    return text;
}

std::string HexBytes(const uint8_t* bytes, size_t size) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// The build id note in the main program's loaded segments, or empty.
std::string OwnBuildId() {
    std::string id;
    // The walk over loaded objects stops as soon as the callback returns nonzero. The lambda
    // captures nothing, as a C callback must, so the id goes out through the last argument.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
                // Notes lie one after another, each a header, a name and a description. The loop
                // goes on only while a whole header still fits in the segment.
                for (size_t off = 0; off + sizeof(ElfW(Nhdr)) <= ph.p_memsz;) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, at + off, sizeof note);
                    // Name and description are each padded to four bytes: a name of 5 takes (5 +
                    // 3) & ~3 = 8. For a build id the name takes 4, so the description starts 16
                    // bytes after the note's 12-byte header begins.
                    const size_t name = off + sizeof note, desc = name + ((note.n_namesz + 3) & ~3u);
                    if (desc + note.n_descsz > ph.p_memsz) break;
                    // The name's size counts its terminator, so comparing four bytes compares the
                    // final zero as well.
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(at + name, "GNU", 4) == 0) {
                        *static_cast<std::string*>(out) = HexBytes(at + desc, note.n_descsz);
                        return 1;
                    }
                    off = desc + ((note.n_descsz + 3) & ~3u);
                }
            }
            return 1;  // the first object is the main program: only it
        },
        &id);
    return id;
}

}  // namespace

const std::string& HsimBuild() {
    // Worked out on the first call and kept, since the fallback reads and hashes the whole
    // executable. The xxh3- prefix keeps such a hash from being taken for a build id.
    static const std::string build = [] {
        if (std::string id = OwnBuildId(); !id.empty()) return id;
        std::ifstream in("/proc/self/exe", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint64_t hash = XXH3_64bits(bytes.data(), bytes.size());
        char hex[24];
        std::snprintf(hex, sizeof hex, "xxh3-%016" PRIx64, hash);
        return std::string(hex);
    }();
    return build;
}

// Called on this run's identity with the file's as the argument. The first difference found is the
// one told, so the order of the tests decides the message. Two modules without a build id compare
// equal here, as both ids are empty.
std::string StateIdentity::Mismatch(const StateIdentity& loaded) const {
    if (loaded.hsimBuild != hsimBuild)
        return "it was saved by another build of hsim (build " + (loaded.hsimBuild.empty() ? "none" : loaded.hsimBuild) +
               ", this one's " + (hsimBuild.empty() ? "none" : hsimBuild) + ")";
    if (loaded.moduleBuildId != moduleBuildId)
        return "it is of another build of the module (build id " +
               (loaded.moduleBuildId.empty() ? std::string("none") : loaded.moduleBuildId) + ", this one's " +
               (moduleBuildId.empty() ? std::string("none") : moduleBuildId) + ")";
    if (loaded.device != device) return "it is of the device " + loaded.device + ", this run's is " + device;
    if (loaded.moduleBase != moduleBase)
        return "the module was loaded at " + Hex(loaded.moduleBase) + " when it was saved and is at " +
               Hex(moduleBase) + " now (both runs need address randomisation off, which --save-state and "
               "--load-state ask for, and the same front end)";
    return {};
}

// The fields are encoded first, because the heading goes in front of them and the hash needs them
// complete.
std::vector<uint8_t> EncodeState(const AppletState& state, const StateIdentity& identity) {
    StateWriter body;
    body.U64(state.frame);
    body.I64(state.nowUs);
    state.heap.Encode(body);
    state.module.Encode(body);
    state.objects.Encode(body);
    state.timers.Encode(body);
    state.random.Encode(body);
    body.U64(state.scriptCursor);
    body.Bool(state.stopSent);
    body.U64(state.timerRequests);
    body.U64(state.resourceRequests);
    // Graphics go in as one run of bytes with its own length, so a reader can lift them out
    // without understanding them. A state that came from a file may still have them undecoded in
    // graphicsFields, and then those bytes are written again as they are.
    if (state.graphics) {
        StateWriter gl;
        state.graphics->Encode(gl);
        body.Bytes(gl.Data());
    } else {
        body.Bytes(state.graphicsFields);
    }

    std::string head = kMagic;
    head += "module-build-id " + (identity.moduleBuildId.empty() ? std::string("none") : identity.moduleBuildId) + "\n";
    head += "device " + identity.device + "\n";
    if (!identity.hsimBuild.empty()) head += "hsim-build " + identity.hsimBuild + "\n";
    head += "module-base " + Hex(identity.moduleBase) + "\n";
    // For someone reading the file: DecodeState passes over this line and takes the frame from the
    // fields. The second line break makes the empty line that ends the heading.
    head += "frame " + std::to_string(state.frame) + "\n\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    StateWriter tail;
    tail.Bytes(body.Data());
    // Covers the encoded fields only, not the heading or the length before them.
    tail.U64(XXH3_64bits(body.Data().data(), body.Data().size()));
    out.insert(out.end(), tail.Data().begin(), tail.Data().end());
    return out;
}

// The caller's state is assigned only after every check has passed, so a refused file leaves it as
// it was. The identity is cleared and filled on the way and may be partly set on failure.
bool DecodeState(const std::vector<uint8_t>& bytes, AppletState* state, StateIdentity* identity, std::string* error) {
    const std::string magic = kMagic;
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        *error = "not a state file of this hsim (it does not begin \"" + magic.substr(0, magic.size() - 1) + "\")";
        return false;
    }
    // The text lines, up to the empty one.
    size_t at = magic.size();
    *identity = {};
    // Set as the needed lines are seen. A missing hsim-build line is no error here: it leaves that
    // id empty, for Mismatch to compare. Keys not listed below are passed over.
    bool base = false, build = false, device = false;
    for (;;) {
        const auto end = std::find(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end(), uint8_t{'\n'});
        if (end == bytes.end()) {
            *error = "the state file ends inside its heading";
            return false;
        }
        const std::string line(bytes.begin() + static_cast<ptrdiff_t>(at), end);
        at = static_cast<size_t>(end - bytes.begin()) + 1;
        if (line.empty()) break;
        const size_t space = line.find(' ');
        // Split at the first space only, so a device name may hold spaces. A line without one is
        // all key, with an empty value.
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "module-build-id") {
            identity->moduleBuildId = value == "none" ? "" : value;
            build = true;
        } else if (key == "hsim-build") {
            identity->hsimBuild = value;
        } else if (key == "device") {
            identity->device = value;
            device = true;
        } else if (key == "module-base") {
            char* rest = nullptr;
            // Base 16 takes the 0x that Hex writes. The digits must reach the end of the value:
            // 0x7f00 counts, 0x7f00z does not.
            identity->moduleBase = std::strtoull(value.c_str(), &rest, 16);
            base = !value.empty() && rest && *rest == '\0';
        }
    }
    if (!build || !device || !base) {
        *error = "the state file's heading lacks its module-build-id, device or module-base line";
        return false;
    }
    StateReader tail(bytes.data() + at, bytes.size() - at);
    const std::vector<uint8_t> body = tail.Bytes();
    const uint64_t hash = tail.U64();
    if (!tail.Ok() || !tail.AtEnd()) {
        *error = "the state file is cut short or has bytes after its end";
        return false;
    }
    if (hash != XXH3_64bits(body.data(), body.size())) {
        *error = "the state file is damaged (its hash does not match its contents)";
        return false;
    }
    // The hash has matched by now, so what can still fail is the meaning of the fields.
    StateReader in(body);
    AppletState s;
    s.frame = in.U64();
    s.nowUs = in.I64();
    // A decoder that fails keeps the later ones from running. The reads below then yield nothing
    // of use, and the test of fields after them refuses the state.
    const bool fields = Allocator::Image::Decode(in, &s.heap) && ModuleImage::Decode(in, &s.module) &&
                        ObjectsImage::Decode(in, &s.objects) && TimerQueue::Image::Decode(in, &s.timers) &&
                        RandomSource::Decode(in, &s.random);
    s.scriptCursor = in.U64();
    s.stopSent = in.Bool();
    s.timerRequests = in.U64();
    s.resourceRequests = in.U64();
    // Kept as bytes, since decoding them needs a run's graphics: Simulator::RestoreState does that
    // when it has some.
    s.graphicsFields = in.Bytes();
    if (!fields || !in.Ok() || !in.AtEnd()) {
        *error = "the state file's fields are not those of a state (written by another version of hsim?)";
        return false;
    }
    *state = std::move(s);
    return true;
}

bool ReadStateFile(const std::string& path, AppletState* state, StateIdentity* identity, std::string* fileHash,
                   std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "--load-state: " + path + " cannot be read";
        return false;
    }
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // Tested before the buffer is sized, so an oversized file costs no memory. A negative size
    // means the position could not be told.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
        *error = "--load-state: " + path + " is not a state file (too large)";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in) {
        *error = "--load-state: " + path + " cannot be read";
        return false;
    }
    std::string why;
    if (!DecodeState(bytes, state, identity, &why)) {
        *error = "--load-state: " + path + ": " + why;
        return false;
    }
    char text[17];
    // Taken over the whole file, heading included, unlike the hash stored inside it. Leading zeros
    // are kept, so it is 16 digits long whatever the value.
    std::snprintf(text, sizeof text, "%016" PRIx64, static_cast<uint64_t>(XXH3_64bits(bytes.data(), bytes.size())));
    *fileHash = text;
    return true;
}

}  // namespace hsim
