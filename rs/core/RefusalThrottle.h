#pragma once

// Decides which refused connections the remote-shutdown server writes to its
// logs. The first refusal of an address is logged at once; after that an
// address gets at most one line per interval, which carries how many
// connections were refused since its previous line. A peer that connects in
// a loop can so neither flood the logs nor, through the log's size limit,
// push the record of real commands out of them.
//
// Pure logic on a monotonic time in ms; not synchronised (the owner locks).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ondalink::rs {

// One log line about refused connections.
struct RefusalLine {
    std::string address;
    // The refused connections the line stands for (at least 1).
    uint64_t refused = 0;

    bool operator==(const RefusalLine&) const = default;
};

class RefusalThrottle {
public:
    static constexpr int64_t kDefaultIntervalMs = 60000;
    static constexpr std::size_t kDefaultMaxAddresses = 1024;

    // maxAddresses bounds the memory an army of addresses can make it use:
    // past it the address whose line is oldest is logged (when it has
    // refusals pending) and forgotten.
    explicit RefusalThrottle(int64_t intervalMs = kDefaultIntervalMs, std::size_t maxAddresses = kDefaultMaxAddresses);

    // A connection from address was refused at nowMs. Returns the lines due
    // now: the address's own line when it is new or its interval has passed,
    // and the pending counts of any other address whose interval has passed
    // or that had to make room.
    std::vector<RefusalLine> Refused(const std::string& address, int64_t nowMs);
    // The refusals not logged yet, one line per address; forgets every
    // address.
    std::vector<RefusalLine> Flush();
    // Addresses remembered.
    std::size_t Tracked() const { return entries_.size(); }

private:
    struct Entry {
        int64_t lastLineMs = 0;
        uint64_t pending = 0;
    };
    void SweepExcept(const std::string& address, int64_t nowMs, std::vector<RefusalLine>& lines);
    void MakeRoom(std::vector<RefusalLine>& lines);

    int64_t intervalMs_;
    std::size_t maxAddresses_;
    std::map<std::string, Entry> entries_;
};

}  // namespace ondalink::rs
