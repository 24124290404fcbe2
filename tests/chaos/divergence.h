// Where a run's frames first part from the truth's: for the chaos applet's
// matrix and its window rows.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <string>

namespace chaos {

using Hashes = std::map<uint64_t, std::string>;

// The first frame after `from` where `got` is not `truth` (or 0), with what
// each had there.
struct Divergence {
    uint64_t frame = 0;
    std::string expected, got;
};
inline Divergence FirstDivergence(const Hashes& truth, const Hashes& got, uint64_t from = 0) {
    for (const auto& [frame, hash] : truth) {
        if (frame <= from) continue;
        const auto it = got.find(frame);
        if (it == got.end()) return {frame, hash, "no frame"};
        if (it->second != hash) return {frame, hash, it->second};
    }
    for (const auto& [frame, hash] : got)
        if (frame > from && !truth.contains(frame)) return {frame, "no frame", hash};
    return {};
}

// A replay's own word on where it diverged.
inline Divergence ReplayDivergence(const std::string& log) {
    static const std::regex line(R"(replay diverged at frame (\d+): expected hash (\w+) \(line \d+\), got (\w+))");
    std::smatch m;
    if (std::regex_search(log, m, line)) return {std::stoull(m[1]), m[2], m[3]};
    return {};
}

}  // namespace chaos
