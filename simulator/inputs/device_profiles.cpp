/*
 * Reads the device profiles file into DeviceProfiles and writes profiles back out as text.
 * ParseDeviceProfiles takes a line word by word: name, screen, heap and keys, then the optional
 * fields, which ParseFields sends either to the processor or to the handset's GL. The helpers
 * report a bad item as a reason string, empty when all is well, or as an empty optional. The key
 * groups serve both directions, reading in ParseKeys and writing in KeySetText.
 */
#include "inputs/device_profiles.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/keys.h"

namespace hsim {
namespace {

// The error message for a bad screen size spells this number out, so the two must change together.
constexpr uint16_t kMaxScreenSide = 2048;
// 4294967296 bytes, itself still allowed; it needs 64 bits.
constexpr uint64_t kMaxHeap = uint64_t{1} << 32;

// A key group of the KEYS column.
struct KeyGroup {
    std::string_view name;
    std::vector<std::string_view> keys;
};

// Each key listed must be a name KeyCodeByName knows, since its result is dereferenced unchecked
// when groups are read and written.
const std::vector<KeyGroup>& Groups() {
    static const std::vector<KeyGroup> groups = {
        {"digits", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"arrows", {"up", "down", "left", "right"}},
        {"soft", {"soft1", "soft2"}},
    };
    return groups;
}

bool GoodName(std::string_view name) {
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return !name.empty();
}


// Adds the codes of a comma-separated list to `keys`. Repeats and overlaps such as "up,arrows" do
// no harm in a set. On an error the items before the bad one have already been added.
std::string ParseKeys(std::string_view list, std::set<uint16_t>* keys) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        // Without a comma the item was the whole rest, so everything is removed and the loop ends.
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        if (item == "all") {
            for (const KeyName& k : AllKeys()) keys->insert(k.code);
            continue;
        }
        bool found = false;
        for (const KeyGroup& g : Groups()) {
            if (g.name != item) continue;
            for (const std::string_view k : g.keys) keys->insert(*KeyCodeByName(k));
            found = true;
        }
        // Tried even after a group matched, so a name that was both would add both.
        if (const auto code = KeyCodeByName(item)) {
            keys->insert(*code);
            found = true;
        }
        if (!found) return "unknown key or key group '" + std::string(item) + "'";
    }
    return {};
}

// The optional FIELD=VALUE words after KEYS, from the line's text `rest`
// (spaces inside a value in double quotes are the value's).
// A positive decimal number, at most `limit`.
std::optional<double> ParsePositive(std::string_view text, double limit) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    char* end = nullptr;
    const std::string copy(text);
    const double v = std::strtod(copy.c_str(), &end);
    // strtod alone would also take signs, exponents, hex, "inf" and leading blanks; the character
    // check leaves only digits and points. Writing !(v > 0) turns away NaN along with zero.
    if (end != copy.c_str() + copy.size() || !(v > 0) || v > limit || copy.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    return v;
}

// The processor's fields; empty when `key` is none of them.
std::string SetCpuField(std::string_view key, std::string_view value, HandsetCpu* cpu, bool* taken) {
    *taken = key == "cpu-mhz" || key == "cpi";
    if (!*taken) return {};
    const std::optional<double> v = ParsePositive(value, key == "cpu-mhz" ? 100000 : 1000);
    if (!v) return std::string(key) + " '" + std::string(value) + "' is not a positive number" +
                  (key == "cpu-mhz" ? " of MHz" : " of cycles an instruction");
    (key == "cpu-mhz" ? cpu->mhz : cpu->cyclesPerInstruction) = *v;
    return {};
}

// Walks the text once, with i at the next unread character. For cpi=1.5 the key runs to the '=',
// the value to the next blank, and the pair goes to SetCpuField first and to SetHandsetField if
// that doesn't take it.
std::string ParseFields(std::string_view rest, HandsetGL* gl, HandsetCpu* cpu) {
    // One set for both kinds of field, so a repeat is caught whichever side the field belongs to.
    std::set<std::string, std::less<>> seen;
    size_t i = 0;
    auto blank = [&rest](size_t at) { return rest[at] == ' ' || rest[at] == '\t'; };
    while (true) {
        while (i < rest.size() && blank(i)) ++i;
        if (i == rest.size()) return {};
        const size_t start = i;
        while (i < rest.size() && !blank(i) && rest[i] != '=') ++i;
        // Also catches a word that starts with '='. The index moves on to the next blank so that
        // the message quotes the whole word.
        if (i == rest.size() || rest[i] != '=' || i == start) {
            while (i < rest.size() && !blank(i)) ++i;
            return "'" + std::string(rest.substr(start, i - start)) +
                   "' is not FIELD=VALUE (after the keys only fields may follow)";
        }
        const std::string_view key = rest.substr(start, i - start);
        std::string_view value;
        // The increment steps over the '='. A value may be empty here; whether that is allowed is
        // up to the field's setter.
        if (++i < rest.size() && rest[i] == '"') {
            const size_t close = rest.find('"', i + 1);
            if (close == std::string_view::npos) return "the value of " + std::string(key) + " has no closing '\"'";
            value = rest.substr(i + 1, close - i - 1);
            i = close + 1;
            // Something like "a"b is refused, as b would otherwise be read as the start of the
            // next field.
            if (i < rest.size() && !blank(i)) return "the quoted value of " + std::string(key) + " runs on past its '\"'";
        } else {
            const size_t from = i;
            while (i < rest.size() && !blank(i)) ++i;
            value = rest.substr(from, i - from);
            if (value.find('"') != std::string_view::npos)
                return "the value of " + std::string(key) + " has a '\"' inside it (quote the whole value)";
        }
        if (!seen.emplace(key).second) return "field " + std::string(key) + " is given twice";
        bool cpuField = false;
        if (std::string why = SetCpuField(key, value, cpu, &cpuField); !why.empty()) return why;
        if (cpuField) continue;
        if (std::string why = SetHandsetField(key, value, gl); !why.empty()) return why;
    }
}

}  // namespace

