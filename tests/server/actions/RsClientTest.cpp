/*
 * Runs an RS command client and its threaded worker against listeners on the loopback interface,
 * and checks the lines the listener received and the lines logged. In an exchange the client
 * connects, waits for the server's greeting and, if it is accepted, sends one framed line with the
 * command number and an optional text. The client finishes this before SendRsCommand returns; the
 * worker queues it and runs it in threads of its own, in order for one target and side by side for
 * several. The worker's log lines need the host's server lock, so Stop is called only once a test
 * has released it.
 */
#include "server/actions/RsClient.h"
#include "server/actions/RsCommandWorker.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/Socket.h"
#include "tests/server/actions/ActionTestSupport.h"
#include "tests/sim/TestRsListener.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::server {
namespace {

// The $ is replaced by a host or a port. The text ends inside [LOGS] with a line break, so a test
// can append further keys of that section to it.
constexpr const char* kLanguage =
    "[LOGS]\n"
    "RsCommandOk=Command sent to $\n"
    "RsCommandKo=Command refused\n"
    "RsTcpIpNotInstalled=No TCP/IP\n"
    "RsTcpIpPortUsed=Port $ in use\n"
    "RsHostNotFound=Host $ not found\n";

using test::TestRsListener;

// The client keeps working on the host it was built with, so host is declared first: it is built
// before the client and destroyed after it.
class RsClientTest : public testing::Test {
protected:
    RsClientTest() {
        host.WriteLanguage(kLanguage, "[Messages]\n");
        // One second bounds the wait for a server that stays silent; tests that need a longer wait
        // set their own value before sending.
        host.Setup().ServerSetup.RsTimeoutConnection = 1;
    }

    test::FakeActionHost host;
    RsClient client{host};
};

TEST_F(RsClientTest, SendsTheCommandAfterAnOkGreetingAndLogsIt) {
    TestRsListener listener(TestRsListener::Greeting::Ok);
    // Without a text the line has no third field: command 0 gives <|3|0|>, not an empty field
    // before the closing mark.
    client.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
    client.SendRsCommand("127.0.0.1", listener.PortText(), "05/03/2026 14:07:09\r\n\r\nMains failure", 1);
    client.SendRsCommand("localhost", listener.PortText(), std::nullopt, 2);
    // 260 is 0x104, and its low byte 4 is what reaches the server as <|3|4|>.
    client.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 256 + 4);  // its low byte
    // One connection each, served in threads of their own: sorted, as they
    // may be recorded in any order.
    std::vector<std::string> lines = listener.LinesAfter(4);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"<|3|0|>", "<|3|1|05/03/2026 14:07:09\r\n\r\nMains failure|>", "<|3|2|>",
                                               "<|3|4|>"}));
    EXPECT_EQ(host.LogLines(),
              (std::vector<std::string>{"RS - Command sent to 127.0.0.1", "RS - Command sent to 127.0.0.1",
                                        "RS - Command sent to localhost", "RS - Command sent to 127.0.0.1"}));
}

// A refusal is logged with the configured text alone: no host, no system error, and nothing sent
// after the greeting.
TEST_F(RsClientTest, RefusingServerGetsNoCommand) {
    TestRsListener listener(TestRsListener::Greeting::Ko);
    client.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
    EXPECT_TRUE(listener.LinesAfter(1).empty());
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"RS - Command refused"});
}

// Each kind of bad greeting ends in an errno whose system text is logged: no answer gives
// ETIMEDOUT, a closed connection ECONNRESET, and a greeting without end EMSGSIZE, so the client
// does not read on for ever.
TEST_F(RsClientTest, GreetingFailuresAreBoundedAndLoggedWithTheSystemText) {
    struct Case {
        TestRsListener::Greeting greeting;
        int err;
    } cases[] = {
        {TestRsListener::Greeting::Silent, ETIMEDOUT},
        {TestRsListener::Greeting::CloseAtOnce, ECONNRESET},
        {TestRsListener::Greeting::Endless, EMSGSIZE},
    };
    for (const Case& c : cases) {
        TestRsListener listener(c.greeting);
        const auto start = std::chrono::steady_clock::now();
        client.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
        // RsTimeoutConnection is 1 s: a silent server holds the client no longer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(listener.LinesAfter(1).empty());
        // The host is shared by the three cases and its log grows, so only the last line belongs
        // to the current one.
        EXPECT_EQ(host.LogLines().back(), "RS - " + platform::SocketErrorText(c.err));
    }
}

