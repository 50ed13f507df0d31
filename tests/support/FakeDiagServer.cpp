/*
 * Serves scripted replies to diagnostic clients from threads of its own. AcceptLoop takes
 * connections and starts one Serve thread for each; Serve reads a line, unscrambles it, stores an
 * upload block if one follows, records the request and sends what the handler for its code
 * returns. The test thread sets handlers and inspects the records meanwhile, so mutex_ guards the
 * handlers, requests, uploaded lines and client lists.
 */
#include "tests/support/FakeDiagServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "common/DeCrypt.h"

namespace ondalink::test {

// One connection, shared by its Serve thread and clients_. Only the Serve thread reads, so buffer
// needs no lock.
struct FakeDiagServer::Client {
    platform::UniqueFd fd;
    // Replies come from the Serve thread and broadcasts from the caller's; the lock keeps their
    // lines from mixing.
    std::mutex writeMutex;
    std::string buffer;

    bool Write(const std::string& bytes) {
        std::lock_guard lock(writeMutex);
        std::size_t done = 0;
        while (done < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error instead of a SIGPIPE that would end the test.
            const ssize_t n = ::send(fd.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads more bytes; false at end of the connection.
    bool Fill() {
        char chunk[4096];
        const ssize_t n = ::recv(fd.Get(), chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Bytes after the line end stay in buffer for the next ReadLine or ReadBlock, as one recv may
    // bring a header and part of its block.
    bool ReadLine(std::string& line) {
        for (;;) {
            const auto end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            if (!Fill()) return false;
        }
    }
    bool ReadBlock(std::size_t size, std::string& block) {
        while (buffer.size() < size) {
            if (!Fill()) return false;
        }
        block = buffer.substr(0, size);
        buffer.erase(0, size);
        return true;
    }
};

FakeDiagServer::FakeDiagServer() {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free one; getsockname below reads which it was.
    address.sin_port = 0;
    if (!listener_ || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 8) != 0) {
        throw std::runtime_error("fake diagnostic server cannot listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener at once.
    acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
}

// The order matters: with the acceptor joined, no client or thread can be added; the shutdown then
// wakes threads blocked in recv, without which the final join could wait forever.
FakeDiagServer::~FakeDiagServer() {
    acceptor_.request_stop();
    acceptor_.join();
    DropClients();
    clientThreads_.clear();  // joins
}

void FakeDiagServer::SetReply(int code, StringList lines) {
    SetHandler(code, [lines](const StringList&) { return lines; });
}

void FakeDiagServer::SetHandler(int code, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[code] = std::move(handler);
}

void FakeDiagServer::Broadcast(const std::string& line) {
    // Sends to a copy of the list, so that a client slow to read does not hold mutex_; the shared
    // pointers keep the clients alive.
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(mutex_);
        clients = clients_;
    }
    for (const auto& client : clients) {
        client->Write(ScrambleText(line) + "\r\n");
    }
}

// Shuts the connections down but leaves the descriptors open, so a Serve thread still using one
// never meets a reused number.
void FakeDiagServer::DropClients() {
    std::lock_guard lock(mutex_);
    for (const auto& client : clients_) {
        ::shutdown(client->fd.Get(), SHUT_RDWR);
    }
}

StringList FakeDiagServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Requests recorded before the call count too, so one that arrives early is not missed.
bool FakeDiagServer::WaitForRequest(int code, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& request : requests_) {
            if (GetMessageCode(request) == code) return true;
        }
        return false;
    });
}

StringList FakeDiagServer::UploadedLines() const {
    std::lock_guard lock(mutex_);
    return uploaded_;
}

void FakeDiagServer::AcceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd pfd{listener_.Get(), POLLIN, 0};
        // The short time-out lets the loop notice a stop request within about 50 ms when nobody
        // connects.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        auto client = std::make_shared<Client>();
        client->fd.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client->fd) continue;
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        clientThreads_.emplace_back([this, client] { Serve(client); });
    }
}

void FakeDiagServer::Reply(Client& client, const StringList& lines) {
    for (const auto& line : lines) {
        if (!client.Write(ScrambleText(line) + "\r\n")) return;
    }
}

void FakeDiagServer::Serve(const std::shared_ptr<Client>& client) {
    std::string scrambled;
    while (client->ReadLine(scrambled)) {
        const std::string line = UnscrambleText(scrambled);
        StringList items;
        SplitMessage(line, items);
        const int code = GetMessageCode(line);
        const StringList fields = items.empty() ? StringList{} : StringList(items.begin() + 1, items.end());
        // An upload of size "0" has no block and only clears the stored lines. Either way the
        // upload is stored before the request is recorded, so UploadedLines is ready once
        // WaitForRequest sees it.
        if (code == 203 && !fields.empty() && fields[0] != "0") {
            // The schedule upload: a raw block of the announced size follows.
            std::string block;
            if (!client->ReadBlock(std::stoul(fields[0]), block)) return;
            StringList parts;
            SplitString("\r\n", block, parts, true);
            std::lock_guard lock(mutex_);
            uploaded_.clear();
            for (const auto& part : parts) uploaded_.push_back(UnscrambleText(part));
        } else if (code == 203) {
            std::lock_guard lock(mutex_);
            uploaded_.clear();
        }
        // The handler is copied out and run without mutex_, so it may itself call methods such as
        // Broadcast or SetReply.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(line);
            if (auto found = handlers_.find(code); found != handlers_.end()) handler = found->second;
        }
        requestArrived_.notify_all();
        if (handler) {
            Reply(*client, handler(fields));
        }
    }
}

}  // namespace ondalink::test
