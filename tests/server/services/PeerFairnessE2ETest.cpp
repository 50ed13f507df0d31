// bin/Varrow against ups-sim over loopback while one host floods it with
// requests for the UPS on many connections: another host's request gets its
// turn before the flood runs out, and every flooded request still gets its
// own reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DeCrypt.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"

namespace ondalink::test {
namespace {

class PeerFairnessE2ETest : public VarrowFixture {
protected:
    void StartServer() {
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
        Start();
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

}  // namespace
}  // namespace ondalink::test