TEST_F(RsClientTest, ConnectionFailuresAreLogged) {
    // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
    // nothing listens there any more and the connection is refused.
    uint16_t freePort;
    {
        int error = 0;
        platform::TcpListener probe = platform::TcpListener::Listen("127.0.0.1", 0, error);
        freePort = probe.Port();
    }
    client.SendRsCommand("127.0.0.1", std::to_string(freePort), std::nullopt, 0);
    // 70000 is above 65535, the highest TCP port. It and the empty text below both end as EINVAL
    // in the log instead of being cut down to some other port.
    client.SendRsCommand("127.0.0.1", "70000", std::nullopt, 0);
    client.SendRsCommand("127.0.0.1", "", std::nullopt, 0);
    EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"RS - " + platform::SocketErrorText(ECONNREFUSED),
                                                         "RS - " + platform::SocketErrorText(EINVAL),
                                                         "RS - " + platform::SocketErrorText(EINVAL)}));
}

// A listener that never accepts, with its accept queue filled: further
// connection attempts get no answer, as with a host that is down.
class UnansweredPort {
public:
    // The zeroed address leaves sin_port at 0, so bind takes a free port and getsockname reads it
    // back. If one of these calls fails, full_ stays false and Port() gives 0.
    UnansweredPort() {
        fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_.Get(), 0) != 0 ||
            ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
        // A backlog of 0 still lets a connection or so complete, so connections are made until one
        // gets no answer within 300 ms. Four successes in a row mean that the queue does not fill
        // here.
        for (int i = 0; i < 4; ++i) {
            int err = 0;
            platform::TcpSocket s = platform::TcpSocket::Connect("127.0.0.1", port_, 300, err);
            if (!s.Valid()) {
                // Only a time-out proves a full queue; another error, such as a refusal, leaves
                // the port unusable for the test.
                full_ = err == ETIMEDOUT;
                break;
            }
            // Nobody accepts these connections, so they go on taking up the queue; they are held
            // as long as the object lives.
            fillers_.push_back(std::move(s));
        }
    }
    // The port, when its queue is full; 0 when this system answers anyway.
    uint16_t Port() const { return full_ ? port_ : 0; }

private:
    platform::UniqueFd fd_;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<platform::TcpSocket> fillers_;
};

// The same ETIMEDOUT is logged in two ways: while connecting, as here, it becomes the "not found"
// text with the host, while a time-out on the greeting gives the system's text.
TEST_F(RsClientTest, ConnectTimeOutCountsAsHostNotFound) {
    UnansweredPort port;
    if (port.Port() == 0) GTEST_SKIP() << "the loopback accept queue does not fill here";
    const auto start = std::chrono::steady_clock::now();
    client.SendRsCommand("127.0.0.1", std::to_string(port.Port()), std::nullopt, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"RS - Host 127.0.0.1 not found"});
}

// The three codes given first each select a configured text, filled with the port or the host. The
// third case also passes ETIMEDOUT and still gets the configured text; with code 0 and
// EHOSTUNREACH the system's text is returned.
TEST_F(RsClientTest, FailureTextsByWindowsErrorOrErrno) {
    const std::string lng = host.Setup().LanguagePath;
    EXPECT_EQ(RsFailureText(lng, 10044, 0, "pc2", "6005"), "No TCP/IP");
    EXPECT_EQ(RsFailureText(lng, 10048, 0, "pc2", "6005"), "Port 6005 in use");
    EXPECT_EQ(RsFailureText(lng, 10057, ETIMEDOUT, "pc2", "6005"), "Host pc2 not found");
    EXPECT_EQ(RsFailureText(lng, 0, EHOSTUNREACH, "pc2", "6005"), platform::SocketErrorText(EHOSTUNREACH));
}

// The worker belongs to the derived class, so it is destroyed before the host that its threads
// use.
class RsCommandWorkerTest : public RsClientTest {
protected:
    RsCommandWorker worker{host};
};

TEST_F(RsCommandWorkerTest, ExchangesRunOutsideTheServerLockWithTheSameLogLines) {
    TestRsListener listener(TestRsListener::Greeting::Ok);
    TestRsListener silent(TestRsListener::Greeting::Silent);
    {
        // The actions ask with the server lock held, and get it back at once.
        std::lock_guard lock(host.serverLock);
        worker.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
        worker.SendRsCommand("localhost", listener.PortText(), "message", 1);
        worker.SendRsCommand("127.0.0.1", silent.PortText(), std::nullopt, 2);
        worker.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 4);
        // The exchanges go on meanwhile (the two targets of the listener at
        // once); their log lines wait for the lock, and so does the second
        // command to 127.0.0.1, behind the first one's line.
        const size_t early = listener.LinesAfter(1).size();
        EXPECT_GE(early, 1u);
        // Two at most: command 4 has the same address and port as command 0, which cannot end
        // before its log line is written, and that needs the lock held here.
        EXPECT_LE(early, 2u);
        EXPECT_TRUE(host.LogLines().empty());
    }
    // Stop waits for the threads, and they wait for the server lock to log, so calling it inside
    // the block above would never end.
    worker.Stop();
    std::vector<std::string> lines = listener.LinesAfter(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"<|3|0|>", "<|3|1|message|>", "<|3|4|>"}));
    // The silent target costs its own command the time-out: its line comes
    // last, after those of the other targets.
    std::vector<std::string> logged = host.LogLines();
    // An assertion, not an expectation: back() and pop_back() below need a line to work on.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged.back(), "RS - " + platform::SocketErrorText(ETIMEDOUT));
    logged.pop_back();
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{"RS - Command sent to 127.0.0.1", "RS - Command sent to 127.0.0.1",
                                                "RS - Command sent to localhost"}));
}

