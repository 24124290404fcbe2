// The log captured into memory (and kept off the terminal) for as long as
// the capture lives.
#pragma once

#include <string>
#include <vector>

#include "common/log.h"

namespace hsim::test {

class LogCapture {
public:
    LogCapture() {
        Log::Get().SetQuiet(true);
        Log::Get().SetCapture(true);
    }
    ~LogCapture() {
        Log::Get().SetCapture(false);
        Log::Get().SetQuiet(false);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Lines() const { return Log::Get().Captured(); }
    // Lines that start with `prefix`, in order.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : Lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    bool Has(const std::string& line) const {
        for (const auto& l : Lines())
            if (l == line) return true;
        return false;
    }
    // The lines so far dropped: what follows is captured alone.
    void Restart() {
        Log::Get().SetCapture(false);
        Log::Get().SetCapture(true);
    }
};

}  // namespace hsim::test
