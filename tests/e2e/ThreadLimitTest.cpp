// bin/Varrow against ups-sim with its address space limited, flooded with
// idle connections from hosts of the network (loopback peers that the
// preloaded mapping makes look remote): whether or not the system can give
// every connection its thread, the server goes on watching the UPS. With
// room for the crowd's small stacks the local client is answered beside it;
// with room for only a few, the connections refused a thread are closed,
// the refusal is logged once for the minute, and the local client is
// answered once the crowd has gone.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/NetworkHosts.h"

namespace ondalink::test {
namespace {

// 17 hosts with the 64 connections each one may hold: more than the
// diagnostic service's slots for the network.
constexpr int kHosts = 17;
constexpr int kConnectionsPerHost = 64;
constexpr const char* kRefusedLine = "no thread could be started for it";

// A field of /proc/<pid>/status in kB ("VmSize", "Threads"); nothing when the
// process is gone.
std::optional<int64_t> ProcStatus(pid_t pid, const std::string& field) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return std::nullopt;
}

struct LimitCase {
    const char* name;
    // Address space the server may take beyond what it holds once the UPS is
    // identified. Its default 8 MiB thread stacks would need 8 GiB for the
    // crowd; its connection threads' stacks need about half a GiB.
    int64_t roomMiB;
    // The crowd's threads all fit: the local client is answered beside it.
    bool roomForAll;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadLimitTest : public VarrowFixture, public testing::WithParamInterface<LimitCase> {
protected:
    ThreadLimitTest() {
        port = FreeLoopbackPort();
        Set("SrvListenPort", port);
    }

    // The local client's 101, on a connection of its own.
    bool LocalClientAnswered(int timeoutMs) {
        std::unique_ptr<DiagClient> client = DiagClient::Connect(port, timeoutMs);
        if (!client) return false;
        const std::optional<std::string> reply = client->Request("<|101|>", timeoutMs);
        return reply && reply->rfind("<|101|", 0) == 0;
    }

    uint16_t port = 0;
};

TEST_P(ThreadLimitTest, TheServerWatchesTheUpsWhateverTheCrowd) {
    ASSERT_NE(port, 0);
    // The test holds the crowd's sockets.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2 * kHosts * kConnectionsPerHost) {
        GTEST_SKIP() << "needs " << 2 * kHosts * kConnectionsPerHost << " descriptors";
    }
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

    StartSim("megatec1");
    Start({"/SRV"}, {NetworkHostsEnvironment()});
    ASSERT_TRUE(WaitLog("UPS identified: ", 30000)) << Log() << varrow->Stderr();
    ASSERT_TRUE(LocalClientAnswered(5000));
    const std::optional<int64_t> sizeKiB = ProcStatus(varrow->Pid(), "VmSize");
    ASSERT_TRUE(sizeKiB);
    const rlimit space{static_cast<rlim_t>((*sizeKiB + GetParam().roomMiB * 1024) * 1024),
                       static_cast<rlim_t>((*sizeKiB + GetParam().roomMiB * 1024) * 1024)};
    ASSERT_EQ(::prlimit(varrow->Pid(), RLIMIT_AS, &space, nullptr), 0);

    const auto floodStart = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<DiagClient>> crowd;
    for (int host = 0; host < kHosts; ++host) {
        const std::string address = fmt::format("127.0.1.{}", host + 2);
        for (int i = 0; i < kConnectionsPerHost; ++i) {
            // A connect that fails is one the server has closed already.
            if (auto client = DiagClient::ConnectFrom(address, port, 5000)) crowd.push_back(std::move(client));
        }
    }
    // The server has taken the crowd in: as many threads as it serves
    // connections, or the refusals logged.
    const bool settled = WaitUntil(
        [&] {
            if (!varrow->Running()) return true;
            if (GetParam().roomForAll) return ProcStatus(varrow->Pid(), "Threads").value_or(0) >= 1000;
            return LogHas(kRefusedLine);
        },
        60000);
    ASSERT_TRUE(varrow->Running()) << varrow->Stderr();
    ASSERT_TRUE(settled) << "threads: " << ProcStatus(varrow->Pid(), "Threads").value_or(0) << "\n" << Log();

    if (GetParam().roomForAll) {
        EXPECT_TRUE(LocalClientAnswered(10000));
    }
    // Still watching: the mains failure is seen and logged.
    sim->Ok("mains off");
    EXPECT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n", 30000)) << Log() << varrow->Stderr();

    crowd.clear();
    if (!GetParam().roomForAll) {
        // Once the crowd has gone, its threads' room serves the local client.
        EXPECT_TRUE(WaitUntil([&] { return LocalClientAnswered(2000); }, 60000)) << Log();
        // Every refusal of a minute in one line: one line in all, unless this
        // machine was so slow that the test itself took minutes.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - floodStart);
        EXPECT_GE(LogCount(kRefusedLine), 1u) << Log();
        EXPECT_LE(LogCount(kRefusedLine), 1u + static_cast<size_t>(minutes.count())) << Log();
    }
    ASSERT_TRUE(varrow->Running()) << varrow->Stderr();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(30000), 0) << varrow->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadLimitTest,
                         testing::Values(LimitCase{"RoomForTheCrowdsSmallStacks", 1024, true},
                                         LimitCase{"RoomForAFewThreads", 48, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::test
