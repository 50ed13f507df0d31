// The diagnostic line client against a raw loopback peer: scrambled lines and
// their ends, the overlong line that is skipped, read time-outs, sends from
// several threads, the stop of a waiting read, connect errors.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/DeCrypt.h"
#include "common/protocol/DiagLineClient.h"
#include "platform/Socket.h"

namespace ondalink::protocol {
namespace {

class DiagLineClientTest : public testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        listener_ = platform::TcpListener::Listen("127.0.0.1", 0, error);
        ASSERT_TRUE(listener_.Valid()) << error;
        std::string message;
        ASSERT_TRUE(client_.Connect("127.0.0.1", listener_.Port(), 2000, message)) << message;
        AcceptPeer();
    }
    void TearDown() override { client_.Close(); }

    void AcceptPeer() {
        for (int i = 0; i < 200 && !peer_.Valid(); ++i) {
            peer_ = listener_.Accept();
            if (!peer_.Valid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(peer_.Valid());
    }
    void PeerSends(const std::string& bytes) { ASSERT_EQ(peer_.Send(bytes, 2000), static_cast<long>(bytes.size())); }
    // What the peer received within timeoutMs, up to count bytes.
    std::string PeerReceives(size_t count, int timeoutMs = 2000) {
        std::string got;
        char chunk[4096];
        while (got.size() < count && peer_.WaitReadable(timeoutMs)) {
            const long n = peer_.Receive(chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }
    // The next clear line, waiting as long as it takes; nothing once lost.
    std::optional<std::string> Read() {
        std::string line;
        if (client_.ReadLine(line) != DiagReadStatus::Line) return std::nullopt;
        return line;
    }

    platform::TcpListener listener_;
    platform::TcpSocket peer_;
    DiagLineClient client_;
};

TEST_F(DiagLineClientTest, LinesEndAtLfWithOrWithoutCrAndWritesEndInCrLf) {
    EXPECT_TRUE(client_.Connected());
    const std::string second = ScrambleText("second");
    PeerSends(ScrambleText("first") + "\r\n" + second.substr(0, 6));
    EXPECT_EQ(Read(), "first");
    PeerSends(second.substr(6) + "\n\r\n");
    EXPECT_EQ(Read(), "second");
    EXPECT_EQ(Read(), "");

    ASSERT_TRUE(client_.SendLine("<|100|>"));
    ASSERT_TRUE(client_.SendRaw(std::string("\x01\x02\0raw", 6)));
    const std::string expected = ScrambleText("<|100|>") + "\r\n" + std::string("\x01\x02\0raw", 6);
    EXPECT_EQ(PeerReceives(expected.size()), expected);
}

TEST_F(DiagLineClientTest, AnOverlongLineIsSkippedUpToItsEnd) {
    const std::string overlong(3 * DiagLineClient::kMaxLineBytes, 'x');
    // The longest line the server may send: its scrambled form fills the limit.
    const std::string longest(DiagLineClient::kMaxLineBytes / 2, 'y');
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::optional<std::string>> lines;
        for (int i = 0; i < 3; ++i) lines.push_back(Read());
        return lines;
    });
    PeerSends(overlong);
    PeerSends("\r\n" + ScrambleText("after") + "\n");
    PeerSends(ScrambleText(longest) + "\n");
    // One byte over the limit, its LF within the bytes the client takes in.
    PeerSends(std::string(DiagLineClient::kMaxLineBytes + 1, 'z') + "\n" + ScrambleText("last") + "\n");
    const auto lines = reader.get();
    EXPECT_EQ(lines[0], "after");
    EXPECT_EQ(lines[1], longest);
    EXPECT_EQ(lines[2], "last");
    EXPECT_EQ(client_.SkippedLines(), 2u);
}

TEST_F(DiagLineClientTest, AReadTimesOutAndKeepsWhatCame) {
    std::string line = "untouched";
    EXPECT_EQ(client_.ReadLine(line, 50), DiagReadStatus::TimedOut);
    EXPECT_EQ(line, "untouched");

    const std::string scrambled = ScrambleText("<|101|230|>");
    PeerSends(scrambled.substr(0, 5));
    EXPECT_EQ(client_.ReadLine(line, 50), DiagReadStatus::TimedOut);
    PeerSends(scrambled.substr(5) + "\r\n");
    ASSERT_EQ(client_.ReadLine(line, 5000), DiagReadStatus::Line);
    EXPECT_EQ(line, "<|101|230|>");

    // A time-out of 0 still takes a line that is there.
    PeerSends(ScrambleText("<|500|>") + "\r\n");
    DiagReadStatus status = DiagReadStatus::TimedOut;
    for (int i = 0; i < 500 && status == DiagReadStatus::TimedOut; ++i) {
        status = client_.ReadLine(line, 0);
        if (status == DiagReadStatus::TimedOut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(status, DiagReadStatus::Line);
    EXPECT_EQ(line, "<|500|>");

    // A time-out in the middle of an overlong line does not end its skipping:
    // its tail is not read as a line of its own.
    PeerSends(std::string(DiagLineClient::kMaxLineBytes + 10, 'x'));
    EXPECT_EQ(client_.ReadLine(line, 200), DiagReadStatus::TimedOut);
    PeerSends("tail\r\n" + ScrambleText("next") + "\r\n");
    ASSERT_EQ(client_.ReadLine(line, 5000), DiagReadStatus::Line);
    EXPECT_EQ(line, "next");
    EXPECT_EQ(client_.SkippedLines(), 1u);
}

TEST_F(DiagLineClientTest, LinesSentFromSeveralThreadsNeverInterleave) {
    // Lines far larger than a socket buffer, so each goes out in pieces.
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 3;
    const auto text = [](int thread, int i) {
        return "<|" + std::to_string(thread) + "|" + std::to_string(i) + "|" +
               std::string(1 << 20, static_cast<char>('a' + thread)) + "|>";
    };
    std::vector<std::future<bool>> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.push_back(std::async(std::launch::async, [&, t] {
            bool ok = true;
            for (int i = 0; i < kLinesEach; ++i) ok = client_.SendLine(text(t, i)) && ok;
            return ok;
        }));
    }
    // The peer reads all lines while the senders wait for room.
    platform::TcpLineReader reader(peer_, 4 << 20);
    std::set<std::string> received;
    std::string line;
    bool allRead = true;
    for (int n = 0; n < kThreads * kLinesEach && allRead; ++n) {
        allRead = reader.ReadLine(line, 10000) == platform::LineStatus::Line;
        if (allRead) received.insert(UnscrambleText(line));
    }
    // Mixed lines stop the peer: the senders must not wait for it forever.
    if (!allRead) client_.Shutdown();
    for (auto& sender : senders) EXPECT_EQ(sender.get(), allRead);
    EXPECT_TRUE(allRead);
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLinesEach; ++i) expected.insert(text(t, i));
    }
    EXPECT_TRUE(received == expected);
}

TEST_F(DiagLineClientTest, ShutdownEndsAWaitingReadAndTheConnection) {
    auto reader = std::async(std::launch::async, [&] { return Read(); });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    client_.Shutdown();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reader.get(), std::nullopt);
    EXPECT_FALSE(client_.Connected());
    EXPECT_FALSE(client_.SendLine("late"));
    // The peer sees the end of the stream.
    EXPECT_EQ(PeerReceives(1), "");
}

