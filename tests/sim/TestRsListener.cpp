/*
 * Plays the server side of the remote-shutdown exchange, with a behavior fixed at construction.
 * The TcpServer calls Serve for each connection; Serve greets or misbehaves, may store one command
 * line, and counts the connection as ended. Those threads and the test share the lists and
 * counters under mutex_, and changed_ wakes a test waiting in LinesAfter.
 */
#include "tests/sim/TestRsListener.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/DeCrypt.h"
#include "common/protocol/RsProtocol.h"
#include "platform/TcpLineReader.h"

namespace ondalink::test {

TestRsListener::TestRsListener(Greeting greeting, int greetingDelayMs)
    : greeting_(greeting), greetingDelayMs_(greetingDelayMs) {
    platform::TcpServer::Options options;
    options.address = "127.0.0.1";
    int error = 0;
    server_ = platform::TcpServer::Start(
        options, [this](platform::TcpConnection& c) { Serve(c); }, &error);
    if (!server_) throw std::runtime_error("test RS listener: cannot listen (errno " + std::to_string(error) + ")");
}

TestRsListener::~TestRsListener() {
    server_->Stop();
}

uint16_t TestRsListener::Port() const {
    return server_->Port();
}

// Running out of time is no error: the caller gets the lines so far and must check their number.
// The predicate also covers connections that ended before the call.
std::vector<std::string> TestRsListener::LinesAfter(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_ >= count; });
    return lines_;
}

std::vector<std::chrono::steady_clock::time_point> TestRsListener::LineTimes() {
    std::lock_guard lock(mutex_);
    return lineTimes_;
}

std::size_t TestRsListener::Accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
}

void TestRsListener::Serve(platform::TcpConnection& connection) {
    {
        std::lock_guard lock(mutex_);
        ++accepted_;
    }
    platform::TcpSocket& socket = connection.Socket();
    platform::TcpLineReader reader(socket);
    std::string line;
    switch (greeting_) {
        case Greeting::Ok:
        case Greeting::Ko:
            if (greetingDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(greetingDelayMs_));
            platform::SendLine(socket, protocol::RsGreeting(greeting_ == Greeting::Ok), 1000);
            if (reader.ReadLine(line, 5000) == platform::LineStatus::Line) {
                // Both lists grow under one lock, so the same index means the same command in
                // each.
                std::lock_guard lock(mutex_);
                lines_.push_back(UnscrambleText(line));
                lineTimes_.push_back(std::chrono::steady_clock::now());
            }
            break;
        case Greeting::Silent:
            reader.ReadLine(line, 10000);
            break;
        case Greeting::CloseAtOnce:
            break;
        case Greeting::Endless:
            socket.Send(std::string(4096, 'A'), 1000);
            reader.ReadLine(line, 10000);
            break;
    }
    // The lock taken for the lists is already released by its block; mutex_ cannot be locked twice
    // by one thread. Counting comes after storing, so a connection seen as ended has its line in
    // lines_.
    std::lock_guard lock(mutex_);
    ++ended_;
    changed_.notify_all();
}

}  // namespace ondalink::test
