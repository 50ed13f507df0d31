/*
 * Turns the configured addresses into dotted IPv4 text and finds which of them a peer matches. Two
 * parallel lists are kept, so an index found among the resolved texts gives the address as
 * configured.
 */
#include "rs/core/AllowedList.h"

#include "platform/Socket.h"

namespace ondalink::rs {

std::string RsAllowedList::ResolveAddress(const std::string& address) {
    std::string dotted;
    if (platform::ParseIpv4(address, dotted)) {
        return address;
    }
    return platform::ResolveIpv4(address, dotted) ? dotted : std::string();
}

RsAllowedList::RsAllowedList(Resolver resolver) : resolver_(std::move(resolver)) {}

std::optional<std::string> RsAllowedList::RebuildAndFind(const StringList& addresses, const std::string& peerAddress) {
    StringList resolved;
    resolved.reserve(addresses.size());
    for (const std::string& address : addresses) {
        resolved.push_back(address.empty() ? std::string() : resolver_(address));
    }
    std::lock_guard lock(mutex_);
    configured_ = addresses;
    resolved_ = std::move(resolved);
    // Unresolved entries are stored as empty text, so an empty peer address would match one of
    // them without this return.
    if (peerAddress.empty()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < resolved_.size(); ++i) {
        if (resolved_[i] == peerAddress) {
            return configured_[i];
        }
    }
    return std::nullopt;
}

void RsAllowedList::Clear() {
    std::lock_guard lock(mutex_);
    configured_.clear();
    resolved_.clear();
}

}  // namespace ondalink::rs
