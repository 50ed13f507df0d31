// Hostile peers against bin/Varrow while it polls ups-sim once a second, in
// a staged tree of the build; figures, not pass/fail:
//   HostileLoadBench [seconds per phase]
// Three floods run together from their own loopback addresses:
//   pipeline  one connection sends <|109|> lines as fast as the socket takes
//             them (and reads what comes back);
//   stalled   200 connections from four hosts each ask the transfer of a
//             5 MB log <|200|> and never read; each one dropped connects and
//             asks again;
//   crowd     one host keeps 300 connections to the diagnostic port and 50
//             to the alive port open, opening again each one that is closed.
// Meanwhile a well-behaved client on 127.0.0.1 asks every 50 ms:
//   phase 1   <|101|> only (answered from the server's data, nothing goes to
//             the UPS), so every status inquiry the simulator receives is the
//             server's own poll: the longest gap between two is reported;
//   phase 2   <|101|> and <|106|> (a transaction with the UPS) in turn: p50,
//             p99 and the longest wait of each;
//   phase 3   the UPS falls silent and answers again, twice: the time from
//             each change on the line to the client's 500 or 501 notice, a
//             reply sent to every connection, the stalled ones too.
// Shutdowns are dry runs; nothing leaves the machine.
//
//   HostileLoadBench hosts [seconds per scenario] [106 or 109: that one only]
// Many hosts at once, each from its own loopback address (127.0.0.2 up to
// 127.0.0.250), each with 64 connections that pipeline one request as fast as
// the server reads them: one host with 106, fifteen hosts with 106, fifteen
// hosts with 109. Meanwhile the well-behaved client on 127.0.0.1 asks 101 and
// 106 in turn every 50 ms: p50, p99 and the longest wait of each, and the
// longest gap between the server's own status polls.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/VarrowBenchRig.h"
#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "platform/Socket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DiagClient.h"
#include "tests/support/MachineIsolation.h"
#include "tests/support/SimProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace ondalink;
using namespace ondalink::test;

namespace {

using Clock = std::chrono::steady_clock;

using Rig = VarrowBenchRig;

// True when the server has closed the socket (or it failed).
bool ClosedByPeer(const platform::TcpSocket& socket) {
    pollfd p{socket.Fd(), POLLRDHUP, 0};
    return !socket.Valid() || (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
}

struct Floods {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> pipelinedSent{0};
    std::atomic<int64_t> pipelinedAnswered{0};
    std::atomic<int64_t> stalledAgain{0};
    std::atomic<int64_t> crowdAgain{0};
    std::atomic<int64_t> aliveAgain{0};
    std::vector<std::thread> threads;

    void Start(const Rig& rig) {
        // pipeline: a writer and a reader on one connection.
        auto pipe = std::make_shared<platform::TcpSocket>(ConnectFromLoopback("127.0.2.1", rig.port));
        threads.emplace_back([this, pipe] {
            std::string block;
            for (int i = 0; i < 1000; ++i) block += ScrambleText("<|109|>") + "\r\n";
            const size_t lineBytes = block.size() / 1000;
            while (!stop) {
                const long sent = pipe->Send(block, 200);
                if (sent < 0) return;
                pipelinedSent += sent / static_cast<long>(lineBytes);
                if (sent < static_cast<long>(block.size())) {
                    // Finish the line begun, then start over.
                    const size_t rest = lineBytes - static_cast<size_t>(sent) % lineBytes;
                    if (rest != lineBytes) pipe->Send(block.substr(block.size() - rest), 5000);
                }
            }
        });
        threads.emplace_back([this, pipe] {
            char chunk[65536];
            while (!stop) {
                if (!pipe->WaitReadable(200)) continue;
                const long n = pipe->Receive(chunk, sizeof chunk);
                if (n < 0) return;
                pipelinedAnswered += std::count(chunk, chunk + n, '\n');
            }
        });
        // stalled: transfers never read.
        threads.emplace_back([this, &rig] {
            std::vector<platform::TcpSocket> stalled(200);
            auto open = [&](size_t i) {
                stalled[i] = ConnectFromLoopback(fmt::format("127.0.3.{}", i / 50 + 1), rig.port);
                stalled[i].Send(ScrambleText("<|200|>") + "\r\n", 1000);
            };
            for (size_t i = 0; i < stalled.size(); ++i) open(i);
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                for (size_t i = 0; i < stalled.size(); ++i) {
                    if (!ClosedByPeer(stalled[i])) continue;
                    open(i);
                    ++stalledAgain;
                }
            }
        });
        // crowd: one host takes as many slots as it can, on both ports.
        threads.emplace_back([this, &rig] {
            std::vector<platform::TcpSocket> diag(300);
            std::vector<platform::TcpSocket> alive(50);
            for (auto& s : diag) s = ConnectFromLoopback("127.0.4.1", rig.port);
            for (auto& s : alive) s = ConnectFromLoopback("127.0.4.1", rig.alivePort);
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                for (auto& s : diag) {
                    if (!ClosedByPeer(s)) continue;
                    s = ConnectFromLoopback("127.0.4.1", rig.port);
                    ++crowdAgain;
                }
                for (auto& s : alive) {
                    if (!ClosedByPeer(s)) continue;
                    s = ConnectFromLoopback("127.0.4.1", rig.alivePort);
                    ++aliveAgain;
                }
            }
        });
    }
    void Stop() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
};

