#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::rs {

// The UPS servers a remote-shutdown server takes commands from: one entry
// per configured address, in order, holding the IPv4 text it resolves to
// (empty when it does not resolve). Peers are compared as dotted IPv4 text.
// Rebuilt at every greeting, so a changed name resolution counts at once.
// Thread-safe: rebuilding and looking up happen under one lock.
class RsAllowedList {
public:
    // The IPv4 text of an address, or the empty text.
    using Resolver = std::function<std::string(const std::string& address)>;

    // An address that is an IPv4 address already stays as it is; a name is
    // looked up (IPv4 only).
    static std::string ResolveAddress(const std::string& address);

    explicit RsAllowedList(Resolver resolver = ResolveAddress);

    // Resolves every address (outside the lock, so a slow lookup holds up no
    // other peer), replaces the list with the result and looks peerAddress up
    // in it: the configured address of the first entry equal to it, nothing
    // when the peer is not allowed.
    std::optional<std::string> RebuildAndFind(const StringList& addresses, const std::string& peerAddress);
    // Empties the list.
    void Clear();

private:
    Resolver resolver_;
    std::mutex mutex_;
    StringList configured_;
    StringList resolved_;
};

}  // namespace ondalink::rs
