#pragma once

// Where the server core sends the replies of completed requests and its
// broadcasts: the diagnostic service's connections. The core calls it under
// the server lock; an implementation takes its own thread-list lock after
// that one, never before, and never blocks on a peer without a time-out.

#include <string>
#include <string_view>

namespace ondalink::server {

class ReplySink {
public:
    virtual ~ReplySink() = default;
    // Builds the reply of code with value (the single field of the codes
    // that have one) and writes it to the connection of source; false when
    // no connection has that source or the write failed.
    virtual bool SendReplyToPeer(const std::string& source, std::string_view value, int code) = 0;
    // The same for the reply of a request that RequestSettled of source
    // follows: the connection need not be woken for the reply, the settle
    // wakes it (outside the server lock).
    virtual bool SendReplyBeforeSettle(const std::string& source, std::string_view value, int code) {
        return SendReplyToPeer(source, value, code);
    }
    // The reply of code with value to every connection.
    virtual void BroadcastReply(int code, std::string_view value) = 0;
    // A request of source has left the queue and is over (answered,
    // completed or dropped): a connection that waits for its requests to run
    // before it reads more may go on. Must not block.
    virtual void RequestSettled(const std::string& source) { (void)source; }
};

// Drops every reply: a server without its diagnostic service.
class NoReplySink final : public ReplySink {
public:
    bool SendReplyToPeer(const std::string&, std::string_view, int) override { return false; }
    void BroadcastReply(int, std::string_view) override {}
};

}  // namespace ondalink::server
