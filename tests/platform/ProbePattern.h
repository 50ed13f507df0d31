#pragma once

#include <cstddef>
#include <string>

namespace ondalink::test {

// What the probe child writes to stdout for ONDALINK_PROBE_STDOUT_BYTES: a
// pattern that does not repeat every few bytes, so a lost or reordered piece shows.
inline std::string ProbeStdoutPattern(size_t bytes) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return text;
}

}  // namespace ondalink::test
