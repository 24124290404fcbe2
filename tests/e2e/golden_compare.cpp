// The golden-frame comparison and the choice between its exact and tolerant forms.
#include "golden_compare.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace e2e {

// Counts pixels by their worst channel but averages over all channel values. For a single pixel
// (10, 10, 10) against (10, 40, 12) the differences are 0, 30 and 2: it counts as changed and as
// differing, and the mean is 32 / 3, about 10.7.
Difference Compare(const hsim::RgbImage& frame, const hsim::RgbImage& golden) {
    Difference d;
    d.sameSize = frame.width == golden.width && frame.height == golden.height && frame.rgb.size() == golden.rgb.size();
    // The loop indexes both buffers with the same offsets, so it must not run on unequal sizes.
    if (!d.sameSize) return d;
    int64_t total = 0;
    for (size_t p = 0; p + 2 < frame.rgb.size(); p += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int(frame.rgb[p + c]) - int(golden.rgb[p + c]));
            total += diff;
            worst = std::max(worst, diff);
        }
        d.changed += worst > 0;
        d.differing += worst > 24;
    }
    d.meanAbs = frame.rgb.empty() ? 0 : double(total) / double(frame.rgb.size());
    return d;
}

// An empty result means the frame passes; the size check comes first because Compare fills in no
// counts for unequal sizes.
std::string Judge(const Difference& d, int64_t pixels, bool strict) {
    if (!d.sameSize) return "the frame and the golden frame differ in size";
    std::ostringstream why;
    if (strict) {
        if (d.changed != 0) why << d.changed << " pixel(s) differ (mean difference " << d.meanAbs << ")";
        return why.str();
    }
    // Integer division: 76800 pixels allow 384 to be off, and fewer than 200 pixels allow none.
    // The mean is looked at only when this count passes, and a mean of exactly 1.5 fails.
    if (d.differing > pixels / 200)
        why << d.differing << " pixel(s) off by more than 24, more than the " << pixels / 200 << " allowed";
    else if (d.meanAbs >= 1.5)
        why << "mean difference " << d.meanAbs << " is not below 1.5";
    return why.str();
}

std::string MesaBuildText(const MesaBuild& build) {
    // ParseMesaBuild reads this text back, so the keys must match there and the heading needs its
    // '#'.
    return "# The Mesa build the golden frames were drawn with, as its GL ES 1.x context names itself.\n"
           "GL_RENDERER " + build.renderer + "\nGL_VERSION " + build.version + "\n";
}

std::optional<MesaBuild> ParseMesaBuild(const std::string& text) {
    MesaBuild build;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        // Only the first space splits, so values may contain spaces. A line without one becomes
        // all key with an empty value.
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "GL_RENDERER") build.renderer = value;
        else if (key == "GL_VERSION") build.version = value;
    }
    // Half a record counts as none.
    if (build.renderer.empty() || build.version.empty()) return std::nullopt;
    return build;
}

Comparison ChooseComparison(const std::optional<MesaBuild>& recorded, const std::optional<MesaBuild>& running,
                            const std::string& runningError) {
    // Both absences are ruled out before the builds are dereferenced and compared below.
    if (!recorded) return {false, "no Mesa build is recorded beside the golden frames"};
    if (!running) return {false, "the running Mesa could not be asked its build: " + runningError};
    if (*recorded != *running)
        return {false, "the golden frames were drawn with " + recorded->renderer + " / " + recorded->version +
                           ", this is " + running->renderer + " / " + running->version};
    return {true, "the golden frames were drawn with this Mesa build (" + running->renderer + " / " +
                      running->version + ")"};
}

}  // namespace e2e
