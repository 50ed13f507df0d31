#pragma once

// Whether a file transfer still earns its slot while another client waits
// for one. The send time-out alone lets a peer that takes a little now and
// then hold a transfer slot for hours; while others wait, a transfer that
// moves less than kTransferMinBytesPerSecond over a window of
// kTransferRateWindowMs, or has lasted longer than its size allows at that
// rate (plus one window), is ended so that its slot is freed. While nobody
// waits, a reader keeps its slot at any pace (a client on a slow link still
// gets its log), and the window starts again, so the rate is asked over the
// time others waited. A client on the same network takes a 5 MB log in well
// under a second. Decides only, on the times it is given.

#include <cstdint>

namespace ondalink::server {

inline constexpr int64_t kTransferMinBytesPerSecond = 64 * 1024;
inline constexpr int64_t kTransferRateWindowMs = 10000;
// How long a transfer's send may find the peer taking nothing while no
// other address waits for a slot. A steady reader on a slow link takes its
// bytes all along, yet the system may show nothing moving for longer than
// the connection's send time-out: once the reader's receive window closes,
// it opens again only when a good part of the receive buffer has drained,
// which at tens of KiB/s takes many seconds. Nobody is kept from a slot
// meanwhile; once someone waits, the send time-out applies again.
inline constexpr int64_t kTransferStallAllowanceMs = 30000;

// The time a send may find the peer taking nothing before the connection is
// dropped: sendTimeoutMs, or for a line of a transfer while othersWait is
// false, at least kTransferStallAllowanceMs.
int64_t SendStallAllowanceMs(int64_t sendTimeoutMs, bool transferLine, bool othersWait);

class TransferPace {
public:
    // A transfer of a file of fileBytes that starts at startMs.
    TransferPace(int64_t fileBytes, int64_t startMs);

    // Notes that sentBytes in all have been sent at nowMs; othersWait: a
    // client of another address waits for a slot. False when the transfer
    // is to end: others wait and the window now over moved too little, or
    // the whole transfer has passed its limit.
    bool Keep(int64_t sentBytes, int64_t nowMs, bool othersWait);
    // The longest the whole transfer may last.
    int64_t LimitMs() const { return limitMs_; }

private:
    const int64_t startMs_;
    const int64_t limitMs_;
    int64_t windowStartMs_;
    int64_t windowStartBytes_ = 0;
};

}  // namespace ondalink::server
