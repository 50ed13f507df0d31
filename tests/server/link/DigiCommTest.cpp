/*
 * Exercises the TCP link to a device server, partly against a simulator process that echoes what
 * it gets and partly against a plain listener. Bytes go out through Write or WriteResync and come
 * back in the link's own thread through the receiver, which the tests use to collect them. Open
 * comes first and Connect second, and Connect returns 0 even when no connection was made, so the
 * tests ask IsOpen as well. The last test covers a reconnect while the receiver is blocked.
 */
#include "server/link/DigiComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "tests/server/link/LinkTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

using namespace std::chrono_literals;

UpsLinkConfig Config(uint16_t port, const std::string& address = "127.0.0.1") {
    UpsLinkConfig c;
    c.UpsNetCardAddress = address;
    c.NetCardPort = port;
    return c;
}

test::SimProcessOptions TcpSim() {
    test::SimProcessOptions o;
    o.transport = "tcp";
    return o;
}

TEST(TcpLink, FramesAndRepliesTravelThroughTheDeviceServer) {
    test::SimProcess sim(TcpSim());
    // Declared before the link because the receiver keeps a pointer to it: locals are destroyed in
    // reverse order, so the link and its thread end first.
    test::ReceivedBytes got;
    auto link = MakeUpsLink(2, Config(sim.Port()), got.Receiver());
    ASSERT_TRUE(link);
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    ASSERT_TRUE(link->IsOpen());
    link->Write("Q1\r");
    EXPECT_EQ(got.WaitFor(3), "Q1\r");
    link->WriteResync(std::string(4, '\0'), false);
    ASSERT_TRUE(sim.WaitForBytes(7));
    EXPECT_EQ(sim.ReceivedBytes(), "Q1\r" + std::string(4, '\0'));
    EXPECT_EQ(sim.Ok("clients"), "ok 1") << "a resync without a lost link keeps the connection";
}

// A lost link reported to WriteResync (true) makes it reconnect and then send its bytes; with
// false it leaves a closed link closed. The simulator ends up with "\rI\r": the resync byte and
// the later command, but not the "Q1\r" written while the link was down.
TEST(TcpLink, DeviceServerOffAtStartThenBackOnResync) {
    test::SimProcess sim(TcpSim());
    sim.Ok("server off");
    test::ReceivedBytes got;
    TcpUpsLink link(Config(sim.Port()), got.Receiver());
    ASSERT_EQ(link.Open(), 0);
    EXPECT_EQ(link.Connect(), 0) << "the failure is silent";
    EXPECT_FALSE(link.IsOpen());
    link.Write("Q1\r");  // skipped
    link.WriteResync("\r", true);
    EXPECT_FALSE(link.IsOpen());

    sim.Ok("server on");
    link.WriteResync("\r", false);
    EXPECT_FALSE(link.IsOpen()) << "only a lost link reconnects";
    link.WriteResync("\r", true);
    ASSERT_TRUE(link.IsOpen());
    link.Write("I\r");
    EXPECT_EQ(got.WaitFor(3), "\rI\r");
    EXPECT_EQ(sim.ReceivedBytes(), "\rI\r");
}

TEST(TcpLink, BytesArrivingBetweenTwoPollsComeInOneCall) {
    int err = 0;
    auto listener = platform::TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(listener.Valid());
    test::ReceivedBytes got;
    TcpUpsLink link(Config(listener.Port()), got.Receiver());
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    platform::TcpSocket peer;
    test::WaitUntil(
        [&] {
            peer = listener.Accept();
            return peer.Valid();
        },
        1000, 5);
    ASSERT_TRUE(peer.Valid());
    // Right after a poll delivered, the next one is 100 ms away: both
    // pieces written now wait for it together.
    got.onFirst = [&] {
        peer.Send("CD", 1000);
        std::this_thread::sleep_for(5ms);
        peer.Send("EF", 1000);
    };
    peer.Send("AB", 1000);
    EXPECT_EQ(got.WaitFor(6), "ABCDEF");
    std::lock_guard lock(got.m);
    // "AB" came in the first call, and the two pieces sent 5 ms apart must arrive joined in the
    // second.
    ASSERT_EQ(got.calls.size(), 2u);
    EXPECT_EQ(got.calls[1], "CDEF");
}

// The address has to be numeric: even "localhost" leaves the link closed without an error, and the
// listener sees no connection attempt.
TEST(TcpLink, HostNameIsNotLookedUp) {
    int err = 0;
    auto listener = platform::TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(listener.Valid());
    TcpUpsLink link(Config(listener.Port(), "localhost"), nullptr);
    ASSERT_EQ(link.Open(), 0);
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(listener.Accept().Valid());
}

TEST(TcpLink, SettingsOfAConnectedClientAreRefused) {
    test::SimProcess sim(TcpSim());
    TcpUpsLink link(Config(sim.Port()), nullptr);
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    TDigiTcpClient* c = link.Client();
    EXPECT_EQ(c->Address(), "127.0.0.1");
    EXPECT_THROW(c->SetAddress("127.0.0.2"), EConnectError);
    EXPECT_THROW(c->SetPort(1), EConnectError);
    EXPECT_THROW(c->SetHost("x"), EConnectError);
    EXPECT_THROW(c->SetService("x"), EConnectError);
    EXPECT_GE(c->InQueCount(), 0);
    link.Close();
    // The client object outlives Close, so the pointer can still be used; a closed client reports
    // -1, which sets it apart from an empty queue at 0.
    EXPECT_EQ(c->InQueCount(), -1);
}

TEST(TcpLink, DebugLogRecordsBothDirections) {
    test::SimProcess sim(TcpSim());
    test::TempDir install("tcplink");
    std::filesystem::create_directories(install.path() / "data");
    auto cfg = Config(sim.Port());
    cfg.Debug = true;
    cfg.InstallPath = install.path().string() + "/";
    test::ReceivedBytes got;
    TcpUpsLink link(cfg, got.Receiver());
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    link.Write("Q1\r");
    got.WaitFor(3);
    link.Close();
    std::string log = test::ReadFile(install.path() / "data/ups_debug.txt");
    // The stamp comes from the real clock, so just the part after it is searched for: 01 marks
    // bytes written, 02 bytes received.
    EXPECT_NE(log.find(")01)51 31 0D \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(")02)51 31 0D \r\n"), std::string::npos) << log;
}

// The manager reconnects during a resync while holding the lock that its
// receiver takes; a reader blocked on that lock must not hang the close.
TEST(TcpLink, ReconnectUnderTheReceiversLockDoesNotDeadlock) {
    test::SimProcess sim(TcpSim());
    std::mutex managerLock;
    std::atomic<bool> entered{false};
    auto link = std::make_unique<TcpUpsLink>(Config(sim.Port()), [&](const std::string&) {
        entered = true;
        std::lock_guard lock(managerLock);
    });
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    {
        std::lock_guard lock(managerLock);
        link->Write("x");
        // entered is set just before the receiver asks for the lock held here, so once it is true
        // the delivery is under way and cannot finish until this block ends.
        ASSERT_TRUE(test::WaitUntil([&] { return entered.load(); }, 5000));
        link->WriteResync("\r", true);
        EXPECT_TRUE(link->IsOpen());
        link->Close();
    }
    link.reset();
}

}  // namespace
}  // namespace ondalink::server