TEST_F(RsCommandWorkerTest, OneTargetInOrderOtherTargetsAtOnce) {
    // Long enough that no silent target can time out before the checks on threads and waiting
    // commands are made.
    host.Setup().ServerSetup.RsTimeoutConnection = 30;
    TestRsListener live(TestRsListener::Greeting::Ok);
    std::vector<std::unique_ptr<TestRsListener>> silent;
    // The listeners share an address but not a port, which makes each a target of its own.
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<TestRsListener>(TestRsListener::Greeting::Silent));
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(host.serverLock);
        for (const auto& s : silent) {
            worker.SendRsCommand("127.0.0.1", s->PortText(), std::nullopt, 0);
            worker.SendRsCommand("127.0.0.1", s->PortText(), std::nullopt, 1);
        }
        worker.SendRsCommand("127.0.0.1", live.PortText(), std::nullopt, 2);
        worker.SendRsCommand("127.0.0.1", live.PortText(), std::nullopt, 3);
    }
    // The live target's two commands, long before the silent targets' 30 s
    // time-outs (the listener serves each connection in a thread of its
    // own and may record them in either order).
    std::vector<std::string> lines = live.LinesAfter(2, 20000);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"<|3|2|>", "<|3|3|>"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // One thread for each target with a command to run: three silent ones and the live one.
    EXPECT_EQ(worker.Threads(), 4u);
    // Each silent target holds its second command until its first ends.
    EXPECT_EQ(worker.Pending(), 3u);
    // The end waits for them; closing the silent servers ends the exchanges.
    silent.clear();
    worker.Stop();
    // A command leaves one line whether it was sent or failed: four targets with two commands each
    // make 8.
    EXPECT_EQ(host.LogLines().size(), 8u);
}

// Shows when an action given to AfterCommands runs: at once if no listed ticket is outstanding,
// otherwise in a worker thread once the last of them has ended and been logged.
TEST_F(RsCommandWorkerTest, WhatWaitsForCommandsRunsAfterTheirLogLinesInTheWorker) {
    TestRsListener listener(TestRsListener::Greeting::Ok);
    TestRsListener silent(TestRsListener::Greeting::Silent);
    std::vector<std::string> seen;
    std::mutex seenMutex;
    // Called from this thread and from a worker, hence the mutex around seen. The number of log
    // lines at that moment shows whether the action came before or after the commands' own lines.
    auto note = [&](const std::string& what) {
        std::lock_guard lock(seenMutex);
        seen.push_back(what + " after " + std::to_string(host.LogLines().size()) + " lines");
    };
    {
        std::lock_guard lock(host.serverLock);
        // Nothing outstanding: at once, in the caller's thread.
        worker.AfterCommands({}, [&] { note("nothing"); });
        const RsTicket first = worker.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
        const RsTicket slow = worker.SendRsCommand("127.0.0.1", silent.PortText(), std::nullopt, 1);
        ASSERT_NE(first, kNoRsTicket);
        ASSERT_NE(slow, kNoRsTicket);
        // This action cannot run inside the block: both commands still need the server lock for
        // their lines, and the action takes it too.
        worker.AfterCommands({first, slow}, [&] {
            // In the worker, without the server lock: it may take it.
            std::lock_guard inner(host.serverLock);
            note("both");
        });
        // The "no ticket" value counts as nothing outstanding, so this one runs at once and is
        // noted before "both", though it was handed over later.
        worker.AfterCommands({kNoRsTicket}, [&] { note("none"); });
    }
    worker.Stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"nothing after 0 lines", "none after 0 lines", "both after 2 lines"}));
    EXPECT_TRUE(worker.Outstanding({1, 2}).empty());
}

