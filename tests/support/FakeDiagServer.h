#pragma once

// A scripted diagnostic server for client tests: it listens on a free
// loopback port, reads the clients' scrambled request lines, records them
// and answers each with the lines its script gives (written scrambled, CR LF
// ended). It can push a line to every client at any moment, read the raw
// block that follows a schedule upload, and drop its connections.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/GlobalUtils.h"
#include "platform/UniqueFd.h"

namespace ondalink::test {

class FakeDiagServer {
public:
    // The clear reply lines for one request; the request's fields (after
    // the code) are passed in.
    using Handler = std::function<StringList(const StringList& fields)>;

    FakeDiagServer();
    ~FakeDiagServer();
    FakeDiagServer(const FakeDiagServer&) = delete;
    FakeDiagServer& operator=(const FakeDiagServer&) = delete;

    uint16_t Port() const { return port_; }

    // Answers every request of the code with these clear lines.
    void SetReply(int code, StringList lines);
    // Answers the code through the handler.
    void SetHandler(int code, Handler handler);
    // Requests without a reply or handler get no answer at all.

    // Writes a clear line to every connected client.
    void Broadcast(const std::string& line);
    // Closes every client connection.
    void DropClients();

    // The clear request lines received so far, in order.
    StringList Requests() const;
    // Waits (at most timeoutMs) until a request of the code arrived; true
    // when it did.
    bool WaitForRequest(int code, int timeoutMs = 5000) const;
    // The unscrambled lines of the last schedule upload (203 with a count).
    StringList UploadedLines() const;

private:
    struct Client;
    void AcceptLoop(std::stop_token stop);
    void Serve(const std::shared_ptr<Client>& client);
    void Reply(Client& client, const StringList& lines);

    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    std::map<int, Handler> handlers_;
    StringList requests_;
    StringList uploaded_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::vector<std::jthread> clientThreads_;
    std::jthread acceptor_;
};

}  // namespace ondalink::test
