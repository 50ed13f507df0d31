// The preload maps loopback peers to network hosts both ways, and leaves
// 127.0.0.1 as this computer.

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/DiagClient.h"
#include "tests/support/NetworkHosts.h"
#include "tests/support/WaitUntil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

namespace ondalink::test {
namespace {

// A listener on a loopback address other than 127.0.0.1, for the probe's
// outgoing connection.
int ListenOn(const char* address, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct MapCase {
    const char* name;
    const char* source;    // the loopback address the test connects from
    const char* reported;  // what the probe's accept and getpeername say
};

class NetMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(NetMapTest, PeersAreReportedAsNetworkHostsAndTheirAddressesReachLoopback) {
    const MapCase& c = GetParam();
    uint16_t probePort = FreeLoopbackPort();
    uint16_t backPort = FreeLoopbackPort();
    int back = ListenOn("127.0.0.5", backPort);
    ASSERT_GE(back, 0);

    ChildProgram probe({ONDALINK_TEST_NETMAP_PROBE, std::to_string(probePort), "10.0.0.5", std::to_string(backPort)},
                       {NetworkHostsEnvironment()});
    ASSERT_TRUE(WaitUntil([&] { return probe.Stdout().find("listening") != std::string::npos; }));
    platform::TcpSocket client = ConnectFromLoopback(c.source, probePort);
    ASSERT_TRUE(client.Valid());
    ASSERT_EQ(probe.Wait(5000), 0) << probe.Output();
    close(back);

    std::string out = probe.Stdout();
    EXPECT_NE(out.find(std::string("accept ") + c.reported + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("getpeername ") + c.reported + "\n"), std::string::npos) << out;
    // 10.0.0.5 was reached at 127.0.0.5, where only the test listens.
    EXPECT_NE(out.find("connected\n"), std::string::npos) << out;
    EXPECT_EQ(AsNetworkHost(c.source), c.reported);
}

INSTANTIATE_TEST_SUITE_P(Sources, NetMapTest,
                         ::testing::Values(MapCase{"ThisComputer", "127.0.0.1", "127.0.0.1"},
                                           MapCase{"OtherLoopback", "127.0.0.9", "10.0.0.9"},
                                           MapCase{"HighBytes", "127.3.250.17", "10.3.250.17"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::test
