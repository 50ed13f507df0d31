/*
 * Tests the TCP sockets and the descriptor waits on real loopback connections and pipes, so no
 * outside network is needed. Connect fills a LoopbackPair with a listener, a client and the
 * accepted end; a test then sends, closes or reads at one end and checks what the other reports.
 * Error codes, address parsing and service names are checked directly.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SocketWait.h"
#include "platform/UniqueFd.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::platform {
namespace {

TEST(SocketErrors, ErrnoMapsToTheWindowsNumbers) {
    struct {
        int err;
        int wsa;
    } cases[] = {{EADDRINUSE, 10048},      {EAFNOSUPPORT, 10044}, {EPROTONOSUPPORT, 10044},
                 {ESOCKTNOSUPPORT, 10044}, {ETIMEDOUT, 10057},    {ECONNREFUSED, 0}};
    // Several errno values may share one number, as the three for 10044 do, and ECONNREFUSED shows
    // that one without a number gives 0.
    for (auto c : cases) {
        EXPECT_EQ(WindowsSocketError(c.err), c.wsa) << c.err;
    }
    // The text carries the system's own errno, 111 on Linux, and not the mapped number, which
    // would be 0 here.
    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused (error code: 111)");
}

TEST(Sockets, LoopbackConnectListenAndTheirErrors) {
    int err = 0;
    // Port 0 lets the system pick a free port; Port() then tells which, so the second listener
    // below is sure to ask for one in use.
    TcpListener l = TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(l.Valid()) << err;
    TcpListener again = TcpListener::Listen("127.0.0.1", l.Port(), err);
    EXPECT_FALSE(again.Valid());
    EXPECT_EQ(WindowsSocketError(err), kWsaAddressInUse);

    TcpSocket c = TcpSocket::Connect("127.0.0.1", l.Port(), 2000, err);
    ASSERT_TRUE(c.Valid()) << err;
    ASSERT_TRUE(c.WaitReadable(0) == false);
    TcpSocket s;
    // Accept can return an invalid socket, so it is retried. Nothing has been sent to c yet, so
    // waiting on it serves as a pause of 10 ms, about one second over 100 tries.
    for (int i = 0; i < 100 && !s.Valid(); ++i) {
        s = l.Accept();
        if (!s.Valid()) {
            c.WaitReadable(10);
        }
    }
    ASSERT_TRUE(s.Valid());
    EXPECT_EQ(s.PeerAddress(), "127.0.0.1");
    ASSERT_EQ(s.Send("hello", 1000), 5);
    ASSERT_TRUE(c.WaitReadable(2000));
    EXPECT_EQ(c.BytesAvailable(), 5);
    char buf[16];
    EXPECT_EQ(c.Receive(buf, sizeof buf), 5);
    // Unlike recv, where 0 means the end of the stream, 0 here means an open connection without
    // data; the end has its own value, kPeerClosed.
    EXPECT_EQ(c.Receive(buf, sizeof buf), 0) << "nothing waits";
    s.Close();
    ASSERT_TRUE(c.WaitReadable(2000));
    EXPECT_EQ(c.Receive(buf, sizeof buf), TcpSocket::kPeerClosed);
    EXPECT_GT(c.Send("x", 100), -1000) << "no SIGPIPE on a closed peer";

    // Taken before the listener closes, to have a loopback port where nobody listens any more.
    const uint16_t port = l.Port();
    l.Close();
    TcpSocket refused = TcpSocket::Connect("127.0.0.1", port, 2000, err);
    EXPECT_FALSE(refused.Valid());
    EXPECT_EQ(err, ECONNREFUSED);
    TcpSocket named = TcpSocket::Connect("localhost", port, 2000, err);
    EXPECT_FALSE(named.Valid());
    EXPECT_EQ(err, EINVAL) << "a host name is not an address";
    std::string dotted;
    EXPECT_TRUE(ParseIpv4("127.0.0.1", dotted));
    EXPECT_FALSE(ParseIpv4("localhost", dotted));
}

TEST(Sockets, ServiceNamesGiveTheirListedPorts) {
    EXPECT_EQ(TcpServicePort("no-such-service-here"), std::nullopt);
    EXPECT_EQ(TcpServicePort(""), std::nullopt);
    // The two lookups above must fail on any system, but the known names need a services list.
    if (!TcpServicePort("http")) GTEST_SKIP() << "this system lists no services";
    EXPECT_EQ(TcpServicePort("http"), 80);
    EXPECT_EQ(TcpServicePort("smtp"), 25);
}

// An accepted connection of a loopback listener, with its client end.
struct LoopbackPair {
    TcpListener listener;
    TcpSocket client;
    TcpSocket served;
};
// A failed ASSERT leaves just this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well. The accept loop allows about 2 s: 200 tries with pauses of 10 ms.
void Connect(LoopbackPair& pair) {
    int err = 0;
    pair.listener = TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(pair.listener.Valid()) << err;
    pair.client = TcpSocket::Connect("127.0.0.1", pair.listener.Port(), 2000, err);
    ASSERT_TRUE(pair.client.Valid()) << err;
    for (int i = 0; i < 200 && !pair.served.Valid(); ++i) {
        pair.served = pair.listener.Accept();
        if (!pair.served.Valid()) pair.client.WaitReadable(10);
    }
    ASSERT_TRUE(pair.served.Valid());
}

// Uses EXPECT because the ASSERT macros work only in functions that return void. If the query
// fails, the result stays -1.
int Option(const TcpSocket& socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(socket.Fd(), level, name, &value, &size), 0) << level << "/" << name;
    return value;
}

TEST(Sockets, KeepAliveProbesAreSetAsAsked) {
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    // Keep-alive starts switched off, so the change seen below comes from the call.
    EXPECT_EQ(Option(pair.served, SOL_SOCKET, SO_KEEPALIVE), 0);
    ASSERT_EQ(pair.served.EnableKeepAlive({.idleSeconds = 600, .intervalSeconds = 60, .count = 5}), 0);
    EXPECT_NE(Option(pair.served, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(Option(pair.served, IPPROTO_TCP, TCP_KEEPIDLE), 600);
    EXPECT_EQ(Option(pair.served, IPPROTO_TCP, TCP_KEEPINTVL), 60);
    EXPECT_EQ(Option(pair.served, IPPROTO_TCP, TCP_KEEPCNT), 5);
    EXPECT_EQ(pair.served.EnableKeepAlive({.idleSeconds = 0}), EINVAL) << "a zero idle time is refused";
    EXPECT_EQ(TcpSocket().EnableKeepAlive({}), EBADF);
}

// Only the end of the connection ends the wait for a hang-up: bytes from the
// peer stay for the next read, while its close (a FIN, bytes still waiting
// before it) or a shutdown here ends the wait.
TEST(FdWaits, OnlyTheEndOfTheConnectionEndsTheWaitForAHangUp) {
    for (bool peerCloses : {false, true}) {
        SCOPED_TRACE(peerCloses ? "the peer closes" : "shut down here");
        LoopbackPair pair;
        ASSERT_NO_FATAL_FAILURE(Connect(pair));
        EXPECT_EQ(WaitHangUp(pair.served, 0), FdWait::TimedOut);
        ASSERT_EQ(pair.client.Send("x", 1000), 1);
        // Makes sure the byte has arrived; otherwise the next wait could time out simply because
        // there was nothing to see.
        ASSERT_TRUE(pair.served.WaitReadable(2000));
        EXPECT_EQ(WaitHangUp(pair.served, 50), FdWait::TimedOut) << "bytes waiting are no hang-up";
        // The byte is still there, so waiting for a hang-up does not consume data.
        EXPECT_EQ(pair.served.BytesAvailable(), 1);
        if (peerCloses) {
            pair.client = TcpSocket();
        } else {
            pair.served.Shutdown();
        }
        EXPECT_EQ(WaitHangUp(pair.served, 2000), FdWait::Ready);
    }
}

// What the peer has not taken yet stays in the system's queue for the
// socket, and leaves it as the peer reads.
TEST(FdWaits, TheQueueOfBytesThePeerHasNotTakenShrinksAsItReads) {
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    EXPECT_EQ(pair.served.BytesQueued(), 0);
    const std::string block(4 * 1024 * 1024, 'x');
    long sent = 0;
    // Ends when the whole block is taken or the queue is full, so the checks below compare with
    // sent and not with the size of the block.
    while (sent < static_cast<long>(block.size())) {
        const long n = pair.served.SendWaiting(std::string_view(block).substr(static_cast<size_t>(sent)));
        ASSERT_GE(n, 0);
        if (n == 0) break;  // the peer reads nothing: the queue is full
        sent += n;
    }
    const int queued = pair.served.BytesQueued();
    EXPECT_GT(queued, 0);
    char chunk[65536];
    long taken = 0;
    // Two seconds without data also end the loop, so lost bytes show as taken below sent and not
    // as a hang.
    while (taken < sent && pair.client.WaitReadable(2000)) {
        const long n = pair.client.Receive(chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        taken += n;
    }
    EXPECT_EQ(taken, sent);
    // Bytes leave the queue when the peer's system acknowledges them, which can come a little
    // after the last read, hence the polling.
    EXPECT_TRUE(test::WaitUntil([&] { return pair.served.BytesQueued() == 0; }, 5000)) << pair.served.BytesQueued();
}

// Which of two pipes a wait reports, by what their writers did.
TEST(FdWaits, EachReadyDescriptorIsToldApart) {
    enum Writer { kNothing, kByte, kClosed };
    struct {
        Writer first, second;
        FdWait result;
        bool firstReady, secondReady;
    } cases[] = {
        {kNothing, kNothing, FdWait::TimedOut, false, false},
        {kNothing, kByte, FdWait::Ready, false, true},
        {kByte, kNothing, FdWait::Ready, true, false},
        {kClosed, kByte, FdWait::Ready, true, true},  // a hang-up counts as ready
    };
    for (const auto& c : cases) {
        UniqueFd readers[2];
        UniqueFd writers[2];
        const Writer what[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            readers[i].Reset(ends[0]);
            writers[i].Reset(ends[1]);
            if (what[i] == kByte) {
                ASSERT_EQ(::write(writers[i].Get(), "x", 1), 1);
            }
            // Closes the only write end, which makes the read end report a hang-up although no
            // byte was written.
            if (what[i] == kClosed) writers[i].Reset(-1);
        }
        const int fds[2] = {readers[0].Get(), readers[1].Get()};
        bool ready[2] = {false, false};
        EXPECT_EQ(WaitAnyReadable(fds, ready, 0), c.result) << c.first << c.second;
        EXPECT_EQ(ready[0], c.firstReady) << c.first << c.second;
        EXPECT_EQ(ready[1], c.secondReady) << c.first << c.second;
        // The wait on a single descriptor must agree with the first entry of the wait on two. The
        // writers have already acted, so a timeout of 0 is enough.
        EXPECT_EQ(WaitReadable(fds[0], 0), c.firstReady ? FdWait::Ready : FdWait::TimedOut);
    }
}

}  // namespace
}  // namespace ondalink::platform
