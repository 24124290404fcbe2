// An in-memory platform for the module's unit tests: a utility table that
// tracks every block and captures debug lines, and a shell, display and
// bitmaps whose behaviour a test can choose. Construct one per test; it
// installs itself as the module's utility table.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "simulator/common/image.h"
#include "support/gl_recorder.h"

namespace fake {

struct Block {
    uint32_t size = 0;
    std::string file;
    int32_t line = 0;
};

struct DrawnText {
    std::string text;  // the UTF-16 text narrowed to ASCII
    int32_t font, length, x, y;
    bool background;
    uint32_t flags;
};

struct TimerRequest {
    int32_t ms;
    TimerCallback callback;
    void* data;
};

class Platform {
public:
    Platform();
    ~Platform();

    // ---- utility table
    UtilityTable table{};
    std::map<void*, Block> live;     // blocks not yet freed
    int allocations = 0;             // alloc calls so far
    int failAllocation = 0;          // the Nth alloc (1-based) returns null; 0: none
    std::vector<std::string> lines;  // debug print, one entry per call
    std::deque<uint8_t> randomBytes; // handed out in order; 0 once empty
    int randomTaken = 0;             // bytes asked for so far

    // Lines that start with " *** ".
    std::vector<std::string> Messages() const;

    // ---- shell, display, bitmaps
    Shell* shell() { return &shell_; }
    Display* display() { return &display_; }
    GLRecorder recorder;

    uint16_t screenWidth = 240;
    uint16_t screenHeight = 320;
    bool failCreateDisplay = false, failCreateGL = false, failCreateEGL = false;
    int32_t timerResult = 0;
    std::vector<TimerRequest> timers;
    std::vector<uint32_t> createdClasses;
    int shellRefs = 1, displayRefs = 1;

    std::vector<DrawnText> texts;
    int updates = 0;
    bool failDeviceBitmap = false;
    bool failDeviceQuery = false;  // device bitmap refuses its view
    hsim::RgbImage deviceImage;    // what the device bitmap holds

    // Resources by identifier; LoadResBitmap of an unknown id returns null.
    std::map<uint16_t, hsim::RgbImage> resources;
    bool failResourceQuery = false;  // loaded bitmaps refuse their view
    std::vector<uint16_t> loadedIds;
    std::vector<std::string> loadedFiles;

    // Live bitmap and view objects handed out and not yet released.
    int liveBitmaps = 0;
    int liveViews = 0;
    // Releases of the device bitmap and its views so far.
    int deviceBitmapReleases = 0;
    int deviceViewReleases = 0;

    static Platform* current;

private:
    Shell shell_{};
    Display display_{};
};

// Narrows a UTF-16 string up to its terminator.
std::string Narrow(const uint16_t* text, int32_t length = -1);
// Widens ASCII into a terminated UTF-16 buffer.
std::vector<uint16_t> Widen(const std::string& text);

}  // namespace fake
