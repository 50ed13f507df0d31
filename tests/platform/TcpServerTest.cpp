/*
 * Runs the line reader and the threaded TCP server over real loopback sockets. The reader tests
 * write bytes at one end and check how buffering, length limits, deadlines and a closed stream
 * decide the status at the other. The server tests listen on port 0, so the system picks a free
 * port, and then watch from the client's side whether a connection is served or closed. Handlers
 * run beside the test's own thread, so what they share with it is atomic or guarded by a mutex.
 */
#include "platform/TcpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/TcpClient.h"
#include "platform/TcpLineReader.h"
#include "tests/support/DiagClient.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::platform {
namespace {

using namespace std::chrono_literals;

// A connected pair of sockets over loopback.
struct SocketPair {
    // The system completes a connection to a listening socket before it is accepted, so one thread
    // can connect first and accept afterwards. The listener ends with the constructor; the two
    // connected sockets stay.
    SocketPair() {
        int err = 0;
        TcpListener l = TcpListener::Listen("127.0.0.1", 0, err);
        client = TcpSocket::Connect("127.0.0.1", l.Port(), 2000, err);
        // An accept can come up empty at first, so it is repeated every 5 ms for up to a second.
        test::WaitUntil(
            [&] {
                server = l.Accept();
                return server.Valid();
            },
            1000, 5);
    }
    TcpSocket client;
    TcpSocket server;
};

TEST(TcpLineReader, LinesAcrossAndWithinChunks) {
    SocketPair p;
    ASSERT_TRUE(p.server.Valid());
    TcpLineReader reader(p.server, 16);
    std::string line;
    // "sec" arrives with the first line and has to stay in the buffer until "ond" and a line end
    // complete it.
    p.client.Send("first\r\nsec", 1000);
    EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "first");
    // The second LF ends a line with nothing in it, which is reported as a line and not skipped.
    p.client.Send("ond\n\n", 1000);
    EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "");
    // The limit of 16 counts the text without its CR LF.
    p.client.Send(std::string(16, 'x') + "\r\n", 1000);
    EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Line) << "a line of exactly the limit";
    EXPECT_EQ(line, std::string(16, 'x'));
}

TEST(TcpLineReader, LongLinesSilencePeersAndClosedStreamsEndTheRead) {
    {
        SocketPair p;
        TcpLineReader reader(p.server, 16);
        std::string line;
        // One byte over the limit is too long even though the line end has come too.
        p.client.Send(std::string(17, 'x') + "\n", 1000);
        EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::TooLong);
    }
    {
        SocketPair p;
        TcpLineReader reader(p.server, 1024);
        std::string line;
        p.client.Send(std::string(100000, 'x'), 1000);
        EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::TooLong) << "no line end needed to give up";
    }
    {
        SocketPair p;
        TcpLineReader reader(p.server);
        std::string line;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.ReadLine(line, 200), LineStatus::TimedOut);
        // The 10 ms of slack allow for timer rounding.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    }
    {
        SocketPair p;
        TcpLineReader reader(p.server);
        std::string line;
        // A peer that trickles bytes gains no time: the deadline is the line's.
        std::thread trickle([&] {
            // The bytes come 50 ms apart for about a second. A 300 ms limit that began again with
            // each byte would not run out during that time, so the 700 ms bound below would fail.
            for (int i = 0; i < 20; ++i) {
                p.client.Send("x", 100);
                std::this_thread::sleep_for(50ms);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.ReadLine(line, 300), LineStatus::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
        // The thread uses the socket pair, so it must end before the pair goes out of scope.
        trickle.join();
    }
    {
        SocketPair p;
        TcpLineReader reader(p.server);
        std::string line;
        p.client.Send("no end", 1000);
        p.client.Close();
        // The bytes of the unfinished line are not handed out as a line.
        EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Closed);
    }
}

// A reader that skips overlong lines: the drop takes the line's LF when it
// came, so the line after it is read whole.
TEST(TcpLineReader, ALoopOfItsOwnTakesWholeLinesAsTheirBytesTrickleIn) {
    SocketPair p;
    TcpLineReader reader(p.server, 16);
    std::string line;
    // TakeLine looks only at what is buffered and does not wait; TimedOut here means that no whole
    // line is there yet.
    EXPECT_EQ(reader.TakeLine(line), LineStatus::TimedOut);
    for (char c : std::string("ab\r\ncd")) {
        p.client.Send(std::string(1, c), 1000);
        ASSERT_TRUE(p.server.WaitReadable(2000));
        // Line from ReceiveWaiting means that the receiving went well, not that a line is
        // complete.
        ASSERT_EQ(reader.ReceiveWaiting(), LineStatus::Line);
        // The CR before it completes nothing. The LF releases "ab", and the buffer is then empty
        // again, so the check below finds no further line.
        if (c == '\n') {
            EXPECT_EQ(reader.TakeLine(line), LineStatus::Line);
            EXPECT_EQ(line, "ab");
        }
        EXPECT_EQ(reader.TakeLine(line), LineStatus::TimedOut) << c;
    }
    EXPECT_TRUE(reader.HasPartialLine());
    // "cd" is still buffered, so "e" and the LF make "cde". The 20 bytes after it exceed the limit
    // of 16 and have no line end.
    p.client.Send("e\n" + std::string(20, 'x'), 1000);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // The bytes may arrive in several pieces, so waiting, receiving and taking are
            // repeated until the line is whole.
            p.server.WaitReadable(100);
            return reader.ReceiveWaiting() == LineStatus::Line && reader.TakeLine(line) == LineStatus::Line;
        },
        2000, 1));
    EXPECT_EQ(line, "cde");
    // The next line passes its limit without a line end.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            p.server.WaitReadable(100);
            reader.ReceiveWaiting();
            return reader.TakeLine(line) == LineStatus::TooLong;
        },
        2000, 1));
    p.client.Close();
    // The close makes the socket readable, yet the next call does not report Closed, because the
    // overlong line still fills the buffer and nothing is received.
    ASSERT_TRUE(p.server.WaitReadable(2000));
    EXPECT_EQ(reader.ReceiveWaiting(), LineStatus::Line) << "a full buffer takes nothing more";
}

