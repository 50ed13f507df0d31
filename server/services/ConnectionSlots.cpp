/*
 * Decides from the counts and holders passed in who gets a slot and who gives one up, keeping no
 * state between calls.
 */
#include "server/services/ConnectionSlots.h"

#include <unordered_map>

namespace ondalink::server {

bool AdmitConnection(const SlotLimits& limits, std::size_t open, std::size_t openFromPeer, bool keptFor) {
    if (open >= limits.Total || openFromPeer >= limits.PerPeer) return false;
    if (!RegularSlotsFull(limits, open)) return true;
    return keptFor && openFromPeer < limits.KeptPerPeer;
}

bool RegularSlotsFull(const SlotLimits& limits, std::size_t open) {
    // Adding Kept to open avoids an unsigned subtraction that would wrap if Kept exceeded Total.
    // With Total 80 and Kept 16 the regular slots are full from 64 open.
    return open + limits.Kept >= limits.Total;
}

std::optional<std::size_t> ChooseEviction(std::span<const SlotHolder> holders, std::size_t newcomerHolds) {
    if (newcomerHolds >= kEvictingHoldsBelow) return std::nullopt;
    struct Address {
        std::size_t held = 0;
        std::optional<std::size_t> quietest;  // its evictable holder quiet longest
    };
    std::unordered_map<std::string_view, Address> addresses;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        Address& address = addresses[holders[i].Address];
        // Connections that may not be evicted still count towards what their address holds.
        ++address.held;
        if (holders[i].Evictable &&
            (!address.quietest || holders[i].LastAskedMs < holders[*address.quietest].LastAskedMs)) {
            address.quietest = i;
        }
    }
    const Address* most = nullptr;
    for (const auto& [name, address] : addresses) {
        if (!address.quietest) continue;
        if (!most || address.held > most->held ||
            (address.held == most->held &&
             holders[*address.quietest].LastAskedMs < holders[*most->quietest].LastAskedMs)) {
            most = &address;
        }
    }
    // If the newcomer holds 2 and the other address 4, a swap leaves 3 and 3. Against 3 it would
    // end at 3 and 2, the same imbalance reversed, so it is refused.
    if (!most || most->held < newcomerHolds + 2) return std::nullopt;
    return most->quietest;
}

}  // namespace ondalink::server
