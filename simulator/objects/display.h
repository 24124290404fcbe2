// The platform display the applet creates through the shell: the screen's
// device bitmap (and the bring-up faults that refuse it or its view), and the
// text drawn on the screen, queued until the graphics behind it compose it
// onto the next picture presented.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/faults.h"
#include "platform/platform.h"

namespace hsim {

struct QueuedText {
    int x = 0, y = 0;
    std::u16string text;
    std::optional<Rect> background;
};

// The texts drawn since they were last composed, in order.
class TextQueue {
public:
    static constexpr size_t kMax = 256;

    // False, and logged once until the next Clear, when kMax are waiting.
    bool Add(std::u16string_view text, int x, int y, const Rect* background);
    std::span<const QueuedText> Entries() const { return {entries_.data(), count_}; }
    void Clear();

private:
    std::vector<QueuedText> entries_;
    size_t count_ = 0;  // entries in use; the rest keep their storage
    bool fullLogged_ = false;
};

// What the display asks of the graphics behind it.
class DisplayOwner {
public:
    // The applet's Update: a present (see Graphics::CallBegins), which
    // shows the device bitmap with the queued text written into it, unless
    // a swap follows in the same call.
    virtual void OnDisplayUpdate() = 0;
    // The applet is about to be handed the device bitmap: its pixels must
    // be what the applet has presented so far.
    virtual void OnScreenTaken() {}

protected:
    ~DisplayOwner() = default;
};

// The host's side of the display: it holds one reference on the display
// object and one on the screen bitmap.
class DisplayHost {
public:
    struct Options {
        int width = 240;
        int height = 320;
        bool keepsText = true;  // false: text is taken and dropped
        BringUpFault fault = BringUpFault::kNone;  // the display's step to refuse, once
    };
    // Null with `error` set when out of memory. `owner` outlives the host.
    static std::unique_ptr<DisplayHost> Create(const Options& options, DisplayOwner* owner, std::string* error);
    // A display the applet still holds outlives the host, every operation
    // failing.
    ~DisplayHost();
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    // A new reference for the shell's create-instance.
    Display* NewReference();
    // The display object, for comparing (no reference).
    const Display* Handle() const;
    Bitmap* Screen() const { return screen_; }
    // Whether a pointer the applet hands EGL is this display object, or a
    // live view of this screen's bitmap. Found by its value in the registry,
    // never read through first: a wild pointer is simply not found.
    bool IsDisplay(const void* native) const;
    bool IsScreenView(const void* window) const;
    TextQueue& Text() { return text_; }
    // The screen as it was made: every pixel black, no text queued.
    void Blank();
    // The display's step told to fail that the applet has not reached yet
    // (kNone when there is none, or it failed).
    BringUpFault UnreachedFault() const;

private:
    struct Object;
    friend struct DisplayEntries;
    DisplayHost(const Options& options, DisplayOwner* owner) : options_(options), owner_(owner) {}

    int32_t DrawText(const uint16_t* text, int32_t length, int32_t x, int32_t y, const Rect* background);
    int32_t GetDeviceBitmap(Bitmap** out);
    // True, once, when `fault` is the step chosen to fail.
    bool TakeFault(BringUpFault fault);

    Options options_;
    DisplayOwner* owner_;
    Object* object_ = nullptr;
    Bitmap* screen_ = nullptr;
    TextQueue text_;
};

}  // namespace hsim
