#pragma once

// Who gets one of a service's connection slots. A few hosts must not hold
// every slot: each address has a share, and the last slots are kept for the
// peers the service must always hear (this machine and clients that proved
// the password on the diagnostic port, the configured remote-shutdown
// servers on the alive port). Decides only; platform::TcpServer asks it at
// each accept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ondalink::server {

struct SlotLimits {
    // Connections served at once.
    std::size_t Total = 0;
    // Of those, from one peer address.
    std::size_t PerPeer = 0;
    // Of Total, the last ones, which only a kept-for peer takes.
    std::size_t Kept = 0;
    // A kept-for peer takes one of them only while it holds fewer than this
    // in all: a host that already holds its share is served enough.
    std::size_t KeptPerPeer = 0;
};

// Whether a new connection from a peer is served while open connections are
// served, openFromPeer of them from that peer; keptFor: the peer may take
// the kept slots.
bool AdmitConnection(const SlotLimits& limits, std::size_t open, std::size_t openFromPeer, bool keptFor);

// True when the regular slots (all but the kept ones) are taken.
bool RegularSlotsFull(const SlotLimits& limits, std::size_t open);

// An address holding fewer connections than this may take the place of a
// connection of the address holding the most, when the regular slots are
// full: hosts that sit on their share cannot lock a newcomer out.
inline constexpr std::size_t kEvictingHoldsBelow = 8;

// One connection served now, as the choice of a place to free sees it.
struct SlotHolder {
    std::string_view Address;
    // When it last asked something (a well-formed request): the longest
    // quiet one of an address goes first.
    int64_t LastAskedMs = 0;
    // False for connections that may stay without asking (this machine's,
    // those that proved the password): they are never closed for a place.
    bool Evictable = true;
};

// Which holder a newcomer from an address that holds newcomerHolds
// connections (its own are among holders) replaces: the longest quiet
// evictable connection of the address holding the most connections that
// has an evictable one (ties: the one quiet longest). None when the
// newcomer's address holds kEvictingHoldsBelow or more, or when that
// address holds fewer than newcomerHolds + 2 (a swap would only move the
// excess from one address to the other).
std::optional<std::size_t> ChooseEviction(std::span<const SlotHolder> holders, std::size_t newcomerHolds);

}  // namespace ondalink::server
