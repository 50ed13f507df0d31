#pragma once

#include <string_view>

namespace ondalink::platform {

// How a descriptor is written: a socket with send(MSG_NOSIGNAL), so that a
// peer that went away is EPIPE and never SIGPIPE; anything else with write().
enum class WriteKind { File, Socket };

// Writes all of bytes to a non-blocking descriptor, waiting for room at most
// timeoutMs in all: the count written (short when the time ran out first), or
// -errno when a write or the wait fails.
long WriteWithin(int fd, std::string_view bytes, int timeoutMs, WriteKind kind);

}  // namespace ondalink::platform
