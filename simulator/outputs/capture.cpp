/*
 * Chooses the recorder from the ending of the path. The .gif case comes first, so the test after
 * it can refuse GIF-only choices for all other paths before .mp4 is considered. Each refusal fills
 * the error and returns null.
 */
#include "outputs/capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "outputs/gif_capture.h"
#include "outputs/video_capture.h"

namespace hsim {
namespace {

// Only the path is lowercased, so `extension` must be given in lower case: "RUN.GIF" matches
// ".gif". A path that is nothing but the extension does not match, and the size test keeps the
// backward comparison inside the path.
bool EndsWith(const std::string& path, const std::string& extension) {
    if (path.size() <= extension.size()) return false;
    return std::equal(extension.rbegin(), extension.rend(), path.rbegin(),
                      [](char e, char p) { return e == std::tolower(static_cast<unsigned char>(p)); });
}

}  // namespace

std::unique_ptr<CaptureSink> OpenCapture(const std::string& path, GifChoices gif, CaptureClock clock, FrameSink* next,
                                         std::string* error) {
    if (EndsWith(path, ".gif")) {
        GifCaptureOptions options = gif.small ? GifCaptureOptions{2, true} : GifCaptureOptions{};
        options.dither = gif.dither;
        return std::make_unique<GifCapture>(path, options, std::move(clock), next);
    }
    if (gif.small || gif.dither) {
        *error = std::string(gif.small ? "--small-gif" : "--gif-dither") + ": " + path + " is not a .gif";
        return nullptr;
    }
    if (EndsWith(path, ".mp4")) {
        // Refused before the run, not found missing after it.
        const auto ffmpeg = FindOnPath("ffmpeg", std::getenv("PATH"));
        if (!ffmpeg) {
            *error = "--capture: " + path + " needs ffmpeg, which is not on PATH (apt-get install ffmpeg), or "
                     "capture a .gif instead";
            return nullptr;
        }
        return std::make_unique<VideoCapture>(path, *ffmpeg, next);
    }
    *error = "--capture: " + path + " ends neither in .gif nor in .mp4";
    return nullptr;
}

}  // namespace hsim