std::optional<uint64_t> ParseHeapSize(std::string_view text) {
    uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'M')) {
        unit = text.back() == 'K' ? 1024 : 1024 * 1024;
        text.remove_suffix(1);
    }
    const auto v = ParseNumber(text);
    // Dividing the limit keeps the multiplication below from overflowing: with M the limit is
    // 4096, so 4096M passes and 4097M does not.
    if (!v || *v == 0 || *v > kMaxHeap / unit) return std::nullopt;
    return *v * unit;
}

// The pointer is into the vector, so it is good only until `profiles` is changed.
const DeviceProfile* DeviceProfiles::Find(std::string_view name) const {
    for (const DeviceProfile& p : profiles)
        if (p.name == name) return &p;
    return nullptr;
}

bool ParseDeviceProfiles(std::string_view text, const std::string& path, DeviceProfiles* out, std::string* error) {
    // Everything is gathered here and moved to *out at the very end, so a failed parse leaves the
    // caller's profiles untouched.
    DeviceProfiles parsed;
    parsed.path = path;
    const std::string reason = ForEachLine(text, path, [&](int, const std::vector<std::string_view>& w) -> std::string {
        if (w.size() < 4)
            return "a profile is NAME WIDTHxHEIGHT HEAP KEYS [FIELD=VALUE ...] (" + std::to_string(w.size()) +
                   " words here)";
        DeviceProfile p;
        if (!GoodName(w[0])) return "'" + std::string(w[0]) + "' is not a name (letters, digits, '-', '_', '.')";
        if (parsed.Find(w[0])) return "profile " + std::string(w[0]) + " is given twice";
        p.name = w[0];
        const auto screen = ParseScreenSize(w[1], kMaxScreenSide);
        if (!screen) return "'" + std::string(w[1]) + "' is not WIDTHxHEIGHT with each from 1 to 2048";
        p.screen = *screen;
        const auto heap = ParseHeapSize(w[2]);
        if (!heap) return "'" + std::string(w[2]) + "' is not a heap size (bytes, or a number of K or M, up to 4G)";
        p.heapBytes = *heap;
        if (std::string r = ParseKeys(w[3], &p.keys); !r.empty()) return r;
        // Set before the fields are read, so that they are applied on top of this default.
        p.gl.glRenderer = "hsim " + p.name;
        if (w.size() > 4) {
            // The words are views of the line: the fields are the text from
            // the fifth word to the end of the last.
            const std::string_view rest(w[4].data(), static_cast<size_t>(w.back().data() + w.back().size() - w[4].data()));
            if (std::string r = ParseFields(rest, &p.gl, &p.cpu); !r.empty()) return r;
        }
        parsed.profiles.push_back(std::move(p));
        return {};
    });
    if (!reason.empty()) {
        if (error) *error = reason;
        return false;
    }
    // A file with no profile lines at all is an error too.
    if (parsed.profiles.empty()) {
        if (error) *error = path + ": no profiles";
        return false;
    }
    *out = std::move(parsed);
    return true;
}

bool LoadDeviceProfiles(const std::string& path, DeviceProfiles* out, std::string* error) {
    std::string text;
    if (!ReadTextFile(path, "device profiles", &text, error)) return false;
    return ParseDeviceProfiles(text, path, out, error);
}

std::string KeySetText(const std::set<uint16_t>& keys) {
    // Compares counts only, which relies on `keys` holding no code outside AllKeys().
    if (keys.size() == AllKeys().size()) return "all";
    std::set<uint16_t> left = keys;
    std::string text;
    auto add = [&text](std::string_view item) { text += (text.empty() ? "" : ",") + std::string(item); };
    for (const KeyGroup& g : Groups()) {
        bool whole = true;
        for (const std::string_view k : g.keys) whole = whole && left.contains(*KeyCodeByName(k));
        if (!whole) continue;
        // A whole group's keys are taken out so that the last loop doesn't name them again: the
        // four arrows and soft1 give "arrows,soft1".
        for (const std::string_view k : g.keys) left.erase(*KeyCodeByName(k));
        add(g.name);
    }
    for (const KeyName& k : AllKeys())
        if (left.contains(k.code)) add(k.name);
    return text.empty() ? "none" : text;
}

std::string DeviceListText(const DeviceProfiles& profiles) {
    std::string text;
    for (const DeviceProfile& p : profiles.profiles) {
        // Only the numbers go through a fixed buffer: a name or a key set
        // of any length is listed whole.
        char sizes[80];
        // The largest profile that parses, 2048x2048 with 4294967296 bytes, takes 39 characters of
        // the 80.
        std::snprintf(sizes, sizeof sizes, " %4ux%-4u heap %7llu bytes  keys ", p.screen.width, p.screen.height,
                      static_cast<unsigned long long>(p.heapBytes));
        text += p.name;
        // Pads the name to ten columns, so "240x320" gets three blanks; a longer name pushes its
        // line to the right.
        if (p.name.size() < 10) text.append(10 - p.name.size(), ' ');
        text += sizes + KeySetText(p.keys) + (p.name == kDefaultDevice ? "  (default)" : "") + "\n";
    }
    return text;
}

}  // namespace hsim