TEST(TcpLineReader, AnOverlongLineIsDroppedUpToItsLineEnd) {
    SocketPair p;
    TcpLineReader reader(p.server, 16);
    std::string line;
    p.client.Send(std::string(17, 'x') + "\nnext\n", 1000);
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::TooLong);
    // True means that the line end was already buffered and went with the line, so the next read
    // starts on a fresh line.
    EXPECT_TRUE(reader.DropOverlongLine());
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "next");

    // The line has 31 bytes before its LF. The drop removes the 18 that were buffered, two more
    // than the limit, and leaves 13: twelve "y" and the "z".
    p.client.Send(std::string(30, 'y') + "z\nafter\n", 1000);
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::TooLong);
    EXPECT_FALSE(reader.DropOverlongLine()) << "the line end is still to come";
    // After a false result the next line is just the tail of the dropped one, and the caller has
    // to discard it.
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, std::string(12, 'y') + "z") << "the rest of the dropped line";
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "after");
}

TEST(TcpLineReader, BlockTakesTheBufferedBytesFirstAndEndsAtItsDeadline) {
    SocketPair p;
    TcpLineReader reader(p.server);
    std::string line;
    std::string block;
    p.client.Send("<|203|8|>\r\nABCD", 1000);
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_TRUE(reader.HasPartialLine()) << "the bytes after the line wait in the buffer";
    p.client.Send("EFGH<|101|>\n", 1000);
    // A block is counted in bytes and needs no line end: four come from the buffer and four from
    // the socket. What follows them stays for the next ReadLine.
    ASSERT_EQ(reader.ReadBlock(block, 8, 2000), LineStatus::Line);
    EXPECT_EQ(block, "ABCDEFGH");
    ASSERT_EQ(reader.ReadLine(line, 2000), LineStatus::Line);
    EXPECT_EQ(line, "<|101|>");
    EXPECT_FALSE(reader.HasPartialLine());
    p.client.Send("XY", 1000);
    EXPECT_EQ(reader.ReadBlock(block, 3, 200), LineStatus::TimedOut);
    p.client.Close();
    // The third byte can no longer come, so the read ends at the close and does not wait out its
    // two seconds.
    EXPECT_EQ(reader.ReadBlock(block, 3, 2000), LineStatus::Closed);
}

TEST(TcpLineReader, BytesThatHaveArrivedAreTakenEvenAtTheDeadline) {
    SocketPair p;
    TcpLineReader reader(p.server);
    std::string line;
    std::string block;
    p.client.Send("<|101|>\r\nABCD", 1000);
    // The 13 bytes are the 7 of the marker, its CR LF and the 4 of the block. Waiting for all of
    // them first makes the zero time limits below a fair test.
    ASSERT_TRUE(test::WaitUntil([&] { return p.server.BytesAvailable() >= 13; }, 2000, 5));
    EXPECT_EQ(reader.ReadLine(line, 0), LineStatus::Line);
    EXPECT_EQ(line, "<|101|>");
    EXPECT_EQ(reader.ReadBlock(block, 4, 0), LineStatus::Line);
    EXPECT_EQ(block, "ABCD");
    EXPECT_EQ(reader.ReadLine(line, 0), LineStatus::TimedOut) << "nothing more came";
}

