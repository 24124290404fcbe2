// The bridge's memory, its mirrors of the host's objects, and how the
// loader builds it.
#include "arm/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/layers/gl_check.h"

namespace hsim::arm {

// Eight hex digits, the prefix and the terminator take 11 bytes at most, so the buffer never cuts
// a value short.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// ---- building ---------------------------------------------------------------

namespace {

// A slot takes four bytes. The added 1 sets the low bit, which marks Thumb code to an ARM
// interworking branch: slot 3 is called at kThunkBase + 13.
Address ThunkOf(size_t slot) { return kThunkBase + static_cast<uint32_t>(slot) * 4 + 1; }

}  // namespace

// Must run before the first AddThunk: a thunk's address follows from its position in slots_, and
// position 0 has to be taken by the sentinel.
bool Bridge::Start(std::string* error) {
    if (!thunks_.data() || !objects_.data() || !stack_.data()) {
        *error = "no memory for the ARM emulator";
        return false;
    }
    cpu_ = Cpu::Create(error);
    if (!cpu_) return false;
    // Slot 0 is the sentinel; then every table's entries, then the runtime.
    slots_.push_back(nullptr);
    return true;
}

// Slots are only appended, so an address handed out here keeps meaning the same thunk.
Address Bridge::AddThunk(Thunk thunk) {
    const Address at = ThunkOf(slots_.size());
    slots_.push_back(thunk);
    return at;
}

// Lays out a table as consecutive 32-bit pointers, so the order of `entries` is the order the
// applet indexes them by. MirrorOf copies the table's address into each new object, so a kind's
// table has to be added before an object of that kind is mirrored.
void Bridge::AddTable(ObjectKind kind, const std::vector<Entry>& entries) {
    const Address table = Place(static_cast<uint32_t>(entries.size()) * 4, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Address thunk = AddThunk(entries[i].thunk);
        SetWord(table + 4 * static_cast<uint32_t>(i), thunk);
        if (entries[i].name) glNames_[entries[i].name] = thunk;
    }
    tables_[static_cast<int>(kind)] = table;
}

// The space comes from UtilityTable32, not from the list: `entries` must hold no more words than
// that struct, in its field order.
void Bridge::AddUtilityTable(const std::vector<Thunk>& entries) {
    utility_ = Place(sizeof(UtilityTable32), 4);
    for (size_t i = 0; i < entries.size(); ++i) SetWord(utility_ + 4 * static_cast<uint32_t>(i), AddThunk(entries[i]));
}

void Bridge::AddExtension(const char* name, Thunk thunk) { extensionThunks_[name] = AddThunk(thunk); }

// Finish resolves the module's imports against these names alone, so each has to be added before
// it runs.
void Bridge::AddRuntime(const char* name, Thunk thunk) { runtime_[name] = AddThunk(thunk); }

// Comes after all the Add calls: imports are bound and the slot count is handed to the CPU here,
// so a thunk added later would not be counted.
bool Bridge::Finish(const std::vector<char>& bytes, uintptr_t imageHostAt, int entrySlot, std::string* error) {
    scratch_ = Place(4, 4);
    if (slots_.size() * 4 > kThunkBytes) {
        *error = "too many platform functions for the thunk page";
        return false;
    }
    image_ = ElfImage::Load(
        bytes, kImageBase,
        [this](const std::string& name) -> std::optional<uint32_t> {
            // An import the runtime lacks gives no value rather than address 0, so the loader can
            // tell it from a resolved one.
            if (auto it = runtime_.find(name); it != runtime_.end()) return it->second;
            return std::nullopt;
        },
        error, imageHostAt);
    if (!image_) return false;
    if (!image_->Export(PF_MODULE_ENTRY)) {
        *error = std::string("no ") + PF_MODULE_ENTRY + " in it";
        return false;
    }
    // The chain stops at the first region that fails to map, so `error` is left as that region set
    // it.
    if (!cpu_->Map(kThunkBase, thunks_.data(), kThunkBytes, true, error) ||
        !cpu_->Map(kImageBase, image_->Host(), image_->Size(), true, error) ||
        !cpu_->Map(kObjectsBase, objects_.data(), kObjectsBytes, false, error) ||
        !cpu_->Map(kStackBase, stack_.data(), kStackBytes, false, error))
        return false;
    // The callback holds `this`, so the bridge must not move while the CPU can call it. The null
    // test makes the sentinel in slot 0 do nothing.
    cpu_->SetThunks(kThunkBase, thunks_.data(), static_cast<uint32_t>(slots_.size()), [this](uint32_t slot) {
        if (slot < slots_.size() && slots_[slot]) slots_[slot](*this);
    });
    // The stack grows downwards, so it starts at the address just past its last byte.
    cpu_->SetStack(kStackBase + kStackBytes);
    cpu_->CountRange(kImageBase, kImageBase + static_cast<uint32_t>(image_->Size()));
    entrySlot_ = entrySlot;
    return true;
}

// Needs the image that Finish loads. The applet's heap and the thunk page are not among the
// ranges.
std::vector<ArmModule::HostRange> Bridge::HostRanges() const {
    auto range = [](const uint8_t* p, size_t n) {
        return ArmModule::HostRange{reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + n};
    };
    return {range(image_->Host(), image_->Size()), range(stack_.data(), stack_.size()),
            range(objects_.data(), objects_.size())};
}

std::vector<ArmModule::HostRange> Bridge::WritableHostRanges() const {
    std::vector<ArmModule::HostRange> ranges;
    const auto host = reinterpret_cast<uintptr_t>(image_->Host());
    for (const ElfImage::Range& r : image_->Writable()) ranges.push_back({host + r.begin, host + r.end});
    return ranges;
}

// ---- memory -------------------------------------------------------------------

Address Bridge::Place(uint32_t bytes, uint32_t align) {
    // Rounds up to the alignment: a top of 10 with align 4 becomes 13 / 4 * 4 = 12. Nothing placed
    // is ever given back, and 0 means the region is full.
    objectsTop_ = (objectsTop_ + align - 1) / align * align;
    if (objectsTop_ + bytes > kObjectsBytes) return 0;
    const Address at = kObjectsBase + objectsTop_;
    objectsTop_ += bytes;
    return at;
}

// The whole range must lie in one region, or the result is null. The size is compared with what
// remains after the offset because address + bytes could wrap at 32 bits: at offset 0xfc of a
// 0x100-byte region, 4 bytes pass and 5 do not.
uint8_t* Bridge::Host(Address address, uint32_t bytes) const {
    auto in = [&](Address base, uint32_t size, uint8_t* host) -> uint8_t* {
        if (address >= base && address - base < size && bytes <= size - (address - base))
            return host + (address - base);
        return nullptr;
    };
    if (image_)
        if (uint8_t* p = in(image_->Base(), static_cast<uint32_t>(image_->Size()), image_->Host())) return p;
    if (uint8_t* p = in(kHeapBase, heapBytes_, heapHost_)) return p;
    if (uint8_t* p = in(kStackBase, kStackBytes, stack_.data())) return p;
    if (uint8_t* p = in(kObjectsBase, kObjectsBytes, objects_.data())) return p;
    return nullptr;
}

// The reverse of Host for a single address; 0 stands both for a null pointer and for memory
// outside these regions.
Address Bridge::ArmOf(const void* host) const {
    const auto* p = static_cast<const uint8_t*>(host);
    auto in = [&](Address base, size_t size, const uint8_t* start) -> Address {
        return p >= start && p < start + size ? base + static_cast<Address>(p - start) : 0;
    };
    if (!p) return 0;
    if (Address a = in(kHeapBase, heapBytes_, heapHost_)) return a;
    if (image_)
        if (Address a = in(image_->Base(), image_->Size(), image_->Host())) return a;
    if (Address a = in(kStackBase, kStackBytes, stack_.data())) return a;
    return in(kObjectsBase, kObjectsBytes, objects_.data());
}

// An address outside the regions reads as 0, just like a stored zero; a caller that must tell them
// apart asks Host first.
uint32_t Bridge::Word(Address at) const {
    uint32_t value = 0;
    if (const uint8_t* p = Host(at, 4)) std::memcpy(&value, p, 4);
    return value;
}

void Bridge::SetWord(Address at, uint32_t value) {
    if (uint8_t* p = Host(at, 4)) std::memcpy(p, &value, 4);
}

// Keeps the first message, so a follow-on error does not hide its cause. It returns to its caller,
// which must still back out by itself.
void Bridge::Fault(const std::string& what) {
    if (!thunkFault_) thunkFault_ = what;
    cpu_->Stop();
}

bool Bridge::CheckingGLRefuses(const void* raw) { return !GLCheck::Process().InMemory(raw, 1); }

// Null comes back in two cases: a null argument, without a fault, and a string that runs out of
// its region, with one.
const char* Bridge::String(Address at, const char* what) {
    if (at == 0) return nullptr;
    for (Address a = at;; ++a) {
        const uint8_t* p = Host(a);
        // The terminator is looked for in the region the string starts in:
        // one that runs on into the next region is outside it.
        if (!p || !Host(at, a - at + 1)) {
            Fault(std::string(what) + ": the string at " + Hex(at) + " runs outside the applet's memory");
            return nullptr;
        }
        if (*p == 0) return reinterpret_cast<const char*>(Host(at));
    }
}

// Unlike String, it has no pass for a null address. The terminator is a whole zero unit, so a
// single zero byte does not end the string.
const uint16_t* Bridge::WideString(Address at, std::string_view what) {
    for (Address a = at;; a += 2) {
        const uint8_t* p = Host(a, 2);
        if (!p || !Host(at, a - at + 2)) {
            Fault(std::string(what) + " at " + Hex(at) + " runs outside the applet's memory");
            return nullptr;
        }
        if (p[0] == 0 && p[1] == 0) return reinterpret_cast<const uint16_t*>(Host(at));
    }
}

bool Bridge::AttribList(Address at, std::string_view what) {
    // Pairs up to EGL_NONE, which stands alone.
    for (Address a = at;; a += 8) {
        // Only the name's four bytes are asked for first, so a list whose EGL_NONE fills the last
        // word of a region is accepted.
        if (!Host(at, a - at + 4)) break;
        if (static_cast<EGLint>(Word(a)) == EGL_NONE) return true;
        if (!Host(at, a - at + 8)) break;
    }
    Fault(std::string(what) + ": the attribute list at " + Hex(at) + " runs outside the applet's memory");
    return false;
}

// Zero bytes pass at any address, null included. The size is tested in 64 bits before the cast,
// which would turn 0x100000004 into 4.
bool Bridge::Extent(Address at, uint64_t bytes, std::string_view what, const char* array) {
    if (bytes == 0 || (bytes <= UINT32_MAX && Host(at, static_cast<uint32_t>(bytes)))) return true;
    Fault(std::string(what) + ": " + (array ? std::string("the ") + array + " array's " : std::string()) + std::to_string(bytes) +
          " bytes at " + Hex(at) + " run outside the applet's memory");
    return false;
}

Address Bridge::Intern(const char* text) {
    if (!text) return 0;
    auto it = strings_.find(text);
    if (it != strings_.end()) return it->second;
    const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    const Address at = Place(n, 1);
    if (at) std::memcpy(Host(at, n), text, n);
    // A failed placement is stored as well, so asking again for that text gives 0 without another
    // try.
    strings_.emplace(text, at);
    return at;
}

// ---- objects ------------------------------------------------------------------

Address Bridge::MirrorOf(void* host, ObjectKind kind) {
    if (!host) return 0;
    Address at = 0;
    // A host address can come back as an object of another kind; it then gets a new mirror, and
    // the old one stays in mirrors_ but is no longer the current one.
    if (auto it = mirrorOf_.find(host); it != mirrorOf_.end() && mirrors_[it->second].kind == kind) at = it->second;
    if (!at) {
        at = Place(kind == ObjectKind::kView ? sizeof(DibView32) : sizeof(Object32));
        if (!at) return 0;
        SetWord(at, tables_[static_cast<int>(kind)]);
        if (kind == ObjectKind::kGL) glOps_ = static_cast<GLInterface*>(host)->ops;
        if (kind == ObjectKind::kEGL) eglOps_ = static_cast<EGLInterface*>(host)->ops;
        mirrors_[at] = Mirror{host, kind};
        // Both maps are filled before MirrorView runs, because CopyView skips a mirror that
        // mirrorOf_ does not point to.
        mirrorOf_[host] = at;
    }
    // Done for a known view too, so its size, pitch and pixels are brought up to date each time it
    // is handed over.
    if (kind == ObjectKind::kView && !MirrorView(at)) return 0;
    return at;
}

// The views of one bitmap share its pixels, so their mirrors share one copy:
// a copy of each would go back to the host in turn, the last one's over the
// rest (a view the applet let go of that a window surface still holds
// would put back what it last saw over the frame's writes).
bool Bridge::MirrorView(Address at) {
    Mirror& m = mirrors_[at];
    const auto* view = static_cast<const DibView*>(m.host);
    const uint32_t rowBytes = static_cast<uint32_t>(std::abs(view->pitch));
    const uint32_t bytes = rowBytes * view->height;
    ViewCopy& copy = viewCopies_[view->pixels];
    // A changed size takes a fresh buffer, and the old one's space is not reused.
    if (!copy.buffer || copy.bytes != bytes) {
        copy.buffer = Place(bytes, 8);
        if (!copy.buffer) return false;
        copy.bytes = bytes;
    }
    DibView32 v{};
    v.ops = tables_[static_cast<int>(ObjectKind::kView)];
    // With a negative pitch row 0 lies last in memory: for pitch -64 and height 10 it starts at
    // buffer + 576, and row 9 at buffer + 0.
    v.pixels = view->pitch < 0 ? copy.buffer + rowBytes * (view->height - 1u) : copy.buffer;
    v.width = view->width;
    v.height = view->height;
    v.pitch = view->pitch;
    v.depth = view->depth;
    std::memcpy(Host(at, sizeof v), &v, sizeof v);
    m.pixels = v.pixels;
    CopyView(at, false);
    return true;
}

// Only the exact address of a mirror of the right kind passes, so the caller can cast the result
// to that kind's host type.
void* Bridge::HostObject(Address at, ObjectKind kind) {
    auto it = mirrors_.find(at);
    if (it == mirrors_.end() || it->second.kind != kind) {
        Fault("the object " + Hex(at) + " is not one the platform gave the applet");
        return nullptr;
    }
    return it->second.host;
}

// Like HostObject but for any kind, and without a fault when the address is unknown.
void* Bridge::Mirrored(Address at) const {
    const auto it = mirrors_.find(at);
    return it == mirrors_.end() ? nullptr : it->second.host;
}

Address Bridge::TableThunk(const char* name) const {
    const auto it = glNames_.find(name);
    return it == glNames_.end() ? 0 : it->second;
}

Address Bridge::ExtensionThunk(const char* name) const {
    const auto it = extensionThunks_.find(name);
    return it == extensionThunks_.end() ? 0 : it->second;
}

void Bridge::CopyView(Address at, bool toHost) {
    const Mirror& m = mirrors_[at];
    // A view the applet has released is gone; its copy stays unused. So is
    // a mirror whose host address has since been mirrored anew.
    if (!ObjectRegistry::Process().Lists(m.host, ObjectKind::kView)) return;
    if (const auto it = mirrorOf_.find(m.host); it == mirrorOf_.end() || it->second != at) return;
    const auto* view = static_cast<const DibView*>(m.host);
    if (!view->pixels || view->pitch == 0) return;
    // Pixel bytes only, without the padding up to the pitch: 100 pixels at depth 16 make 200
    // bytes.
    const uint32_t row = static_cast<uint32_t>(view->width) * view->depth / 8;
    for (uint32_t y = 0; y < view->height; ++y) {
        uint8_t* host = view->pixels + static_cast<ptrdiff_t>(y) * view->pitch;
        // The signed product is cast to unsigned and wraps to the right place: row 2 at pitch -64
        // adds 0xffffff80, which is 128 bytes back.
        uint8_t* arm = Host(m.pixels + static_cast<Address>(static_cast<int32_t>(y) * view->pitch), row);
        if (!arm) return;
        if (toHost) std::memcpy(host, arm, row);
        else std::memcpy(arm, host, row);
    }
}

void Bridge::ViewsToHost() {
    for (auto& [at, m] : mirrors_)
        if (m.kind == ObjectKind::kView) CopyView(at, true);
}

// Overwrites the applet's copies with the host's pixels, so anything the applet drew must have
// gone through ViewsToHost first.
void Bridge::ViewsToArm() {
    for (auto& [at, m] : mirrors_)
        if (m.kind == ObjectKind::kView) CopyView(at, false);
}

}  // namespace hsim::arm
