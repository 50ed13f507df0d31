#pragma once

// The one queue of requests to the UPS. Clients' requests and the server's
// own go through it, so that one transaction runs at a time. An entry is the
// source, "|", then the request line as framed: "@|<|101|>",
// "10.0.0.7#3|<|300|1|0|0|1|0|>". Sources hold no "|".

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/GlobalUtils.h"

namespace ondalink::server {

// The line of one of the server's own requests: "<", the code in decimal with
// leading zeros to three digits, the parameters, ">", joined by "|". The code
// 4 (stop or start the autonomy test) is written as 401: (1) gives "<|001|>",
// (4, {"0"}) gives "<|401|0|>".
std::string FrameInternalRequest(int32_t code, const StringList& params = {});

// Not thread-safe on its own: every call runs under the server lock.
class IpCommandQueue {
public:
    // Adds source + "|" + line: first when urgent, else last. An entry of
    // the source "@" is not added when an identical entry already waits.
    // False when nothing was added.
    bool Queue(std::string_view source, std::string_view line, bool urgent);
    // Takes the first entry out; nothing when empty.
    std::optional<std::string> TakeFirst();
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    // True when an entry equal to source + "|" + line waits.
    bool Holds(std::string_view source, std::string_view line) const;
    // Drops every entry and returns them, oldest first.
    std::deque<std::string> TakeAll();
    // Takes out the entries that match, keeping the order of the others;
    // returns them, oldest first.
    std::deque<std::string> TakeIf(const std::function<bool(std::string_view entry)>& match);
    // Drops the entries of source; how many there were.
    size_t DropSource(std::string_view source);
    // Entries of source waiting now (constant time: a peer's bound is
    // checked at every line it sends).
    size_t CountOf(std::string_view source) const;
    const std::deque<std::string>& Entries() const { return entries_; }

private:
    void Counted(const std::string& entry, int delta);

    std::deque<std::string> entries_;
    std::unordered_map<std::string, size_t> perSource_;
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
