#pragma once

// The one queue of requests to the UPS. Clients' requests and the server's
// own go through it, so that one transaction runs at a time. An entry is the
// source, "|", then the request line as framed: "@|<|101|>",
// "10.0.0.7#3|<|300|1|0|0|1|0|>". Sources hold no "|".
//
// Urgent entries go first, newest first. The others wait in one lane per
// peer address (the source up to "#"). The lanes of preferred addresses
// (this computer, hosts that proved the monitor password) are served before
// the others; among each kind the lanes are served in turn, one entry each,
// so that a host with many connections and many requests gets the UPS as
// often as a host with one. Within a lane, and so for each connection,
// entries keep their order. A client's request is admitted only while its
// address has fewer than the address's bound waiting (the caller asks
// Admits first and holds the request back otherwise).
//
// Reads that need the same device exchange share it: when an entry is
// taken to run, the clients' entries with the same exchange that wait at
// the head of their connection's requests go with it, and one transaction
// answers them all. The exchange of an entry is the name its driver gives
// (IpCommandQueue::Queue), else, for a read, its request line.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::server {

// The line of one of the server's own requests: "<", the code in decimal with
// leading zeros to three digits, the parameters, ">", joined by "|". The
// server's own autonomy test request is written as the client's: (1) gives
// "<|001|>", (ReqAutonomyTest, {"0"}) gives "<|401|0|>".
std::string FrameInternalRequest(int32_t code, const StringList& params = {});

// Entries one peer address may have waiting; a handful, so that no host
// holds more of the UPS's time than a turn of each lane gives it.
inline constexpr size_t kMaxQueuedPerAddress = 8;

// The peer address of a source: "10.0.0.7#3" gives "10.0.0.7"; a source
// without "#" ("@", "127.0.0.1") is its own address.
std::string_view AddressOfSource(std::string_view source);
// The source of a queue entry: what comes before its first "|".
std::string_view SourceOfEntry(std::string_view entry);

// True for the requests whose transaction only reads the UPS into the data
// record, so that one transaction can answer several connections. Not the
// tables that are emptied once sent (136, 137, 139, 140): each of their
// entries reaches one reply only.
bool SharesTransaction(int32_t code);

// What the caller knows of a request beyond its line.
struct QueueTraits {
    // The driver's name of the device exchange the request needs
    // (UpsProtocolDriver::ReadExchange); empty when it names none.
    std::string Exchange;
    // The request comes from this computer or from a connection that proved
    // the monitor password: its address's lane goes before the others.
    bool Preferred = false;
};

// The code of a request line "<|code|...|>"; 0 when it has none.
int32_t CodeOfRequestLine(std::string_view line);

// The exchange an entry shares: "=" and the driver's name when it gave one,
// else the line for a read (SharesTransaction), else nothing (empty).
std::string SharedExchangeOf(std::string_view line, std::string_view driverExchange);

// Not thread-safe on its own: every call runs under the server lock.
class IpCommandQueue {
public:
    explicit IpCommandQueue(size_t maxPerAddress = kMaxQueuedPerAddress) : maxPerAddress_(maxPerAddress) {}

    // One waiting request.
    struct Entry {
        std::string Text;      // source + "|" + line
        std::string Exchange;  // SharedExchangeOf; empty: shares nothing
    };

    // Adds source + "|" + line: first when urgent, else last of its
    // address's lane. An entry of the source "@" is not added when an
    // identical entry already waits. False when nothing was added. It does
    // not check Admits: the server's own requests and a request already
    // accepted by its checks (the autonomy test) are never held back.
    bool Queue(std::string_view source, std::string_view line, bool urgent, const QueueTraits& traits = {});
    // True when a new request of source may be queued now: the server's own
    // ("@") always, a client's while its address has fewer than the bound
    // waiting.
    bool Admits(std::string_view source) const;
    // Requests the address of source may still add before the bound.
    size_t RoomFor(std::string_view address) const;

    // The entry to run next and the entries answered by its transaction.
    struct Batch {
        std::string First;
        // Client entries of other sources that share the first's exchange,
        // each the oldest entry of its source.
        std::vector<std::string> Partners;
    };
    // Takes out the next entry (urgent ones first, then the preferred lanes
    // in turn, then the others in turn) with its partners; nothing when
    // empty.
    std::optional<Batch> TakeNext();
    // Takes out the next entry alone; nothing when empty.
    std::optional<Entry> TakeEntry();
    std::optional<std::string> TakeFirst();
    // Takes out the partners of first (an entry just taken): the clients'
    // entries of other sources with its exchange, each the oldest waiting
    // entry of its source. None when first shares nothing.
    std::vector<std::string> TakePartners(const Entry& first);

    bool Empty() const { return size_ == 0; }
    size_t Size() const { return size_; }
    // True when an entry equal to source + "|" + line waits.
    bool Holds(std::string_view source, std::string_view line) const;
    // Drops every entry and returns them in the order they would have run.
    std::deque<std::string> TakeAll();
    // Takes out the entries that match, keeping the order of the others;
    // returns them in the order they would have run.
    std::deque<std::string> TakeIf(const std::function<bool(std::string_view entry)>& match);
    // Drops the entries of source; how many there were.
    size_t DropSource(std::string_view source);
    // Entries of source waiting now (constant time: a peer's bound is
    // checked at every line it sends).
    size_t CountOf(std::string_view source) const;
    // Client entries of an address waiting now.
    size_t CountOfAddress(std::string_view address) const;
    // Every entry in the order they would run if nothing more came.
    std::deque<std::string> Entries() const;

private:
    struct Lane {
        std::deque<Entry> Entries;
        bool Preferred = false;
    };
    using Match = std::function<bool(const Entry& entry)>;

    void Counted(std::string_view entry, int delta);
    // Removes the entries of one container that match, keeping the others'
    // order; appends them to taken.
    static void TakeFrom(std::deque<Entry>& from, const Match& match, std::deque<Entry>& taken);
    // Drops the empty lanes and their turns.
    void ForgetEmptyLanes();
    // The next entry of the lanes whose turns are in turns; nothing when
    // they have none.
    std::optional<Entry> TakeTurn(std::deque<std::string>& turns);
    std::deque<Entry> TakeMatching(const Match& match);
    // Every entry in the order they would run if nothing more came.
    std::deque<const Entry*> Ordered() const;

    size_t maxPerAddress_;
    std::deque<Entry> urgent_;
    std::unordered_map<std::string, Lane> lanes_;  // by address; no empty lane
    // The addresses with a lane, next first: preferred lanes, the others.
    std::deque<std::string> preferredTurns_;
    std::deque<std::string> turns_;
    size_t size_ = 0;
    std::unordered_map<std::string, size_t> perSource_;
    std::unordered_map<std::string, size_t> perAddress_;  // clients' entries only
};

// The parts of a queue entry: the source and the request's items (item 0 the
// code, then the fields). False when the entry is not "source|<|code...|>".
struct QueueEntryParts {
    std::string Source;
    int32_t Code = 0;
    StringList Params;
};
bool SplitQueueEntry(std::string_view entry, QueueEntryParts& parts);

}  // namespace ondalink::server
