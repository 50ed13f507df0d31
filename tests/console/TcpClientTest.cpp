// The monitor's TCP client against a raw loopback peer: line ends, the
// overlong line that is skipped, the stop of a waiting read, connect errors.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/console/TcpClient.h"
#include "platform/Socket.h"

namespace ondalink::console {
namespace {

// Connects the client under test to a plain socket that the test controls byte by byte. peer_ is
// the accepted end, so tests can send broken or partial lines and see exactly what the client puts
// on the wire.
class TcpClientTest : public testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        // Port 0 lets the system choose a free port, so parallel test runs do not collide.
        listener_ = platform::TcpListener::Listen("127.0.0.1", 0, error);
        ASSERT_TRUE(listener_.Valid()) << error;
        std::string message;
        ASSERT_TRUE(client_.Connect("127.0.0.1", listener_.Port(), 2000, message)) << message;
        // Accept can return an invalid socket while no connection is ready, so it is tried up to
        // 200 times with 10 ms between, about two seconds in all.
        for (int i = 0; i < 200 && !peer_.Valid(); ++i) {
            peer_ = listener_.Accept();
            if (!peer_.Valid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(peer_.Valid());
    }
    void TearDown() override { client_.Close(); }

    void PeerSends(const std::string& bytes) { ASSERT_EQ(peer_.Send(bytes, 2000), static_cast<long>(bytes.size())); }
    // What the peer received within timeoutMs, up to count bytes.
    std::string PeerReceives(size_t count, int timeoutMs = 2000) {
        std::string got;
        char chunk[4096];
        // A closed peer or a timeout ends the loop early and gives what has arrived so far. One
        // receive may bring more than count bytes, and the surplus is kept so that a comparison
        // notices it.
        while (got.size() < count && peer_.WaitReadable(timeoutMs)) {
            const long n = peer_.Receive(chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }

    platform::TcpListener listener_;
    platform::TcpSocket peer_;
    TcpClient client_;
};

TEST_F(TcpClientTest, LinesEndAtLfWithOrWithoutCrAndWritesEndInCrLf) {
    EXPECT_TRUE(client_.Connected());
    // The second line arrives in two pieces, so the client has to keep "sec" until "ond" and the
    // line end follow. The bare CR LF after it is an empty line, not the end of the connection.
    PeerSends("first\r\nsec");
    EXPECT_EQ(client_.ReadLine(), "first");
    PeerSends("ond\n\r\n");
    EXPECT_EQ(client_.ReadLine(), "second");
    EXPECT_EQ(client_.ReadLine(), "");

    ASSERT_TRUE(client_.WriteLine("<|100|>"));
    // The explicit length keeps the zero byte inside the text. Seven characters, CR LF and these
    // six raw bytes make the 15 expected below.
    ASSERT_TRUE(client_.WriteRaw(std::string("\x01\x02\0raw", 6)));
    EXPECT_EQ(PeerReceives(15), std::string("<|100|>\r\n\x01\x02\0raw", 15));
}

TEST_F(TcpClientTest, AnOverlongLineIsSkippedUpToItsEnd) {
    const std::string overlong(3 * TcpClient::kMaxLineBytes, 'x');
    const std::string longest(TcpClient::kMaxLineBytes, 'y');
    // The reader needs its own thread: with nobody reading, the large sends could fill the socket
    // buffers and time out.
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::optional<std::string>> lines;
        for (int i = 0; i < 3; ++i) lines.push_back(client_.ReadLine());
        return lines;
    });
    PeerSends(overlong);
    PeerSends("\r\nafter\n");
    // A line of exactly the limit is still delivered; one byte more and it is dropped.
    PeerSends(longest + "\n");
    // One byte over the limit, its LF within the bytes the client takes in.
    PeerSends(std::string(TcpClient::kMaxLineBytes + 1, 'z') + "\nlast\n");
    const auto lines = reader.get();
    EXPECT_EQ(lines[0], "after");
    EXPECT_EQ(lines[1], longest);
    EXPECT_EQ(lines[2], "last");
}

TEST_F(TcpClientTest, ShutdownEndsAWaitingReadAndTheConnection) {
    auto reader = std::async(std::launch::async, [&] { return client_.ReadLine(); });
    // The timeout shows that the read is really waiting before the shutdown comes.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    client_.Shutdown();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reader.get(), std::nullopt);
    EXPECT_FALSE(client_.Connected());
    EXPECT_FALSE(client_.WriteLine("late"));
    // The peer sees the end of the stream.
    EXPECT_EQ(PeerReceives(1), "");
}

TEST_F(TcpClientTest, APeerThatClosesEndsTheRead) {
    PeerSends("partial");
    peer_.Close();
    // Text without a line end is not handed out as a line when the peer closes.
    EXPECT_EQ(client_.ReadLine(), std::nullopt);
}

TEST(TcpClientConnect, FailuresSayWhatFailed) {
    int error = 0;
    // Listening and closing again yields a port that was just free, so the connection is refused
    // at once.
    platform::TcpListener closed = platform::TcpListener::Listen("127.0.0.1", 0, error);
    ASSERT_TRUE(closed.Valid());
    const uint16_t port = closed.Port();
    closed.Close();

    TcpClient client;
    std::string message;
    EXPECT_FALSE(client.Connect("127.0.0.1", port, 2000, message));
    EXPECT_EQ(message, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace ondalink::console