// Counts the entries of the process's descriptor folder. The descriptor that reads the folder is
// counted as well, so a single result means little, but two results can be compared. An error ends
// the count without an exception.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

TEST(TcpServer, AnEndedConnectionIsReleasedWithoutWaitingForTheNextAccept) {
    auto server = TcpServer::Start(
        {"127.0.0.1", 0, 8}, [](TcpConnection&) {}, nullptr);
    ASSERT_TRUE(server);
    // Taken once the server runs, so its own lasting descriptors are part of the count.
    const std::size_t before = OpenDescriptors();
    {
        // The client's socket closes with this block, so a descriptor left over afterwards belongs
        // to the server's side.
        TcpConnectResult client = ConnectTcpHost("127.0.0.1", server->Port(), 2000);
        ASSERT_TRUE(client.Connected());
        TcpLineReader reader(client.socket);
        std::string line;
        EXPECT_EQ(reader.ReadLine(line, 2000), LineStatus::Closed);
    }
    // The server's side of the connection goes without another connect.
    test::WaitUntil([&] { return OpenDescriptors() <= before; }, 2000, 5);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(server->ActiveConnections(), 0u);
}

TEST(TcpServer, ServesConnectionsInParallelAndStopEndsThem) {
    std::mutex mutex;
    std::condition_variable cv;
    int waiting = 0;
    std::atomic<int> ended{0};
    auto server = TcpServer::Start(
        {"127.0.0.1", 0, 8},
        [&](TcpConnection& c) {
            {
                std::lock_guard lock(mutex);
                ++waiting;
                cv.notify_all();
            }
            TcpLineReader reader(c.Socket());
            std::string line;
            // Sixty seconds is far longer than the test allows, so a Stop that just waited for its
            // handlers would fail the time check.
            reader.ReadLine(line, 60000);  // ended early by Stop
            ++ended;
        },
        nullptr);
    ASSERT_TRUE(server);
    std::vector<TcpConnectResult> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(ConnectTcpHost("127.0.0.1", server->Port(), 2000));
    {
        std::unique_lock lock(mutex);
        // The count reaches three only if the handlers run side by side, since none of them
        // returns before Stop.
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return waiting == 3; }));
    }
    EXPECT_EQ(server->ActiveConnections(), 3u);
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Read without waiting: when Stop returns, the handlers must already have ended.
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(ConnectTcpHost("127.0.0.1", server->Port(), 500).Connected());
}

TEST(TcpServer, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    std::atomic<bool> release{false};
    auto server = TcpServer::Start(
        {"127.0.0.1", 0, 1},
        [&](TcpConnection& c) {
            SendLine(c.Socket(), "hello", 1000);
            while (!release) std::this_thread::sleep_for(10ms);
        },
        nullptr);
    ASSERT_TRUE(server);
    // Declared after the server and so destroyed before it, also when an ASSERT leaves the test
    // early. The handler's loop then ends before the server is taken down; otherwise the server
    // could wait for it without end.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    auto first = ConnectTcpHost("127.0.0.1", server->Port(), 2000);
    TcpLineReader firstReader(first.socket);
    std::string line;
    // The greeting proves that the first connection holds the only place before the second one
    // arrives.
    ASSERT_EQ(firstReader.ReadLine(line, 2000), LineStatus::Line);
    auto second = ConnectTcpHost("127.0.0.1", server->Port(), 2000);
    TcpLineReader secondReader(second.socket);
    // The system still completes the second connection, so the refusal shows as a close without a
    // greeting.
    EXPECT_EQ(secondReader.ReadLine(line, 2000), LineStatus::Closed);
}

