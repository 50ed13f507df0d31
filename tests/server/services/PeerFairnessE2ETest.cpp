// bin/Varrow against ups-sim over loopback while one host floods it with
// requests for the UPS on many connections: another host's request gets its
// turn before the flood runs out, and every flooded request still gets its
// own reply. And while a crowd of network hosts asks reads of the status
// inquiry: this computer and a proven host are answered, and the UPS sees
// about one inquiry a poll whatever the crowd asks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/DeCrypt.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/NetworkHosts.h"

namespace ondalink::test {
namespace {

class PeerFairnessE2ETest : public VarrowFixture {
protected:
    // extraEnvironment: for the server (NetworkHostsEnvironment).
    void StartServer(const std::vector<std::string>& extraEnvironment = {}) {
        port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        Set("SrvListenPort", port);
        // No data samples: the server's own transactions are its polls alone.
        Set("DataEnabled", 0);
        // Each transaction takes a while (every reply comes in two halves
        // 50 ms apart), so that the order of the transactions shows whatever
        // the machine's load does to the clients' threads.
        SimProcessOptions options;
        options.protocol = "megatec1";
        options.extraArgs = {"--split-delay", "50"};
        sim = std::make_unique<SimProcess>(options);
        SetText("UpsDevice", sim->PtyPath());
        Start({"/SRV"}, extraEnvironment);
        ASSERT_TRUE(WaitUntil([&] { return DiagClient::Connect(port, 500) != nullptr; }, 15000)) << varrow->Stderr();
        ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log();
        sim->Ok("split on");
    }
    // Status inquiries the simulator has received: one for each transaction
    // of 103, 106 and the server's polls.
    size_t Inquiries() const {
        const std::string bytes = sim->ReceivedBytes();
        size_t n = 0;
        for (size_t at = bytes.find("Q1\r"); at != std::string::npos; at = bytes.find("Q1\r", at + 1)) ++n;
        return n;
    }
    // The simulator's clock: milliseconds since it started.
    int64_t SimNowMs() const {
        const std::vector<SimChunk> chunks = sim->Chunks();
        return chunks.empty() ? 0 : chunks.back().ms;
    }