TEST_F(DiagLineClientTest, TheReaderLoopHandsOnEachLineUntilShutdown) {
    std::promise<void> twoLines;
    std::vector<std::string> lines;
    auto loop = std::async(std::launch::async, [&] {
        client_.ReadLines([&](std::string&& line) {
            lines.push_back(std::move(line));
            if (lines.size() == 2) twoLines.set_value();
        });
    });
    PeerSends(ScrambleText("<|500|>") + "\r\n" + ScrambleText("<|501|>") + "\r\n");
    ASSERT_EQ(twoLines.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    client_.Shutdown();
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(lines, (std::vector<std::string>{"<|500|>", "<|501|>"}));
}

TEST_F(DiagLineClientTest, APeerThatClosesEndsTheRead) {
    PeerSends("partial");
    peer_.Close();
    EXPECT_EQ(Read(), std::nullopt);
}

TEST_F(DiagLineClientTest, AHostNameConnectsAndAReconnectStartsAfresh) {
    PeerSends(std::string(DiagLineClient::kMaxLineBytes + 10, 'x'));
    std::string line;
    EXPECT_EQ(client_.ReadLine(line, 200), DiagReadStatus::TimedOut);
    ASSERT_EQ(client_.SkippedLines(), 1u);

    std::string message;
    ASSERT_TRUE(client_.Connect("localhost", listener_.Port(), 2000, message)) << message;
    peer_ = {};
    AcceptPeer();
    EXPECT_EQ(client_.SkippedLines(), 0u);
    // The rest of the old connection's overlong line is gone with it.
    PeerSends(ScrambleText("fresh") + "\r\n");
    EXPECT_EQ(Read(), "fresh");
}

TEST(DiagLineClientConnect, FailuresSayWhatFailed) {
    int error = 0;
    platform::TcpListener closed = platform::TcpListener::Listen("127.0.0.1", 0, error);
    ASSERT_TRUE(closed.Valid());
    const uint16_t port = closed.Port();
    closed.Close();

    DiagLineClient client;
    std::string message;
    EXPECT_FALSE(client.Connect("127.0.0.1", port, 2000, message));
    EXPECT_EQ(message, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    EXPECT_FALSE(client.Connected());
    std::string line;
    EXPECT_EQ(client.ReadLine(line, 0), DiagReadStatus::Lost);
}

}  // namespace
}  // namespace ondalink::protocol
