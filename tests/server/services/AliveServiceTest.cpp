/*
 * Checks the alive answer twice, first as a function from one scrambled line to another and then
 * over real loopback connections. Each fixture test gets a running service with a 300 ms read
 * time-out, on a port the system picks, and its clients connect, send and read the way a remote
 * server would. Connections are taken and released in the background, so the tests poll
 * ActiveConnections up to a deadline before they rely on its value. Tests of stopping, of the
 * per-host bound and of a port in use build a second service with its own settings.
 */
#include "server/services/AliveService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "tests/support/DiagClient.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::server {
namespace {

using Clock = std::chrono::steady_clock;

// Whole scrambled lines are compared, which works only because ScrambleText gives the same output
// for the same input.
const std::string kRefusal = ScrambleText("<|502|>");

// The descrambled text decides: the third character must be 5 and the last one a closing mark. So
// "<x5 whatever>" and "<|50|>" pass, while "<|6|>" and "<|5|" are refused. A plain "<|5|>" fails
// because it is descrambled like any other input.
TEST(AliveAnswerTest, OnlyTheShapeOfTheLineCounts) {
    struct Case {
        const char* name;
        std::string scrambled;
        bool alive;
    } cases[] = {
        {"the alive request", protocol::AliveRequest(), true},
        {"any line of the shape", ScrambleText("<x5 whatever>"), true},
        {"a framed code 5 with fields", ScrambleText("<|5|1|2|>"), true},
        {"framed code 6", ScrambleText("<|6|>"), false},
        {"code 50", ScrambleText("<|50|>"), true},  // the third character is all that is read
        {"no closing mark", ScrambleText("<|5|"), false},
        {"empty line", "", false},
        {"too short", ScrambleText("<>"), false},
        {"not scrambled", "<|5|>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::AliveAnswer(c.scrambled), c.alive ? protocol::AliveReply() : kRefusal) << c.name;
    }
    // Ties both ends together: the answer to the real request must also satisfy the check a client
    // makes on it.
    EXPECT_TRUE(protocol::IsAliveReply(protocol::AliveAnswer(protocol::AliveRequest())));
}

class AliveServiceTest : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, which Port() then reports. A fatal failure here
    // keeps the test body from running.
    void SetUp() override { ASSERT_EQ(service.Activate(0), 0); }

    // A failed connect is recorded with its error number but does not stop the test; the caller
    // still gets the invalid socket.
    platform::TcpSocket Connect() {
        int error = 0;
        platform::TcpSocket socket = platform::TcpSocket::Connect("127.0.0.1", service.Port(), 2000, error);
        EXPECT_TRUE(socket.Valid()) << error;
        return socket;
    }

    // Waits until the service has no connection left.
    bool Idle() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (service.ActiveConnections() != 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    AliveService service{300};  // a short read time-out for the silent peers
};

TEST_F(AliveServiceTest, AnswersOneLineAndCloses) {
    // The empty string goes out as a bare line end, which is a complete line and so earns the
    // refusal, not a silent close.
    for (const std::string& request : {protocol::AliveRequest(), ScrambleText("<|6|>"), std::string()}) {
        platform::TcpSocket socket = Connect();
        ASSERT_TRUE(platform::SendLine(socket, request, 1000));
        platform::TcpLineReader reader(socket);
        std::string reply;
        ASSERT_EQ(reader.ReadLine(reply, 5000), platform::LineStatus::Line);
        EXPECT_EQ(reply, request == protocol::AliveRequest() ? protocol::AliveReply() : kRefusal);
        // The second read must find the end of the connection: one line is answered and no further
        // request is awaited.
        EXPECT_EQ(reader.ReadLine(reply, 5000), platform::LineStatus::Closed);
    }
    EXPECT_TRUE(Idle());
}

TEST_F(AliveServiceTest, MisbehavingPeersAreDroppedWithoutAReply) {
    platform::TcpSocket silent = Connect();
    platform::TcpSocket endless = Connect();
    const std::string chunk(8192, 'A');
    for (int i = 0; i < 3; ++i) endless.Send(chunk, 1000);  // more than a line may hold, no line end
    platform::TcpSocket partial = Connect();
    // The text is a complete alive request, so a service that answered before seeing the line end
    // would be caught here.
    partial.Send(protocol::AliveRequest(), 1000);  // the line never ends
    for (platform::TcpSocket* socket : {&silent, &endless, &partial}) {
        platform::TcpLineReader reader(*socket, 64 * 1024);
        std::string reply;
        // Closed, or reset where the service left bytes unread.
        const platform::LineStatus status = reader.ReadLine(reply, 5000);
        EXPECT_TRUE(status == platform::LineStatus::Closed || status == platform::LineStatus::Error);
    }
    // Dropped peers must also give their slots back.
    EXPECT_TRUE(Idle());
    // The service goes on serving.
    platform::TcpSocket socket = Connect();
    platform::SendLine(socket, protocol::AliveRequest(), 1000);
    platform::TcpLineReader reader(socket);
    std::string reply;
    ASSERT_EQ(reader.ReadLine(reply, 5000), platform::LineStatus::Line);
    EXPECT_EQ(reply, protocol::AliveReply());
}

TEST_F(AliveServiceTest, StopEndsOpenConnectionsAtOnce) {
    // With a time-out of a minute, the five-second limit below can only be met if the stop itself
    // ends the connections.
    AliveService patient(60000);
    ASSERT_EQ(patient.Activate(0), 0);
    int error = 0;
    std::vector<platform::TcpSocket> peers;
    for (int i = 0; i < 5; ++i) peers.push_back(platform::TcpSocket::Connect("127.0.0.1", patient.Port(), 2000, error));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // A client's connect can succeed before the service has taken the connection, so stopping
    // without this wait might find fewer than five open.
    while (patient.ActiveConnections() < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(patient.ActiveConnections(), 5u);
    const auto start = Clock::now();
    patient.Deactivate();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(patient.Port(), 0);
}

TEST_F(AliveServiceTest, OneHostHoldsFewSlotsAndOnlyBriefly) {
    AliveService standard;  // the real read time-out
    ASSERT_EQ(standard.Activate(0), 0);
    std::vector<platform::TcpSocket> silent;
    for (std::size_t i = 0; i < kAliveMaxConnectionsPerPeer; ++i) {
        // The second loopback address stands for a separate host, since the bound is counted by
        // peer address.
        silent.push_back(test::ConnectFromLoopback("127.0.0.2", standard.Port()));
    }
    const auto opened = Clock::now();
    ASSERT_TRUE(test::WaitUntil([&] { return standard.ActiveConnections() == kAliveMaxConnectionsPerPeer; }, 5000));
    // One more from that host is closed at once, while its first ones are
    // still held.
    platform::TcpSocket extra = test::ConnectFromLoopback("127.0.0.2", standard.Port());
    platform::TcpLineReader extraReader(extra);
    std::string line;
    EXPECT_EQ(extraReader.ReadLine(line, 5000), platform::LineStatus::Closed);
    EXPECT_EQ(standard.ActiveConnections(), kAliveMaxConnectionsPerPeer);
    // Another host is answered.
    platform::TcpSocket other = test::ConnectFromLoopback("127.0.0.3", standard.Port());
    ASSERT_TRUE(platform::SendLine(other, protocol::AliveRequest(), 1000));
    platform::TcpLineReader otherReader(other);
    ASSERT_EQ(otherReader.ReadLine(line, 5000), platform::LineStatus::Line);
    EXPECT_EQ(line, protocol::AliveReply());
    // The silent ones are cut long before the time a remote server waits
    // between two alive checks.
    for (platform::TcpSocket& socket : silent) {
        platform::TcpLineReader reader(socket);
        // The read allows 15 seconds, longer than the limit checked after the loop, so a late cut
        // shows up as a failed time check and not as a read time-out.
        EXPECT_EQ(reader.ReadLine(line, 15000), platform::LineStatus::Closed);
    }
    EXPECT_LT(Clock::now() - opened, std::chrono::seconds(8));
}

TEST_F(AliveServiceTest, APortInUseGivesTheWindowsNumber) {
    AliveService second;
    // The fixture's service already listens on this port. The failed start must return the error
    // number and leave Port() at 0.
    EXPECT_EQ(second.Activate(service.Port()), platform::kWsaAddressInUse);
    EXPECT_EQ(second.Port(), 0);
}

}  // namespace
}  // namespace ondalink::server
