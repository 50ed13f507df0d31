#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ondalink::platform {
namespace {

TEST(SocketErrors, ErrnoMapsToTheWindowsNumbers) {
    struct {
        int err;
        int wsa;
    } cases[] = {{EADDRINUSE, 10048},      {EAFNOSUPPORT, 10044}, {EPROTONOSUPPORT, 10044},
                 {ESOCKTNOSUPPORT, 10044}, {ETIMEDOUT, 10057},    {ECONNREFUSED, 0}};
    for (auto c : cases) {
        EXPECT_EQ(WindowsSocketError(c.err), c.wsa) << c.err;
    }
    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused (error code: 111)");
}

TEST(Sockets, LoopbackConnectListenAndTheirErrors) {
    int err = 0;
    TcpListener l = TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(l.Valid()) << err;
    TcpListener again = TcpListener::Listen("127.0.0.1", l.Port(), err);
    EXPECT_FALSE(again.Valid());
    EXPECT_EQ(WindowsSocketError(err), kWsaAddressInUse);

    TcpSocket c = TcpSocket::Connect("127.0.0.1", l.Port(), 2000, err);
    ASSERT_TRUE(c.Valid()) << err;
    ASSERT_TRUE(c.WaitReadable(0) == false);
    TcpSocket s;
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
    EXPECT_EQ(c.Receive(buf, sizeof buf), 0) << "nothing waits";
    s.Close();
    ASSERT_TRUE(c.WaitReadable(2000));
    EXPECT_EQ(c.Receive(buf, sizeof buf), TcpSocket::kPeerClosed);
    EXPECT_GT(c.Send("x", 100), -1000) << "no SIGPIPE on a closed peer";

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

}  // namespace
}  // namespace ondalink::platform