TEST(TcpServer, ConnectionsOfOnePeerBeyondItsShareAreClosedAtOnce) {
    std::atomic<bool> release{false};
    TcpServer::Options options{"127.0.0.1", 0, 8};
    // Lower than the total of 8, so the peer's share is what runs out first.
    options.maxPerPeer = 2;
    auto server = TcpServer::Start(
        options,
        [&](TcpConnection& c) {
            SendLine(c.Socket(), "hello " + c.PeerAddress(), 1000);
            while (!release) std::this_thread::sleep_for(10ms);
        },
        nullptr);
    ASSERT_TRUE(server);
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    // A client bound to a chosen loopback address, so one machine can play several peers. The
    // reader refers to the socket, which is why the socket is declared first.
    struct Peer {
        explicit Peer(const std::string& from, uint16_t port)
            : socket(test::ConnectFromLoopback(from, port)), reader(socket) {}
        LineStatus Greeting() {
            std::string line;
            return reader.ReadLine(line, 5000);
        }
        TcpSocket socket;
        TcpLineReader reader;
    };
    Peer first("127.0.0.2", server->Port());
    Peer second("127.0.0.2", server->Port());
    // Both greetings are read before the third connection is made, so the share is surely used up
    // by then.
    ASSERT_EQ(first.Greeting(), LineStatus::Line);
    ASSERT_EQ(second.Greeting(), LineStatus::Line);
    Peer third("127.0.0.2", server->Port());
    EXPECT_EQ(third.Greeting(), LineStatus::Closed);
    // Another address has a share of its own, and three connections are still within the total.
    Peer other("127.0.0.3", server->Port());
    EXPECT_EQ(other.Greeting(), LineStatus::Line);
    // A peer whose connection ended has its share back.
    first.socket.Close();
    // The handler does not watch its socket, so closing the client is not enough; its loop ends
    // only with this flag.
    release = true;
    EXPECT_TRUE(test::WaitUntil([&] { return server->ActiveConnections() == 0; }, 5000, 10));
    // Lowered only once no connection is left, so no older handler can miss the signal.
    release = false;
    Peer again("127.0.0.2", server->Port());
    EXPECT_EQ(again.Greeting(), LineStatus::Line);
}

TEST(TcpServer, AFailingHandlerEndsOnlyItsConnection) {
    std::atomic<int> calls{0};
    auto server = TcpServer::Start(
        {"127.0.0.1", 0, 8},
        [&](TcpConnection& c) {
            // Only the first connection throws. Its client sees a close, and an exception that
            // left the thread would have ended the whole test program.
            if (calls++ == 0) throw std::runtime_error("handler failed");
            SendLine(c.Socket(), "served " + c.PeerAddress(), 1000);
        },
        nullptr);
    ASSERT_TRUE(server);
    std::string line;
    auto first = ConnectTcpHost("127.0.0.1", server->Port(), 2000);
    TcpLineReader firstReader(first.socket);
    EXPECT_EQ(firstReader.ReadLine(line, 2000), LineStatus::Closed);
    auto second = ConnectTcpHost("localhost", server->Port(), 2000);
    TcpLineReader secondReader(second.socket);
    EXPECT_EQ(secondReader.ReadLine(line, 2000), LineStatus::Line);
    // The server listens on the IPv4 address alone, so the name "localhost" has to lead there even
    // where it also stands for an IPv6 address.
    EXPECT_EQ(line, "served 127.0.0.1");
}

TEST(TcpServer, AConnectionWhoseThreadIsRefusedIsClosedAndReportedAndTheServerGoesOn) {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> refused;
    std::atomic<int> served{0};
    TcpServer::Options options{"127.0.0.1", 0, 8};
    // More stack than any address space: the system refuses every thread.
    options.stackBytes = std::size_t{1} << 50;
    // May be called from another thread than the test's, hence the lock around the list.
    options.threadFailed = [&](const std::string& peer, int error) {
        std::lock_guard lock(mutex);
        refused.emplace_back(peer, error);
    };
    auto server = TcpServer::Start(
        options, [&](TcpConnection&) { ++served; }, nullptr);
    ASSERT_TRUE(server);
    // Two peers show that accepting goes on after the first refusal, and their addresses show the
    // order of the reports.
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        TcpSocket socket = test::ConnectFromLoopback(from, server->Port());
        ASSERT_TRUE(socket.Valid()) << from;
        TcpLineReader reader(socket);
        std::string line;
        EXPECT_EQ(reader.ReadLine(line, 5000), LineStatus::Closed) << from;
    }
    // The client may see the close before the report is made, so the list is waited for.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return refused.size() == 2;
        },
        5000, 10));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(refused[0].first, "127.0.0.2");
        EXPECT_EQ(refused[1].first, "127.0.0.3");
        EXPECT_NE(refused[0].second, 0);
    }
    EXPECT_EQ(served, 0);
    // A refused connection must give back its place in the count.
    EXPECT_EQ(server->ActiveConnections(), 0u);
    server->Stop();
}

TEST(TcpServer, ListenErrorsAreReported) {
    int err = 0;
    auto first = TcpServer::Start(
        {"127.0.0.1", 0, 8}, [](TcpConnection&) {}, &err);
    ASSERT_TRUE(first);
    // The first server still holds this port, so the second cannot listen on it.
    auto second = TcpServer::Start(
        {"127.0.0.1", first->Port(), 8}, [](TcpConnection&) {}, &err);
    EXPECT_FALSE(second);
    // The system's own error number is translated to the Windows one before the comparison.
    EXPECT_EQ(WindowsSocketError(err), kWsaAddressInUse);
}

}  // namespace
}  // namespace ondalink::platform
