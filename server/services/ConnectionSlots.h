#pragma once

// Who gets one of a service's connection slots. A few hosts must not hold
// every slot: each address has a share, and the last slots are kept for the
// peers the service must always hear (this machine and clients that proved
// the password on the diagnostic port, the configured remote-shutdown
// servers on the alive port). Decides only; platform::TcpServer asks it at
// each accept.

#include <cstddef>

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

}  // namespace ondalink::server