struct Latencies {
    std::map<int, std::vector<double>> ms;  // by request code
    int failures = 0;
};

// The well-behaved client: codes in turn, one every 50 ms, for seconds.
Latencies WellBehaved(const Rig& rig, const std::vector<int>& codes, int seconds) {
    Latencies result;
    auto client = DiagClient::Connect(rig.port);
    if (!client) {
        result.failures = 1;
        return result;
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (size_t n = 0; Clock::now() < end; ++n) {
        const int code = codes[n % codes.size()];
        const std::string head = fmt::format("<|{}|", code);
        const auto asked = Clock::now();
        bool answered = client->Send(fmt::format("<|{}|>", code));
        while (answered) {
            std::optional<std::string> line = client->Receive(30000);
            if (!line) answered = false;
            if (!line || line->rfind(head, 0) == 0) break;
        }
        if (!answered) {
            ++result.failures;
            client = DiagClient::Connect(rig.port);
            if (!client) break;
            continue;
        }
        result.ms[code].push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return result;
}

std::string Distribution(std::vector<double> v) {
    if (v.empty()) return "no answer";
    std::sort(v.begin(), v.end());
    auto pct = [&](double p) {
        return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
    };
    return fmt::format("{} answers, p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms", v.size(), pct(0.5), pct(0.99),
                       v.back());
}

// Hosts that pipeline one request on many connections each, every host from
// its own loopback address; one thread a host sends and reads on all its
// connections without waiting on any one of them.
struct ManyHosts {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::atomic<int64_t> answered{0};
    std::atomic<int> connected{0};
    std::vector<std::thread> threads;

    void Start(const Rig& rig, int hosts, int connectionsPerHost, int code) {
        for (int h = 0; h < hosts; ++h) {
            const std::string source = fmt::format("127.0.0.{}", 2 + h % 249);
            threads.emplace_back(
                [this, &rig, source, connectionsPerHost, code] { Run(rig.port, source, connectionsPerHost, code); });
        }
    }
    void Run(uint16_t port, const std::string& source, int connections, int code) {
        const std::string line = ScrambleText(fmt::format("<|{}|>", code)) + "\r\n";
        std::string block;
        for (int i = 0; i < 100; ++i) block += line;
        std::vector<platform::TcpSocket> sockets;
        std::vector<size_t> offset;  // bytes of block already sent on each socket
        for (int i = 0; i < connections; ++i) {
            platform::TcpSocket s = ConnectFromLoopback(source, port);
            if (!s.Valid()) continue;
            sockets.push_back(std::move(s));
            offset.push_back(0);
        }
        connected += static_cast<int>(sockets.size());
        std::vector<pollfd> polls(sockets.size());
        char chunk[65536];
        while (!stop) {
            for (size_t i = 0; i < sockets.size(); ++i) polls[i] = pollfd{sockets[i].Fd(), POLLIN | POLLOUT, 0};
            if (::poll(polls.data(), polls.size(), 200) <= 0) continue;
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (polls[i].revents & POLLIN) {
                    const long n = ::recv(sockets[i].Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) answered += std::count(chunk, chunk + n, '\n');
                }
                if (polls[i].revents & POLLOUT) {
                    const long n = ::send(sockets[i].Fd(), block.data() + offset[i], block.size() - offset[i],
                                          MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n <= 0) continue;
                    offset[i] += static_cast<size_t>(n);
                    sent += static_cast<long>(offset[i] / line.size()) -
                            static_cast<long>((offset[i] - static_cast<size_t>(n)) / line.size());
                    if (offset[i] == block.size()) offset[i] = 0;
                }
            }
        }
    }
    void Stop() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
};

// The well-behaved client while hosts x connections pipeline code.
void ManyHostsScenario(Rig& rig, int hosts, int connectionsPerHost, int code, int seconds) {
    ManyHosts floods;
    floods.Start(rig, hosts, connectionsPerHost, code);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the floods take hold
    const int64_t simFrom = rig.SimNowMs();
    Latencies good = WellBehaved(rig, {101, 106}, seconds);
    const auto [gap, polls] = rig.PollGap(simFrom, rig.SimNowMs());
    fmt::print(
        "{} hosts x {} connections pipelining {} ({} connected): status inquiries at the simulator {} "
        "(the server's polls, and 106 asks one too; longest gap {} ms)\n  101: {}\n  106: {}\n  well-behaved client "
        "failures: {}; floods: {} requests sent, "
        "{} replies read\n",
        hosts, connectionsPerHost, code, floods.connected.load(), polls, gap, Distribution(good.ms[101]),
        Distribution(good.ms[106]), good.failures, floods.sent.load(), floods.answered.load());
    fmt::print("  server: {} threads, {} descriptors\n", ThreadCount(rig.varrow->Pid()),
               DescriptorCount(rig.varrow->Pid()));
    std::fflush(stdout);
    floods.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the server lets go of them
}

// only: the code of the one fifteen-host scenario to run; 0 runs all three.
int ManyHostsMain(int seconds, int only) {
    Rig rig(VarrowBenchOptions{});
    fmt::print("many hosts against Varrow polling every 1 s, {} s per scenario\n", seconds);
    if (only == 0) ManyHostsScenario(rig, 1, 64, 106, seconds);
    for (int code : {106, 109}) {
        if (only == 0 || only == code) ManyHostsScenario(rig, 15, 64, code, seconds);
    }
    return 0;
}

void Prepare() {
    // The same isolation from the machine as the tests.
    static TempDir root("hostile-load");
    IsolateFromMachine(root.path());
    setenv("ONDALINK_STAGE_DIR", ONDALINK_HOSTILE_STAGE_DIR, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    if (argc > 1 && std::string(argv[1]) == "hosts") {
        return ManyHostsMain(argc > 2 ? std::max(5, std::atoi(argv[2])) : 20, argc > 3 ? std::atoi(argv[3]) : 0);
    }
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    Rig rig(VarrowBenchOptions{.logLines = 25000, .alive = true});
    Floods floods;
    floods.Start(rig);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the floods take hold
    fmt::print("hostile floods against Varrow polling every 1 s, {} s per phase\n", seconds);

    const int64_t simFrom = rig.SimNowMs();
    Latencies quiet = WellBehaved(rig, {101}, seconds);
    const auto [gap, polls] = rig.PollGap(simFrom, rig.SimNowMs());
    fmt::print("phase 1: longest gap between status polls {} ms ({} polls); 101: {}\n", gap, polls,
               Distribution(quiet.ms[101]));
    Latencies busy = WellBehaved(rig, {101, 106}, seconds);
    fmt::print("phase 2: 101: {}\n         106: {}\n", Distribution(busy.ms[101]), Distribution(busy.ms[106]));
    fmt::print("well-behaved client failures: {}\n", quiet.failures + busy.failures);
    {
        auto client = DiagClient::Connect(rig.port);
        for (int cycle = 0; client && cycle < 2; ++cycle) {
            for (const auto& [command, notice] : {std::pair{"silence on", "<|500|>"}, {"silence off", "<|501|>"}}) {
                const auto changed = Clock::now();
                rig.sim->Ok(command);
                std::optional<std::string> line;
                do {
                    line = client->Receive(60000);
                } while (line && *line != notice);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - changed).count();
                fmt::print("phase 3: {} -> {} {}\n", command, notice,
                           line ? fmt::format("after {:.0f} ms", ms) : "never");
                std::fflush(stdout);
                std::this_thread::sleep_for(std::chrono::seconds(3));
            }
        }
    }
    fmt::print(
        "floods: pipeline {} requests sent, {} replies read; stalled transfers dropped and renewed {} times; "
        "crowd connections refused or cut and renewed {} (diagnostic), {} (alive)\n",
        floods.pipelinedSent.load(), floods.pipelinedAnswered.load(), floods.stalledAgain.load(),
        floods.crowdAgain.load(), floods.aliveAgain.load());
    fmt::print("server: {} threads, {} descriptors\n", ThreadCount(rig.varrow->Pid()),
               DescriptorCount(rig.varrow->Pid()));
    std::fflush(stdout);
    floods.Stop();
    return 0;
}
