/*
 * Plays the platform for unit tests, with blocks, bitmaps, display and shell held in memory. The
 * Platform constructor publishes itself through current and gUtil and wires the ops tables. Table
 * functions find their counters, logs and failure switches through P(), so a Platform must be
 * alive while they are in use. A test sets the switches, lets the module call through the tables,
 * then reads the traces left in the Platform. Bitmaps and views are counted by hand, and a view
 * holds a reference on its bitmap.
 */
#include "support/fake_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"

namespace fake {

Platform* Platform::current = nullptr;

namespace {

Platform& P() { return *Platform::current; }

// ---- utility table ---------------------------------------------------------

void* Alloc(uint32_t size) {
    Platform& p = P();
    ++p.allocations;
    // The count is raised first, so failAllocation = 1 fails the very first call, and 0 matches
    // none because the count is already at least 1.
    if (p.failAllocation == p.allocations) return nullptr;
    // A request for 0 bytes still allocates one, so the block has an address of its own as its key
    // in live, while Block keeps the size asked for.
    void* block = std::calloc(1, size ? size : 1);
    p.live[block] = Block{size, "", 0};
    return block;
}

void* Tag(void* block, const char* file, int32_t line) {
    auto it = P().live.find(block);
    if (it != P().live.end()) {
        it->second.file = file ? file : "";
        it->second.line = line;
    }
    return block;
}

void Free(void* block) {
    if (!block) return;
    // The entry must go along with the memory, or the destructor would free the block a second
    // time.
    P().live.erase(block);
    std::free(block);
}

void DebugPrint(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    P().lines.emplace_back(buffer);
}

// Enough of the wide format for the game's own use: %d and %%.
int32_t WideFormat(uint16_t* buffer, int32_t size, const uint16_t* format, ...) {
    if (!buffer || size <= 0) return 0;
    va_list args;
    va_start(args, format);
    int32_t n = 0;
    auto put = [&](uint16_t c) {
        // One slot stays free for the terminator: with size 4, "%d" of 12345 stores 1, 2, 3 and 0.
        // The result is then 3, the units stored and not the full length.
        if (n < size - 1) buffer[n++] = c;
    };
    for (const uint16_t* f = format; *f; ++f) {
        if (*f == '%' && f[1] == 'd') {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", va_arg(args, int));
            for (const char* d = digits; *d; ++d) put(static_cast<uint16_t>(*d));
            ++f;
        } else if (*f == '%' && f[1] == '%') {
            put('%');
            ++f;
        } else {
            put(*f);
        }
    }
    va_end(args);
    buffer[n] = 0;
    return n;
}

void Random(uint8_t* buffer, int32_t count) {
    Platform& p = P();
    for (int32_t i = 0; i < count; ++i) {
        // Counts bytes asked for, even once the queue is dry: with 7 and 9 queued, a count of 3
        // yields 7, 9, 0 and adds 3.
        ++p.randomTaken;
        if (p.randomBytes.empty()) {
            buffer[i] = 0;
        } else {
            buffer[i] = p.randomBytes.front();
            p.randomBytes.pop_front();
        }
    }
}

// ---- bitmaps and views -----------------------------------------------------

struct FakeBitmap;

struct FakeView {
    // Must stay the first member, as must FakeBitmap::bitmap: the ops functions cast the interface
    // pointer straight back to the whole object.
    DibView view;
    int refs;
    FakeBitmap* owner;
};

struct FakeBitmap {
    Bitmap bitmap;
    int refs;
    bool device;
    bool refuseView;
    uint16_t width, height;
    int stride;
    std::vector<uint8_t> storage;  // bottom-up rows, padded to four
};

uint32_t BitmapAddRef(Bitmap* self) { return ++reinterpret_cast<FakeBitmap*>(self)->refs; }

uint32_t BitmapRelease(Bitmap* self) {
    auto* b = reinterpret_cast<FakeBitmap*>(self);
    // Counts each release call, not just the last one, including the one ViewRelease makes for a
    // dying view.
    if (b->device) ++P().deviceBitmapReleases;
    const int left = --b->refs;
    if (left == 0) {
        --P().liveBitmaps;
        delete b;
    }
    return static_cast<uint32_t>(left);
}

uint32_t ViewAddRef(DibView* self) { return ++reinterpret_cast<FakeView*>(self)->refs; }

uint32_t ViewRelease(DibView* self) {
    auto* v = reinterpret_cast<FakeView*>(self);
    if (v->owner->device) ++P().deviceViewReleases;
    const int left = --v->refs;
    if (left == 0) {
        --P().liveViews;
        // Returns the reference BitmapQuery took. This may delete the bitmap, so owner is not read
        // after it, and v goes last because it holds owner.
        BitmapRelease(&v->owner->bitmap);
        delete v;
    }
    return static_cast<uint32_t>(left);
}

int32_t ViewQuery(DibView*, uint32_t, void** out) {
    if (out) *out = nullptr;
    return 1;
}

const DibViewOps kViewOps = {ViewAddRef, ViewRelease, ViewQuery};

int32_t BitmapQuery(Bitmap* self, uint32_t id, void** out) {
    auto* b = reinterpret_cast<FakeBitmap*>(self);
    *out = nullptr;
    if (id != PF_IID_DIB || b->refuseView) return 1;
    auto* v = new FakeView{};
    v->view.ops = &kViewOps;
    v->refs = 1;
    v->owner = b;
    ++b->refs;
    ++P().liveViews;
    // Points at the last stored row, which is the top of the image, and the negative pitch steps
    // back from there: with height 3 and stride 8 the rows start at offsets 16, 8 and 0.
    v->view.pixels = b->storage.data() + static_cast<size_t>(b->height > 0 ? b->height - 1 : 0) * b->stride;
    v->view.width = b->width;
    v->view.height = b->height;
    v->view.pitch = static_cast<int16_t>(-b->stride);
    v->view.depth = 24;
    *out = &v->view;
    return 0;
}

const BitmapOps kBitmapOps = {BitmapAddRef, BitmapRelease, BitmapQuery};

Bitmap* MakeBitmap(const hsim::RgbImage& image, bool device, bool refuseView) {
    auto* b = new FakeBitmap{};
    b->bitmap.ops = &kBitmapOps;
    b->refs = 1;
    b->device = device;
    b->refuseView = refuseView;
    b->width = static_cast<uint16_t>(image.width);
    b->height = static_cast<uint16_t>(image.height);
    // Rounds a row up to a multiple of four bytes: width 5 needs 15 and gets 16, width 4 stays at
    // 12.
    b->stride = (image.width * 3 + 3) & ~3;
    b->storage.assign(static_cast<size_t>(b->stride) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        const size_t stored = static_cast<size_t>(image.height - 1 - y) * b->stride;
        if (!image.rgb.empty())
            std::memcpy(&b->storage[stored], image.View().Row(y), static_cast<size_t>(image.width) * 3);
    }
    ++P().liveBitmaps;
    return &b->bitmap;
}

// ---- display ---------------------------------------------------------------

uint32_t DisplayAddRef(Display*) { return ++P().displayRefs; }
uint32_t DisplayRelease(Display*) { return --P().displayRefs; }

int32_t DrawText(Display*, int32_t font, const uint16_t* text, int32_t length, int32_t x, int32_t y,
                 const Rect* background, uint32_t flags) {
    // The text is narrowed at once, so later changes to the caller's buffer do not show; length is
    // kept as passed, even when negative.
    P().texts.push_back(DrawnText{Narrow(text, length), font, length, x, y, background != nullptr, flags});
    return 0;
}

void Update(Display*, int32_t) { ++P().updates; }

int32_t GetDeviceBitmap(Display*, Bitmap** out) {
    *out = nullptr;
    if (P().failDeviceBitmap) return 1;
    *out = MakeBitmap(P().deviceImage, true, P().failDeviceQuery);
    return 0;
}

const DisplayOps kDisplayOps = {DisplayAddRef, DisplayRelease, DrawText, Update, GetDeviceBitmap};

// ---- shell -----------------------------------------------------------------

uint32_t ShellAddRef(Shell*) { return ++P().shellRefs; }
uint32_t ShellRelease(Shell*) { return --P().shellRefs; }

int32_t CreateInstance(Shell*, uint32_t classId, void** out) {
    Platform& p = P();
    // Logged before the outcome is known, so refused and unknown classes appear too.
    p.createdClasses.push_back(classId);
    *out = nullptr;
    switch (classId) {
        case PF_CLASS_DISPLAY:
            if (p.failCreateDisplay) return 1;
            // Takes the display count from 1 to 2 on the first create; the recorder's counts start
            // at 1 and are not raised below.
            ++p.displayRefs;
            *out = p.display();
            return 0;
        case PF_CLASS_GL:
            if (p.failCreateGL) return 1;
            *out = p.recorder.gl();
            return 0;
        case PF_CLASS_EGL:
            if (p.failCreateEGL) return 1;
            *out = p.recorder.egl();
            return 0;
        default:
            return 1;
    }
}

void GetDeviceInfo(Shell*, void* record) {
    auto* info = static_cast<DeviceInfo*>(record);
    info->width = P().screenWidth;
    info->height = P().screenHeight;
}

int32_t SetTimer(Shell*, int32_t ms, TimerCallback callback, void* data) {
    P().timers.push_back(TimerRequest{ms, callback, data});
    return P().timerResult;
}

Bitmap* LoadResBitmap(Shell*, const char* file, uint16_t id, uint32_t type) {
    Platform& p = P();
    p.loadedIds.push_back(id);
    p.loadedFiles.emplace_back(file ? file : "");
    auto it = p.resources.find(id);
    if (it == p.resources.end() || type != PF_RESTYPE_BITMAP) return nullptr;
    return MakeBitmap(it->second, false, p.failResourceQuery);
}

const ShellOps kShellOps = {ShellAddRef, ShellRelease, CreateInstance, GetDeviceInfo, SetTimer, LoadResBitmap};

}  // namespace

Platform::Platform() {
    current = this;
    table = UtilityTable{Alloc, Tag, Free, DebugPrint, WideFormat, Random};
    gUtil = &table;
    shell_.ops = &kShellOps;
    display_.ops = &kDisplayOps;
    // Sized from the default 240 by 320; changing screenWidth or screenHeight later does not
    // resize it.
    deviceImage = hsim::RgbImage(screenWidth, screenHeight);
}

Platform::~Platform() {
    for (auto& [block, info] : live) std::free(block);
    // If a later Platform has installed itself, its table and current stay in place.
    if (gUtil == &table) gUtil = nullptr;
    if (current == this) current = nullptr;
}

std::vector<std::string> Platform::Messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(" *** ", 0) == 0) out.push_back(l);
    return out;
}

std::string Narrow(const uint16_t* text, int32_t length) {
    std::string out;
    // A negative length stops at the terminator, any other takes exactly that many units, zeros
    // included; null text gives an empty string. Units of 128 and up become '?'.
    for (int32_t i = 0; text && (length < 0 ? text[i] != 0 : i < length); ++i)
        out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return out;
}

std::vector<uint16_t> Widen(const std::string& text) {
    std::vector<uint16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

}  // namespace fake
