/*
 * Writes traffic to a text file with a time stamp on each line, and reads such lines back. Open
 * sets the time origin and the file; Record turns one chunk into one line and appends it, or does
 * nothing while no file is open. ParseLine needs no open recorder and splits a line at its first
 * two blanks.
 */
#include "tests/sim/SimRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace ondalink::sim {

int64_t SimNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SimRecorder::Open(const std::string& path) {
    startMs_ = SimNowMs();
    if (path.empty()) {
        return true;
    }
    fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
    return fd_.Valid();
}

void SimRecorder::Record(const std::string& kind, const std::string& bytes) {
    if (!fd_) {
        return;
    }
    std::string line = fmt::format("{} {}", SimNowMs() - startMs_, kind);
    // As unsigned char, byte FF stays 255; a signed char would give a negative number here.
    for (unsigned char c : bytes) {
        line += fmt::format(" {:02X}", c);
    }
    line += '\n';
    // One write per line: a reader never sees half a line.
    [[maybe_unused]] auto n = write(fd_.Get(), line.data(), line.size());
}

bool SimRecorder::ParseLine(const std::string& line, int64_t& ms, std::string& kind, std::string& bytes) {
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) {
        return false;
    }
    auto [end, ec] = std::from_chars(line.data(), line.data() + sp1, ms);
    if (ec != std::errc() || end != line.data() + sp1) {
        return false;
    }
    size_t sp2 = line.find(' ', sp1 + 1);
    kind = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    bytes.clear();
    if (sp2 == std::string::npos) {
        return true;
    }
    // A pair and its blank take three places: in "152 rx 51 31" the pairs start at 7 and 10. A
    // lone last digit stops the parse one place early and is refused.
    for (size_t i = sp2 + 1; i + 1 < line.size() + 1; i += 3) {
        unsigned v = 0;
        auto [e2, ec2] = std::from_chars(line.data() + i, line.data() + std::min(i + 2, line.size()), v, 16);
        if (ec2 != std::errc() || e2 != line.data() + i + 2) {
            return false;
        }
        bytes += static_cast<char>(v);
    }
    return true;
}

}  // namespace ondalink::sim
