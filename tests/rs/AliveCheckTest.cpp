/*
 * Runs CheckServersAlive against real loopback sockets, while a fake clock takes the pauses
 * between attempts so that they cost no real time. Each test sets up a peer that answers, refuses,
 * stays silent or cannot be reached, and passes an attempt limit and a timing record. It then
 * reads back one verdict per address and, where asked for, the number of attempts used. The slept
 * total of the fake clock shows how many pauses were made, and the request count of the peer shows
 * how often it was really asked.
 */
#include "rs/core/AliveCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Clock.h"
#include "tests/rs/RsTestSupport.h"

namespace ondalink::rs {
namespace {

using test::FakeAliveServer;

// The remaining fields of the record keep their defaults. The delay is narrowed to 16 bits, so it
// must lie between 0 and 65535.
TRsAliveCheck Timing(int timeoutSeconds, int delaySeconds) {
    TRsAliveCheck t;
    t.AliveTimeOut = timeoutSeconds;
    t.AliveDelay = static_cast<uint16_t>(delaySeconds);
    return t;
}

TEST(AliveCheck, AnsweringServerIsAliveAtTheFirstAttempt) {
    FakeAliveServer server(FakeAliveServer::Mode::Alive);
    platform::FakeClock clock;
    // The stale entry shows that the verdict list is replaced by the call, whereas the attempts
    // list keeps what it held.
    StringList results{"stale"};
    StringList attempts{"kept"};
    CheckServersAlive({"127.0.0.1"}, server.Port(), 3, results, &attempts, Timing(5, 1), clock);
    EXPECT_EQ(results, (StringList{"ok"}));
    EXPECT_EQ(attempts, (StringList{"kept", "1"})) << "the attempts list is only appended to";
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST(AliveCheck, TimeOutOfZeroOrBelowStillWaitsForALiveServer) {
    // A time-out of 0 (or a negative one) in the registry must not make an
    // answering UPS server look dead: that would start AliveExecute.
    for (int timeout : {0, -1}) {
        FakeAliveServer server(FakeAliveServer::Mode::Alive);
        platform::FakeClock clock;
        StringList results;
        StringList attempts;
        // Only one attempt is allowed, so a second try cannot hide a wait that ended too early.
        CheckServersAlive({"127.0.0.1"}, server.Port(), 1, results, &attempts, Timing(timeout, 0), clock);
        EXPECT_EQ(results, (StringList{"ok"})) << "AliveTimeOut " << timeout;
        EXPECT_EQ(attempts, (StringList{"1"})) << "AliveTimeOut " << timeout;
    }
}

TEST(AliveCheck, RefusedAddressIsTriedAndPausedEveryTime) {
    // The last row pins the lower bound: a limit of 0 still makes one attempt.
    struct Case {
        uint8_t attempts;
        int expectedAttempts;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}};
    const uint16_t port = test::FreePort();
    for (const Case& c : cases) {
        platform::FakeClock clock;
        StringList results;
        StringList attempts;
        CheckServersAlive({"127.0.0.1"}, port, c.attempts, results, &attempts, Timing(5, 1), clock);
        EXPECT_EQ(results, (StringList{"KO"}));
        EXPECT_EQ(attempts, (StringList{std::to_string(c.expectedAttempts)}));
        // The last failed attempt is followed by a pause too: 3 attempts with a delay of 1 s sleep
        // 3000 ms, not 2000.
        EXPECT_EQ(clock.SleptMs(), c.expectedAttempts * 1000) << "one pause after every failed attempt";
    }
}

TEST(AliveCheck, WrongReplyAndSilentServerAreNotAlive) {
    FakeAliveServer refusing(FakeAliveServer::Mode::Refuse);
    FakeAliveServer silent(FakeAliveServer::Mode::Silent);
    platform::FakeClock clock;
    StringList results;
    // The attempts list is optional, and null leaves it out.
    CheckServersAlive({"127.0.0.1"}, refusing.Port(), 3, results, nullptr, Timing(1, 1), clock);
    EXPECT_EQ(results, (StringList{"KO"}));

    // Measured on the real clock, because the wait for a reply happens on the socket and does not
    // go through the fake clock.
    const auto start = std::chrono::steady_clock::now();
    CheckServersAlive({"127.0.0.1"}, silent.Port(), 3, results, nullptr, Timing(1, 1), clock);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(results, (StringList{"KO"}));
    EXPECT_EQ(silent.Requests(), 1) << "a connected server is asked once";
    EXPECT_LT(waited, std::chrono::seconds(4)) << "the reply wait is bounded by AliveTimeOut";
}

TEST(AliveCheck, ConnectTimeOutCountsAsAFailedAttempt) {
    // A listener whose accept queue is full drops further connection
    // requests, so a connect to it runs into its time-out.
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener.Get(), 0), 0);
    // The socket was bound to port 0, so the port the system chose has to be read back.
    socklen_t len = sizeof sa;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&sa), &len);
    const uint16_t port = ntohs(sa.sin_port);
    std::vector<platform::TcpSocket> fillers;
    // Nothing accepts these connections, so they use up the queue. Those that find it full give up
    // after 200 ms, which is expected, so err is not looked at.
    for (int i = 0; i < 4; ++i) {
        int err = 0;
        fillers.push_back(platform::TcpSocket::Connect("127.0.0.1", port, 200, err));
    }
    platform::FakeClock clock;
    StringList results;
    StringList attempts;
    const auto start = std::chrono::steady_clock::now();
    CheckServersAlive({"127.0.0.1"}, port, 2, results, &attempts, Timing(1, 1), clock);
    EXPECT_EQ(results, (StringList{"KO"}));
    EXPECT_EQ(attempts, (StringList{"2"}));
    // Two attempts of 1 s each take about 2 s, and the bound leaves 100 ms of slack. The pauses go
    // to the fake clock and add nothing here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
}

TEST(AliveCheck, EveryAddressGetsItsResultInOrder) {
    FakeAliveServer server(FakeAliveServer::Mode::Alive);  // listens on 127.0.0.1 only
    platform::FakeClock clock;
    StringList results;
    StringList attempts;
    CheckServersAlive({"127.0.0.1", "127.0.0.2", "localhost"}, server.Port(), 2, results, &attempts, Timing(1, 1),
                      clock);
    EXPECT_EQ(results, (StringList{"ok", "KO", "ok"}));
    EXPECT_EQ(attempts, (StringList{"1", "2", "1"}));
}

}  // namespace
}  // namespace ondalink::rs