    uint16_t port = 0;
};

TEST_F(PeerFairnessE2ETest, AnotherHostIsServedWhileOneHostFloodsAndEveryFloodedRequestIsAnswered) {
    StartServer();
    constexpr int kConnections = 16;
    constexpr int kPerConnection = 25;
    std::vector<std::unique_ptr<DiagClient>> flood;
    std::string burst;
    for (int i = 0; i < kPerConnection; ++i) burst += ScrambleText("<|106|>") + "\r\n";
    for (int i = 0; i < kConnections; ++i) {
        flood.push_back(DiagClient::ConnectFrom("127.0.0.2", port));
        ASSERT_TRUE(flood.back()) << i;
        ASSERT_TRUE(flood.back()->SendRaw(burst)) << i;
    }
    auto good = DiagClient::ConnectFrom("127.0.0.3", port);
    ASSERT_TRUE(good);
    // The flood is in: its host's requests wait for the UPS.
    std::vector<int> answered(kConnections, 0);
    ASSERT_TRUE(WaitUntil([&] { return flood.front()->Receive(100).has_value(); }, 10000));
    answered[0] = 1;

    // Another host's read, not the flood's, so that no transaction of the
    // flood can answer it: it waits for its own turn, not for the flood.
    const size_t before = Inquiries();
    ASSERT_TRUE(good->Send("<|103|>"));
    std::optional<std::string> reply;
    do {
        reply = good->Receive(30000);
    } while (reply && reply->rfind("<|103|", 0) != 0);
    ASSERT_TRUE(reply) << "the other host's request was never answered";
    const size_t ahead = Inquiries() - before;
    // Queued behind the flood in arrival order it would wait for every
    // request the flood had waiting (sixteen connections, four each, some 64
    // transactions); served in turn, for a handful at most (the flood's under
    // way, the flood's turn, a poll of the server's own, and what ran while
    // the request was on its way in).
    EXPECT_LE(ahead, 16u) << "transactions run before the other host's request";

    // Every flooded request gets a reply of its own, on its own connection.
    for (int i = 0; i < kConnections; ++i) {
        while (answered[i] < kPerConnection) {
            std::optional<std::string> line = flood[i]->Receive(30000);
            if (!line) break;
            if (line->rfind("<|106|", 0) == 0) ++answered[i];
        }
        EXPECT_EQ(answered[i], kPerConnection) << "connection " << i;
    }
    // And one transaction answered many of them.
    EXPECT_LT(Inquiries() - before, static_cast<size_t>(kConnections * kPerConnection / 2));
    EXPECT_TRUE(varrow->Running());
}

// Network hosts, each with a few connections that pipeline 102, 103 and 110
// as fast as the server reads them (one thread for all), reading every reply.
class Crowd {
public:
    Crowd(uint16_t port, int addresses, int connectionsPerAddress) {
        std::string block;
        for (int i = 0; i < 30; ++i) block += ScrambleText("<|" + std::to_string(kCodes[i % 3]) + "|>") + "\r\n";
        for (int a = 0; a < addresses; ++a) {
            const std::string source = "127.3.0." + std::to_string(10 + a);
            for (int c = 0; c < connectionsPerAddress; ++c) {
                platform::TcpSocket socket = ConnectFromLoopback(source, port);
                if (socket.Valid()) sockets_.push_back(std::move(socket));
            }
        }
        thread_ = std::thread([this, block] { Run(block); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;
    size_t Connected() const { return sockets_.size(); }
    int64_t Answered() const { return answered_; }

private:
    static constexpr int kCodes[] = {102, 103, 110};
    void Run(const std::string& block) {
        std::vector<size_t> offset(sockets_.size(), 0);
        std::vector<pollfd> polls(sockets_.size());
        char chunk[65536];
        while (!stop_) {
            for (size_t i = 0; i < sockets_.size(); ++i) polls[i] = pollfd{sockets_[i].Fd(), POLLIN | POLLOUT, 0};
            if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
            for (size_t i = 0; i < sockets_.size(); ++i) {
                if (polls[i].revents & POLLIN) {
                    const long n = ::recv(sockets_[i].Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) answered_ += std::count(chunk, chunk + n, '\n');
                }
                if (polls[i].revents & POLLOUT) {
                    const long n = ::send(sockets_[i].Fd(), block.data() + offset[i], block.size() - offset[i],
                                          MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0) offset[i] = (offset[i] + static_cast<size_t>(n)) % block.size();
                }
            }
        }
    }
    std::vector<platform::TcpSocket> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> answered_{0};
    std::thread thread_;
};

// Asks line n times on client, each after the reply of the one before; the
// replies of code that came (each within a generous time).
int AskInTurn(DiagClient& client, const std::string& line, int code, int n) {
    const std::string head = "<|" + std::to_string(code) + "|";
    int answered = 0;
    for (int i = 0; i < n; ++i) {
        if (!client.Send(line)) break;
        std::optional<std::string> reply;
        do {
            reply = client.Receive(30000);
        } while (reply && reply->rfind(head, 0) != 0);
        if (!reply) break;
        ++answered;
    }
    return answered;
}

TEST_F(PeerFairnessE2ETest, ACrowdOfNetworkHostsAskingReadsOfTheStatusInquiryNeitherStarvesOthersNorFloodsTheUps) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer({NetworkHostsEnvironment()});
    // Whole replies at once: the split halves would only slow the crowd.
    sim->Ok("split off");
    Crowd crowd(port, 40, 4);
    ASSERT_EQ(crowd.Connected(), 160u);
    ASSERT_TRUE(WaitUntil([&] { return crowd.Answered() > 1000; }, 30000)) << "the crowd is not served";

    // However many reads the crowd asks, the UPS sees about one status
    // inquiry a poll (1 s), and a read whose record got older than that now
    // and then: bounded by the time, not by the crowd.
    const int64_t from = SimNowMs();
    const size_t before = Inquiries();
    const int64_t answeredBefore = crowd.Answered();
    // A few polls' worth of the simulator's time.
    ASSERT_TRUE(
        WaitUntil([&] { return SimNowMs() - from >= 4000 && crowd.Answered() > answeredBefore + 1000; }, 60000));
    const int64_t seconds = (SimNowMs() - from) / 1000 + 1;
    const size_t inquiries = Inquiries() - before;
    const int64_t answered = crowd.Answered() - answeredBefore;
    EXPECT_LE(inquiries, static_cast<size_t>(3 * seconds + 5)) << seconds << " s, " << answered << " crowd replies";
    EXPECT_GT(answered, static_cast<int64_t>(inquiries) * 10) << "reads answered from the record";

    // Meanwhile this computer and a host that proved the password are served
    // (with exchanges of their own).
    auto local = DiagClient::Connect(port);
    ASSERT_TRUE(local);
    auto proven = DiagClient::ConnectFrom("127.0.9.9", port);
    ASSERT_TRUE(proven);
    ASSERT_EQ(proven->ProvePassword("open sesame", 30000).value_or(""), "<|160|1|>");
    EXPECT_EQ(AskInTurn(*local, "<|106|>", 106, 20), 20) << "this computer's reads";
    EXPECT_EQ(AskInTurn(*local, "<|101|>", 101, 20), 20);
    EXPECT_EQ(AskInTurn(*proven, "<|106|>", 106, 20), 20) << "the proven host's reads";
    EXPECT_TRUE(varrow->Running());
}

}  // namespace
}  // namespace ondalink::test