TEST_F(RsCommandWorkerTest, AFullQueueDropsTheCommandAndSaysSo) {
    host.WriteLanguage(std::string(kLanguage) + "RsCommandDropped=Command to $ dropped\n", "[Messages]\n");
    TestRsListener silent(TestRsListener::Greeting::Silent);
    // One thread and room for two waiting commands.
    RsCommandWorker small{host, 1, 2};
    {
        std::lock_guard lock(host.serverLock);
        // One under way, two waiting, the fourth dropped.
        EXPECT_NE(small.SendRsCommand("127.0.0.1", silent.PortText(), std::nullopt, 0), kNoRsTicket);
        // Until the thread has taken the first command it counts as waiting, and the third one
        // would already be refused. Taking it does not need the server lock, which is held here.
        ASSERT_TRUE(test::WaitUntil([&] { return small.Pending() == 0; }, 5000));
        EXPECT_NE(small.SendRsCommand("127.0.0.1", silent.PortText(), std::nullopt, 1), kNoRsTicket);
        // Another target, yet it has to wait too, since the only thread is busy with the silent
        // server.
        EXPECT_NE(small.SendRsCommand("127.0.0.2", silent.PortText(), std::nullopt, 2), kNoRsTicket);
        EXPECT_EQ(small.SendRsCommand("127.0.0.3", silent.PortText(), std::nullopt, 3), kNoRsTicket);
        // The drop is logged by the caller itself, under the lock it already holds, so the line is
        // there at once.
        EXPECT_EQ(host.LogLines(), std::vector<std::string>{"RS - Command to 127.0.0.3 dropped"});
    }
    small.Stop();
    // Three exchanges that failed and one drop.
    EXPECT_EQ(host.LogLines().size(), 4u);
}

TEST_F(RsCommandWorkerTest, WithoutAWorkerThreadTheCommandIsDroppedAndSaidSo) {
    host.WriteLanguage(std::string(kLanguage) + "RsCommandNoThread=Command to $ not sent: no thread\n", "[Messages]\n");
    // In a copy of the test whose address space has no room for a worker's
    // stack: the system refuses the thread.
    const int result = test::RunInChild([&] {
        // VmSize is the address space the process uses now, in KiB. The limit is set just above
        // it, and only the child is affected.
        std::ifstream status("/proc/self/status");
        std::string line;
        long sizeKiB = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) sizeKiB = std::stol(line.substr(7));
        }
        // The result of the child tells which step failed: 10 and 11 are the preparation, 12 to 15
        // the checks on the worker.
        if (sizeKiB == 0) return 10;
        // Leaves 2 MiB: a size of 100000 KiB gives a limit of 102048 * 1024 = 104497152 bytes.
        // Small allocations still fit, a thread stack of the usual 8 MiB does not.
        const rlimit space{static_cast<rlim_t>(sizeKiB + 2048) * 1024, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &space) != 0) return 11;
        RsCommandWorker none{host};
        std::lock_guard lock(host.serverLock);
        if (none.SendRsCommand("127.0.0.1", "6005", std::nullopt, 0) != kNoRsTicket) return 12;
        // The command must not stay in the queue, as there is no thread to take it out.
        if (none.Threads() != 0 || none.Pending() != 0) return 13;
        if (host.LogLines() != std::vector<std::string>{"RS - Command to 127.0.0.1 not sent: no thread"}) return 14;
        // What waits for it runs at once.
        bool ran = false;
        none.AfterCommands({kNoRsTicket}, [&] { ran = true; });
        return ran ? 0 : 15;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(RsCommandWorkerTest, StopSendsWhatWasQueuedThenTakesNoMore) {
    TestRsListener listener(TestRsListener::Greeting::Ok);
    worker.Stop();  // before any command: no worker to end
    RsCommandWorker second{host};
    second.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 0);
    second.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 3);
    // Returns only when both commands have been sent and logged, so the count below needs no
    // waiting.
    second.Stop();
    EXPECT_EQ(host.LogLines().size(), 2u);
    // After Stop a command is neither queued nor sent, and no line is logged for it: the count is
    // still 2 at the end.
    second.SendRsCommand("127.0.0.1", listener.PortText(), std::nullopt, 2);
    EXPECT_EQ(second.Pending(), 0u);
    std::vector<std::string> lines = listener.LinesAfter(2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"<|3|0|>", "<|3|3|>"}));
    EXPECT_EQ(host.LogLines().size(), 2u);
}

// Zero and negative settings fall back to 5 s, and the result is capped at 3600000 ms, one hour.
// The largest int times 1000 would not fit in an int, so the bound has to be applied before that
// can overflow.
TEST(RsStepTimeoutTest, SecondsToMillisecondsWithinBounds) {
    EXPECT_EQ(RsStepTimeoutMs(5), 5000);
    EXPECT_EQ(RsStepTimeoutMs(1), 1000);
    EXPECT_EQ(RsStepTimeoutMs(0), 5000);
    EXPECT_EQ(RsStepTimeoutMs(-3), 5000);
    EXPECT_EQ(RsStepTimeoutMs(2147483647), 3600000);
}

}  // namespace
}  // namespace ondalink::server
