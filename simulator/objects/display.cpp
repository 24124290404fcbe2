// The display object, its host, and the queue of the text drawn on it.
#include "objects/display.h"

#include <cstring>
#include <new>

#include "common/log.h"
#include "objects/bitmap.h"
#include "objects/object.h"

namespace hsim {

// Gives the applet a counted display object whose table entries forward to a host, which holds the
// screen bitmap and the queue of drawn text. A call enters through DisplayEntries, which finds the
// host by the object's back pointer; once that pointer is null, drawing and bitmap requests fail
// and an update does nothing. Text gathers in the queue until Clear, while updates and bitmap
// requests are announced to the owner.
bool TextQueue::Add(std::u16string_view text, int x, int y, const Rect* background) {
    if (count_ == kMax) {
        // An applet that draws text and never swaps or updates.
        if (!fullLogged_) Log::Get().Printf("display: more than %zu texts before an update; dropped", kMax);
        fullLogged_ = true;
        return false;
    }
    // Clear resets only the count, so a slot may already exist: after five texts and a Clear, the
    // next five overwrite slots 0 to 4 and the vector grows again at the sixth.
    if (count_ == entries_.size()) entries_.emplace_back();
    QueuedText& entry = entries_[count_++];
    entry.x = x;
    entry.y = y;
    entry.text.assign(text);
    // Assigned for a null background too, since a reused slot may still hold the rectangle of an
    // earlier text.
    entry.background = background ? std::optional<Rect>(*background) : std::nullopt;
    return true;
}

void TextQueue::Clear() {
    count_ = 0;
    fullLogged_ = false;
}

struct DisplayHost::Object : CountedObject<Display> {
    using CountedObject::CountedObject;
    DisplayHost* host = nullptr;  // null once the host is gone
};

struct DisplayEntries {
    static DisplayHost* HostOf(Display* self) {
        // The downcast holds only for a display made as an Object, which is how Create makes it.
        return static_cast<DisplayHost::Object*>(CountedObject<Display>::Of(self))->host;
    }
    static int32_t DrawText(Display* self, int32_t /*font: one face serves them all*/, const uint16_t* text,
                            int32_t length, int32_t x, int32_t y, const Rect* background, uint32_t /*flags*/) {
        AppletThread::Check("DrawText");
        DisplayHost* host = HostOf(self);
        return host ? host->DrawText(text, length, x, y, background) : 1;
    }
    static void Update(Display* self, int32_t /*mode*/) {
        AppletThread::Check("Update");
        if (DisplayHost* host = HostOf(self)) host->owner_->OnDisplayUpdate();
    }
    static int32_t GetDeviceBitmap(Display* self, Bitmap** out) {
        AppletThread::Check("GetDeviceBitmap");
        DisplayHost* host = HostOf(self);
        if (!host) {
            if (out) *out = nullptr;
            return 1;
        }
        return host->GetDeviceBitmap(out);
    }
};

namespace {
using DisplayBase = CountedObject<Display>;
const DisplayOps kDisplayOps = {DisplayBase::AddRefEntry, DisplayBase::ReleaseEntry, DisplayEntries::DrawText,
                                DisplayEntries::Update, DisplayEntries::GetDeviceBitmap};
}  // namespace

void DisplayHost::Blank() {
    std::memset(BitmapMutableBytes(screen_), 0, BitmapByteCount(screen_));
    text_.Clear();
}

std::unique_ptr<DisplayHost> DisplayHost::Create(const Options& options, DisplayOwner* owner, std::string* error) {
    // Owned from the start, so the failure return below runs the destructor, which releases
    // whichever of the two was made.
    std::unique_ptr<DisplayHost> host(new DisplayHost(options, owner));
    // Both are hsim's until the applet asks for them.
    host->screen_ = CreateBitmap(static_cast<uint16_t>(options.width), static_cast<uint16_t>(options.height),
                                 Holder::kHost);
    host->object_ = new (std::nothrow)
        Object(&kDisplayOps, ObjectKind::kDisplay, DisplayBase::Delete<Object>, Holder::kHost);
    if (!host->screen_ || !host->object_) {
        *error = "out of memory for the screen";
        return nullptr;
    }
    CoreOf(host->screen_).SetLabel("the device bitmap");
    host->object_->host = host.get();
    return host;
}

DisplayHost::~DisplayHost() {
    if (object_) {
        // Cut before the release: if the applet still holds a reference the object lives on and
        // its entries find null, and if not, HostRelease deletes it and it must not be touched
        // afterwards.
        object_->host = nullptr;
        object_->HostRelease();
    }
    if (screen_) HostRelease(screen_);
}

Display* DisplayHost::NewReference() {
    object_->AddRef();
    return object_->Get();
}

const Display* DisplayHost::Handle() const { return object_->Get(); }

bool DisplayHost::IsDisplay(const void* native) const { return native && native == object_->Get(); }

bool DisplayHost::IsScreenView(const void* window) const {
    // The registry is asked first, because ViewBitmap takes the pointer as a real view.
    if (!window || !ObjectRegistry::Process().Lists(window, ObjectKind::kView)) return false;
    return ViewBitmap(static_cast<const DibView*>(window)) == screen_;
}

int32_t DisplayHost::DrawText(const uint16_t* text, int32_t length, int32_t x, int32_t y, const Rect* background) {
    if (!text || length < -1) return 1;
    // Dropped text still reports success, so the applet sees the same result as when it is queued.
    if (!options_.keepsText) return 0;
    // A length of -1 reads up to the terminator; any other length is a cap, and a zero unit still
    // ends the text early. Five units holding a, b, 0, c, d give n = 2.
    size_t n = 0;
    while ((length < 0 || n < static_cast<size_t>(length)) && text[n]) ++n;
    return text_.Add({reinterpret_cast<const char16_t*>(text), n}, x, y, background) ? 0 : 1;
}

bool DisplayHost::TakeFault(BringUpFault fault) {
    if (options_.fault != fault) return false;
    // Cleared on use, so the step fails once and a retry goes through.
    options_.fault = BringUpFault::kNone;
    return true;
}

BringUpFault DisplayHost::UnreachedFault() const {
    if (IsDisplayStep(options_.fault)) return options_.fault;
    // The view's refusal waits on the device bitmap until it is asked for.
    if (screen_ && RefusesNextView(screen_)) return BringUpFault::kQueryInterface;
    return BringUpFault::kNone;
}

int32_t DisplayHost::GetDeviceBitmap(Bitmap** out) {
    if (!out) return 1;
    if (TakeFault(BringUpFault::kDeviceBitmap)) {
        Log::Get().Printf("display: the device bitmap refused (fault injection)");
        *out = nullptr;
        return 1;
    }
    // This request still succeeds; the refusal moves from the options to the bitmap, where
    // UnreachedFault goes on finding it until a view is asked for.
    if (TakeFault(BringUpFault::kQueryInterface)) RefuseNextView(screen_);
    owner_->OnScreenTaken();
    // Taken through the bitmap's table, so it counts as the applet's reference and the host's own
    // stays apart.
    screen_->ops->AddRef(screen_);
    *out = screen_;
    return 0;
}

}  // namespace hsim
