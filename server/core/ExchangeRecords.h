#pragma once

// Which reads the server may answer from its record instead of a new
// exchange with the UPS. A client asking a read gets what an exchange told
// the server at most one poll period ago: as fresh as the server's own view
// of the UPS, which it polls once a period. So however many clients ask,
// the UPS sees about one exchange of each kind a period. Qt-free, no I/O:
// the caller gives the time.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ondalink::server {

class ExchangeRecords {
public:
    // The exchange (SharedExchangeOf; empty for none) of a transaction that
    // completed at nowMs with the UPS answering. A transaction that shares
    // nothing (a write, a test) may have changed what the reads report: every
    // record is forgotten.
    void Completed(std::string_view exchange, int64_t nowMs);
    // A transaction with exchange started. While one that shares nothing runs
    // no read is answered from the record: the record may hold some of what
    // it changed already, and its completion (a broadcast, a reply) must
    // reach the clients before a read that shows the change.
    void Started(std::string_view exchange) {
        if (exchange.empty()) changing_ = true;
    }
    // The link was lost or resynchronised: no record stands for the UPS now.
    void ForgetAll() {
        completedMs_.clear();
        changing_ = false;
    }
    // True when a client's request that needs exchange may be answered from
    // the record at nowMs: the exchange has a name and completed less than
    // periodMs ago. The server's own requests ("@") always run: they are
    // the polls that keep the record fresh.
    bool Answers(std::string_view source, std::string_view exchange, int64_t nowMs, int64_t periodMs) const;

private:
    std::unordered_map<std::string, int64_t> completedMs_;  // by exchange
    bool changing_ = false;                                 // a transaction that shares nothing runs
};

}  // namespace ondalink::server
