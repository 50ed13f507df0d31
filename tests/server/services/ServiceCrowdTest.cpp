// The diagnostic and alive services against crowds of loopback peers that
// stand in for hosts of the network: idle connections are closed, and the
// last slots stay for the peers that must always get in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "server/services/AliveService.h"
#include "server/services/DiagService.h"
#include "tests/server/CoreRig.h"
#include "tests/support/DiagClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::server {
namespace {

using test::DiagClient;

// An alive check as a remote-shutdown server makes it: true when the
// identity came back.
bool AliveCheck(const std::string& source, uint16_t port) {
    platform::TcpSocket socket = test::ConnectFromLoopback(source, port);
    if (!socket.Valid() || !platform::SendLine(socket, protocol::AliveRequest(), 2000)) return false;
    platform::TcpLineReader reader(socket);
    std::string line;
    return reader.ReadLine(line, 5000) == platform::LineStatus::Line && line == protocol::AliveReply();
}

TEST(AliveCrowdTest, TheConfiguredRemoteShutdownServersGetInWhileOthersHoldEverySlot) {
    // Peers that never send their line hold their slots for the whole read
    // time-out: a minute here, so the crowd stays put.
    AliveService service(60000, {"127.0.3.200"});
    ASSERT_EQ(service.Activate(0), 0);
    std::vector<platform::TcpSocket> crowd;
    for (int host = 1; host <= 9; ++host) {
        for (std::size_t i = 0; i < kAliveMaxConnectionsPerPeer; ++i) {
            crowd.push_back(test::ConnectFromLoopback("127.0.3." + std::to_string(host), service.Port()));
        }
    }
    ASSERT_TRUE(test::WaitUntil([&] { return service.ActiveConnections() == kAliveMaxConnections; }, 10000))
        << service.ActiveConnections();
    EXPECT_FALSE(AliveCheck("127.0.3.100", service.Port())) << "a host the events do not name";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(AliveCheck("127.0.3.200", service.Port())) << i;
}

class DiagCrowdTest : public test::CoreRig {
protected:
    // The server with the UPS identified, and a diagnostic service on it
    // that counts only 127.0.0.1 as this machine.
    void StartService(DiagServiceOptions options) {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(RunUntil([&] { return Count(2) == 1; }, 5000));
        options.IsLocalPeer = [](const std::string& address) { return address == "127.0.0.1"; };
        service = std::make_unique<DiagService>(Core(), std::move(options));
        ASSERT_EQ(service->Activate(0), 0);
    }
    std::unique_ptr<DiagClient> From(const std::string& host) {
        return host == "127.0.0.1" ? DiagClient::Connect(service->Port())
                                   : DiagClient::ConnectFrom(host, service->Port());
    }
    static bool Answers(DiagClient& client) { return client.Request("<|101|>").value_or("").rfind("<|101|", 0) == 0; }
    // Proves the password on client while the rig's clock moves on in small
    // steps: the service paces proofs on that clock, so their turn comes only
    // as it moves.
    std::optional<std::string> Prove(DiagClient& client, const std::string& password) {
        auto answer = std::async(std::launch::async, [&] { return client.ProvePassword(password, 10000); });
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) clock.AdvanceMs(10);
        return answer.get();
    }
    void SetPassword(const std::string& password) {
        WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(password), *reg);
    }

    std::unique_ptr<DiagService> service;
};

// The faults: idle connections never timed out, so hosts that open them and
// say nothing held their slots for good; then any line renewed the idle
// time, so an empty line or an invalid request now and then did the same.
TEST_F(DiagCrowdTest, OnlyRequestsTheServerTakesKeepAConnectionUnlessItIsLocalOrProved) {
    SetPassword("open sesame");
    StartService({.IdleTimeoutMs = 400});
    struct Case {
        const char* host;
        const char* line;  // sent every 100 ms of the clock; nullptr: nothing
        const char* reply;
        bool stays;
    } cases[] = {
        {"127.0.2.1", nullptr, nullptr, false},
        {"127.0.2.2", "", "<|502|>", false},
        {"127.0.2.3", "<|101|1|>", "<|502|>", false},
        {"127.0.2.4", "<|101|>", "<|101|", true},
    };
    std::vector<std::unique_ptr<DiagClient>> clients;
    for (const Case& c : cases) {
        clients.push_back(From(c.host));
        ASSERT_TRUE(clients.back()) << c.host;
    }
    auto proved = From("127.0.2.9");
    auto local = From("127.0.0.1");
    ASSERT_TRUE(proved && local);
    ASSERT_EQ(Prove(*proved, "open sesame"), "<|160|1|>");
    // Well past the idle time, on the rig's clock.
    for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (!cases[i].line) continue;
            std::optional<std::string> reply = clients[i]->Request(cases[i].line);
            if (round < 3) {
                ASSERT_TRUE(reply && reply->rfind(cases[i].reply, 0) == 0) << cases[i].host << " " << round;
            }
        }
        clock.AdvanceMs(100);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].stays) {
            EXPECT_TRUE(Answers(*clients[i])) << cases[i].host;
        } else {
            EXPECT_TRUE(clients[i]->WaitClosed(10000)) << cases[i].host;
        }
    }
    EXPECT_TRUE(Answers(*proved));
    EXPECT_TRUE(Answers(*local));
}

