#pragma once

#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

namespace ondalink::sim {

// Appends every chunk the simulated UPS receives to the record file, one
// line each: milliseconds since the start, the kind ("rx", "out",
// "feature"), and the bytes as upper-case hex pairs separated by blanks.
class SimRecorder {
public:
    // An empty path records nothing. false when the file cannot be created.
    bool Open(const std::string& path);
    void Record(const std::string& kind, const std::string& bytes);

    // Parses one record line; false when it is not one.
    static bool ParseLine(const std::string& line, int64_t& ms, std::string& kind, std::string& bytes);

private:
    platform::UniqueFd fd_;
    int64_t startMs_ = 0;
};

// Milliseconds of the steady clock.
int64_t SimNowMs();

}  // namespace ondalink::sim