// The fault: a crowd of hosts took every slot, and a fresh client, from this
// machine too, was closed at once. Each host of the crowd holds one
// connection, so a newcomer takes nobody's place (a host holding more would
// give one up: ConnectionSlots).
TEST_F(DiagCrowdTest, TheLastSlotsStayForThisMachineAndForProvenHosts) {
    SetPassword("open sesame");
    StartService({.MaxConnections = 36, .MaxConnectionsPerPeer = 8, .KeptConnections = 4, .KeptPerPeer = 2});
    // A host proved the password before the crowd came.
    {
        auto before = From("127.0.2.50");
        ASSERT_TRUE(before);
        ASSERT_EQ(Prove(*before, "open sesame"), "<|160|1|>");
    }
    std::vector<std::unique_ptr<DiagClient>> crowd;
    for (int host = 1; host <= 36; ++host) {
        if (auto client = From("127.0.3." + std::to_string(host))) crowd.push_back(std::move(client));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return service->ConnectionCount() == 36; }, 10000)) << service->ConnectionCount();
    auto stranger = From("127.0.2.60");
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(stranger->WaitClosed(10000)) << "a host that is neither local nor proven";
    auto local = From("127.0.0.1");
    ASSERT_TRUE(local);
    EXPECT_TRUE(Answers(*local));
    auto proven = From("127.0.2.50");
    ASSERT_TRUE(proven);
    // Its next proof is not booked before the pause between an address's
    // proofs is over, on the rig's clock.
    clock.AdvanceMs(kProofPauseFirstMs);
    EXPECT_EQ(Prove(*proven, "open sesame"), "<|160|1|>");
    EXPECT_TRUE(Answers(*proven));
    // Even a kept-for peer takes only a few of the kept slots.
    auto second = From("127.0.2.50");
    auto third = From("127.0.2.50");
    ASSERT_TRUE(second && third);
    EXPECT_TRUE(Answers(*second));
    EXPECT_TRUE(third->WaitClosed(10000));
}

// A reader of the log that stops reading once its transfer has begun: the
// server's send then finds no room while the reader reads nothing.
class StalledReader {
public:
    StalledReader(const std::string& host, uint16_t port)
        : socket_(test::ConnectAsNetworkClient(host, port, 16 * 1024)) {}
    // Asks for the log; true once its count came (the transfer holds a
    // slot).
    bool Begin() {
        if (!socket_.Valid() || socket_.Send(ScrambleText("<|200|>") + "\r\n", 2000) <= 0) return false;
        std::optional<std::string> count = NextLine(10000);
        return count && count->rfind("<|200|", 0) == 0 && *count != "<|200|0|>";
    }
    // Reads on to the end; true when the whole log came.
    bool ReadsToTheEnd() {
        for (std::optional<std::string> line = NextLine(10000); line; line = NextLine(10000)) {
            if (*line == "<|200|@|>") return true;
        }
        return false;
    }

private:
    std::optional<std::string> NextLine(int timeoutMs) {
        char chunk[16384];
        for (;;) {
            if (const auto end = pending_.find("\r\n"); end != std::string::npos) {
                std::string line = UnscrambleText(pending_.substr(0, end));
                pending_.erase(0, end + 2);
                return line;
            }
            if (!socket_.WaitReadable(timeoutMs)) return std::nullopt;
            const long n = socket_.Receive(chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<size_t>(n));
        }
    }

    platform::TcpSocket socket_;
    std::string pending_;
};

// The fault: a steady reader on a slow link lost its transfer to the send
// time-out when its window stayed closed for longer than that while it
// still read. While nobody waits for a transfer slot, a transfer's peer may
// take nothing for longer; once another host waits, the send time-out
// frees the slots as before.
TEST_F(DiagCrowdTest, ATransferIsBorneAStallLongerThanTheSendTimeOutOnlyWhileNobodyWaitsForASlot) {
    Set("LogEnabled", 0);
    std::string log;
    for (int i = 0; i < 20000; ++i) log += std::to_string(i) + " " + std::string(200, 'x') + "\r\n";
    test::WriteFile(dir.path() / "data/ups_log.txt", log);
    const int sendTimeoutMs = 1000;
    StartService({.SendTimeoutMs = sendTimeoutMs});
    // Nothing taken for several send time-outs of the rig's clock, while
    // the server's send is tried again and again.
    const auto stallFor = [&](int64_t ms) {
        for (int64_t passed = 0; passed < ms; passed += 100) {
            clock.AdvanceMs(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    };

    StalledReader alone("127.0.2.1", service->Port());
    ASSERT_TRUE(alone.Begin());
    stallFor(5 * sendTimeoutMs);
    EXPECT_TRUE(alone.ReadsToTheEnd()) << "cut while nobody waited";

    // Every slot held by a stalled transfer (this machine's own one too: the
    // service counts every loopback address for it), then another host
    // waits for one.
    std::vector<std::unique_ptr<StalledReader>> holders;
    for (const char* host : {"127.0.2.1", "127.0.2.1", "127.0.2.2", "127.0.2.2", "127.0.2.3"}) {
        holders.push_back(std::make_unique<StalledReader>(host, service->Port()));
        ASSERT_TRUE(holders.back()->Begin()) << host;
    }
    auto waiter = From("127.0.2.4");
    ASSERT_TRUE(waiter && waiter->Send("<|200|>"));
    stallFor(5 * sendTimeoutMs);
    std::optional<std::string> count = waiter->Receive(30000);
    EXPECT_TRUE(count && count->rfind("<|200|", 0) == 0 && *count != "<|200|0|>") << count.value_or("nothing");
    // The slot it got was given up by a holder (once it has one, nobody
    // waits and the others may go on).
    int cut = 0;
    for (auto& holder : holders) cut += holder->ReadsToTheEnd() ? 0 : 1;
    EXPECT_GE(cut, 1);
}

}  // namespace
}  // namespace ondalink::server
