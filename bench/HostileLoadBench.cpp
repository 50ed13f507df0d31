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
//   HostileLoadBench hosts [seconds per scenario] [106, 109 or crowd: that one only]
// Many hosts at once, each from its own loopback address (127.0.0.2 up to
// 127.0.0.250), each with 64 connections that pipeline one request as fast as
// the server reads them: one host with 106, fifteen hosts with 106, fifteen
// hosts with 109. Meanwhile the well-behaved client on 127.0.0.1 asks 101 and
// 106 in turn every 50 ms: p50, p99 and the longest wait of each, and the
// longest gap between the server's own status polls. Then crowds of network
// hosts (the server started with tests/support/NetworkHosts.h): 100 and 250
// addresses x 4 connections pipelining 102, 103 and 110, the second also
// with the simulator's reply 50 ms late, while the client on 127.0.0.1 and a
// network host that proved the monitor password ask 106: their waits and the
// status inquiries the simulator gets a second.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/VarrowBenchRig.h"
#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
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
Latencies WellBehaved(const Rig& rig, const std::vector<int>& codes, int seconds,
                      const std::function<std::unique_ptr<DiagClient>()>& connect = {}) {
    Latencies result;
    auto open = [&] { return connect ? connect() : DiagClient::Connect(rig.port); };
    auto client = open();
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
            client = open();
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
        std::vector<std::string> sources;
        for (int h = 0; h < hosts; ++h) sources.push_back(fmt::format("127.0.0.{}", 2 + h % 249));
        Start(rig, sources, connectionsPerHost, {code});
    }
    // Each source pipelines the codes in turn on each of its connections.
    void Start(const Rig& rig, const std::vector<std::string>& sources, int connectionsPerHost,
               const std::vector<int>& codes) {
        std::string block;
        for (int i = 0; i < 100; ++i) block += ScrambleText(fmt::format("<|{}|>", codes[i % codes.size()])) + "\r\n";
        for (const std::string& source : sources) {
            threads.emplace_back(
                [this, &rig, source, connectionsPerHost, block] { Run(rig.port, source, connectionsPerHost, block); });
        }
    }
    // block: whole lines of one length.
    void Run(uint16_t port, const std::string& source, int connections, const std::string& block) {
        const std::string line = block.substr(0, block.find('\n') + 1);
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

std::string LoadAverage();

// A crowd of network hosts, each address with 4 connections pipelining 102,
// 103 and 110 in turn: on a Megatec UPS each of them is one status inquiry,
// the exchange 106 needs too, but never the line of 106. Meanwhile the client
// on 127.0.0.1 asks 101 and 106 in turn every 50 ms, and a network host that
// proved the monitor password asks 106 every 50 ms. replyDelayMs: the
// simulator's time before each reply, as on a slow serial line.
void CrowdScenario(int addresses, int replyDelayMs, int seconds) {
    constexpr const char* kPassword = "open sesame";
    VarrowBenchOptions options{.networkHosts = true};
    if (replyDelayMs > 0) options.simArgs = {"--reply-delay", std::to_string(replyDelayMs)};
    Rig rig(options, [](platform::Registry& registry) {
        WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(kPassword), registry);
    });
    std::vector<std::string> sources;
    for (int a = 0; a < addresses; ++a) sources.push_back(fmt::format("127.1.{}.{}", a / 200, 1 + a % 200));
    ManyHosts crowd;
    crowd.Start(rig, sources, 4, {102, 103, 110});
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the crowd takes hold
    const int64_t simFrom = rig.SimNowMs();
    Latencies proven;
    std::thread provenHost([&] {
        proven = WellBehaved(rig, {106}, seconds, [&]() -> std::unique_ptr<DiagClient> {
            auto client = DiagClient::ConnectFrom("127.0.9.9", rig.port);
            if (!client || client->ProvePassword(kPassword, 30000).value_or("") != "<|160|1|>") return nullptr;
            return client;
        });
    });
    Latencies local = WellBehaved(rig, {101, 106}, seconds);
    provenHost.join();
    const int64_t simTo = rig.SimNowMs();
    const auto [gap, inquiries] = rig.PollGap(simFrom, simTo);
    fmt::print(
        "{} network addresses x 4 connections pipelining 102, 103, 110 ({} connected), reply delay {} ms:\n"
        "  127.0.0.1 101: {}\n  127.0.0.1 106: {}\n  proven host 106: {}\n"
        "  status inquiries at the simulator {:.1f} a second (longest gap {} ms); failures local {}, proven {}; "
        "crowd {} requests sent, {} replies read\n  server: {} threads; load {}\n",
        addresses, crowd.connected.load(), replyDelayMs, Distribution(local.ms[101]), Distribution(local.ms[106]),
        Distribution(proven.ms[106]), inquiries * 1000.0 / static_cast<double>(std::max<int64_t>(1, simTo - simFrom)),
        gap, local.failures, proven.failures, crowd.sent.load(), crowd.answered.load(), ThreadCount(rig.varrow->Pid()),
        LoadAverage());
    std::fflush(stdout);
    crowd.Stop();
}

// only: the code of the one fifteen-host scenario to run, or "crowd" for
// the crowds of network hosts alone; empty runs everything.
int ManyHostsMain(int seconds, const std::string& only) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (only.empty() || only == "106" || only == "109") {
        Rig rig(VarrowBenchOptions{});
        fmt::print("many hosts against Varrow polling every 1 s, {} s per scenario\n", seconds);
        if (only.empty()) ManyHostsScenario(rig, 1, 64, 106, seconds);
        for (int code : {106, 109}) {
            if (only.empty() || only == std::to_string(code)) ManyHostsScenario(rig, 15, 64, code, seconds);
        }
    }
    if (only.empty() || only == "crowd") {
        fmt::print("crowds of network hosts against Varrow polling every 1 s, {} s per scenario\n", seconds);
        CrowdScenario(100, 0, seconds);
        CrowdScenario(250, 0, seconds);
        CrowdScenario(250, 50, seconds);
    }
    return 0;
}

void Prepare() {
    // The same isolation from the machine as the tests.
    static TempDir root("hostile-load");
    IsolateFromMachine(root.path());
    setenv("ONDALINK_STAGE_DIR", ONDALINK_HOSTILE_STAGE_DIR, 0);
}

// ---- Many hosts at once: password guessing, slots held, slow readers ----
//   HostileLoadBench peers   (or one of: guess, slots, trickle, closers, idle,
//                             readers; the last three below)
// Each scenario starts its own server; the hosts are loopback addresses
// 127.0.0.2 to 127.0.0.250 standing in for hosts of the LAN.

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// One guess: a fresh connection, one wrong proof, its answer (true when one
// came). Reconnecting for each guess is what a guesser gains most from
// when only the connection is paced.
bool GuessOnce(const std::string& source, uint16_t port, const std::atomic<bool>& stop) {
    auto client = DiagClient::ConnectFrom(source, port, 2000);
    if (!client) return false;
    // Reset at the close: thousands of guesses a second must not leave the
    // machine's loopback ports in TIME_WAIT for the other programs on it.
    linger reset{1, 0};
    setsockopt(client->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (!client->Send("<|160|" + std::string(64, '0') + "|>")) return false;
    while (!stop) {
        if (std::optional<std::string> reply = client->Receive(500)) return reply->rfind("<|160|", 0) == 0;
        pollfd p{client->Fd(), POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
    }
    return false;
}

// Guesses answered per second of the run, from threads guessing in a loop.
// Answers after the measured seconds (threads finishing their last guess)
// are not counted.
struct GuessCount {
    explicit GuessCount(int seconds) : perSecond(static_cast<size_t>(seconds)) {}
    std::mutex mutex;
    std::vector<int> perSecond;
    Clock::time_point start = Clock::now();
    void Note() {
        std::lock_guard lock(mutex);
        const auto second = static_cast<size_t>((Clock::now() - start) / std::chrono::seconds(1));
        if (second < perSecond.size()) ++perSecond[second];
    }
};

void RunGuessers(const Rig& rig, const std::vector<std::string>& sources, int seconds, GuessCount& count,
                 const std::function<void()>& meanwhile = {}) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const std::string& source : sources) {
        threads.emplace_back([&, source] {
            while (!stop) {
                if (GuessOnce(source, rig.port, stop)) count.Note();
            }
        });
    }
    std::thread other;
    if (meanwhile) other = std::thread(meanwhile);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    if (other.joinable()) other.join();
}

// The time a right proof from 127.0.0.1 takes: connect, 100, 160.
std::string TimedRightProof(const Rig& rig, const std::string& password) {
    const auto asked = Clock::now();
    auto client = DiagClient::Connect(rig.port, 5000);
    if (!client) return "refused";
    std::optional<std::string> reply = client->ProvePassword(password, 120000);
    return fmt::format("{} after {:.1f} ms", reply.value_or("no answer"), MsSince(asked));
}

void GuessBench() {
    const std::string password = "horse battery staple";
    Rig rig({}, [&](platform::Registry& registry) {
        WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(password), registry);
    });
    fmt::print("== password guesses (load {})\n", LoadAverage());
    fmt::print("right proof from 127.0.0.1, quiet: {}\n", TimedRightProof(rig, password));
    {
        // One host, eight connections at once, each guessing once and
        // connecting again.
        GuessCount one(20);
        RunGuessers(rig, std::vector<std::string>(8, "127.0.0.2"), 20, one);
        int total = 0;
        for (int n : one.perSecond) total += n;
        int first = one.perSecond.empty() ? 0 : one.perSecond[0];
        fmt::print(
            "one host (127.0.0.2, 8 connections), 20 s: {} guesses answered, {} in the first second, "
            "{:.0f} a minute after it\n",
            total, first, (total - first) * 60.0 / 19.0);
    }
    {
        std::vector<std::string> hosts;
        for (int i = 0; i < 200; ++i) hosts.push_back(fmt::format("127.0.0.{}", 30 + i));
        // 40 s: the first guesses of 200 new hosts take 20 s of the
        // checks' slots; the right proofs from this machine come 5 s and
        // 30 s in, each asked on time whatever the other waits.
        constexpr int kSeconds = 40;
        GuessCount many(kSeconds);
        std::vector<std::string> rightProofs(2);
        RunGuessers(rig, hosts, kSeconds, many, [&] {
            std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::seconds(30));
                rightProofs[1] = TimedRightProof(rig, password);
            });
            std::this_thread::sleep_for(std::chrono::seconds(5));
            rightProofs[0] = TimedRightProof(rig, password);
            later.join();
        });
        int total = 0;
        int most = 0;
        for (int n : many.perSecond) {
            total += n;
            most = std::max(most, n);
        }
        fmt::print(
            "200 hosts (127.0.0.30-229), {} s: {} guesses answered, {:.1f} a second, at most {} answers in one "
            "second\n",
            kSeconds, total, static_cast<double>(total) / kSeconds, most);
        fmt::print("right proofs from 127.0.0.1 meanwhile (5 s and 30 s in): {}; {}\n", rightProofs[0], rightProofs[1]);
    }
    fmt::print("load at the end: {}\n", LoadAverage());
}

// Keeps count connections from source open to port, connecting again each
// one closed, until stop; counts the renewals.
void HoldConnections(const std::string& source, uint16_t port, size_t count, const std::atomic<bool>& stop,
                     std::atomic<int64_t>& renewed) {
    std::vector<platform::TcpSocket> held(count);
    for (auto& s : held) s = ConnectFromLoopback(source, port, 2000);
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (auto& s : held) {
            if (!ClosedByPeer(s)) continue;
            linger reset{1, 0};
            setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            s = ConnectFromLoopback(source, port, 2000);
            ++renewed;
        }
    }
}

// An alive check as a remote-shutdown server makes it: the identity reply.
bool AliveCheck(const std::string& source, uint16_t port) {
    platform::TcpSocket socket = ConnectFromLoopback(source, port, 2000);
    if (!socket.Valid() || socket.Send(ScrambleText("<|5|>") + "\r\n", 2000) <= 0) return false;
    platform::TcpLineReader reader(socket, 4096);
    std::string line;
    return reader.ReadLine(line, 3000) == platform::LineStatus::Line && UnscrambleText(line).rfind("<|5|", 0) == 0;
}

// A client connects and asks 101: "answered", "closed" or "refused".
std::string DiagProbe(const std::string& source, uint16_t port, const std::string& password = {}) {
    auto client = DiagClient::ConnectFrom(source, port, 2000);
    if (!client) return "refused";
    if (!password.empty()) {
        std::optional<std::string> proof = client->ProvePassword(password, 20000);
        if (!proof) return "closed before its proof was answered";
        if (*proof != "<|160|1|>") return "proof " + *proof;
    }
    std::optional<std::string> reply = client->Request("<|101|>", 3000);
    return reply ? "answered" : "closed";
}

void HostsBench() {
    const std::string password = "horse battery staple";
    const std::string rsServer = "127.0.0.251";
    VarrowBenchOptions options;
    options.alive = true;
    Rig rig(options, [&](platform::Registry& registry) {
        WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(password), registry);
        // The mains failure would shut the remote-shutdown server's computer
        // down: it is a configured server, whose alive checks come first.
        WriteRegString(kUpsServerKey, "Event6", "6|$LOG|$R_SHUT," + rsServer + ",65001", registry);
    });
    fmt::print("== slots held by a few hosts (load {})\n", LoadAverage());
    // A host of the LAN that proved the password before the crowd came.
    fmt::print("proven host 127.0.0.240 before the crowd: {}\n", DiagProbe("127.0.0.240", rig.port, password));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> diagRenewed{0};
    std::atomic<int64_t> aliveRenewed{0};
    std::vector<std::thread> threads;
    for (int host = 0; host < 17; ++host) {
        threads.emplace_back(
            [&, host] { HoldConnections(fmt::format("127.0.0.{}", 2 + host), rig.port, 64, stop, diagRenewed); });
    }
    for (int host = 0; host < 9; ++host) {
        threads.emplace_back(
            [&, host] { HoldConnections(fmt::format("127.0.0.{}", 50 + host), rig.alivePort, 8, stop, aliveRenewed); });
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the crowd takes hold
    std::map<std::string, int> loopback;
    std::map<std::string, int> proven;
    std::map<std::string, int> stranger;
    int aliveOk = 0;
    int aliveOther = 0;
    const int probes = 10;
    for (int i = 0; i < probes; ++i) {
        ++loopback[DiagProbe("127.0.0.1", rig.port)];
        ++proven[DiagProbe("127.0.0.240", rig.port, password)];
        ++stranger[DiagProbe("127.0.0.241", rig.port)];
        aliveOk += AliveCheck(rsServer, rig.alivePort) ? 1 : 0;
        aliveOther += AliveCheck("127.0.0.242", rig.alivePort) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    auto show = [](const std::map<std::string, int>& m) {
        std::string text;
        for (const auto& [what, n] : m) text += fmt::format("{}{} {}", text.empty() ? "" : ", ", n, what);
        return text;
    };
    fmt::print("17 hosts x 64 idle diagnostic connections, 9 hosts x 8 alive connections, {} probes each:\n", probes);
    fmt::print("  client from 127.0.0.1: {}\n", show(loopback));
    fmt::print("  proven host 127.0.0.240: {}\n", show(proven));
    fmt::print("  unknown host 127.0.0.241: {}\n", show(stranger));
    fmt::print("  alive check of the configured RS server {}: {} of {} answered\n", rsServer, aliveOk, probes);
    fmt::print("  alive check of an unknown host 127.0.0.242: {} of {} answered\n", aliveOther, probes);
    // The server while the crowd is there.
    const size_t serverThreads = ThreadCount(rig.varrow->Pid());
    const size_t serverDescriptors = DescriptorCount(rig.varrow->Pid());
    stop = true;
    for (std::thread& t : threads) t.join();
    fmt::print("crowd renewals: {} diagnostic, {} alive; server {} threads, {} descriptors with the crowd; load {}\n",
               diagRenewed.load(), aliveRenewed.load(), serverThreads, serverDescriptors, LoadAverage());
}

// Asks <|200|> and reads about bytesPerSecond until stop or the server ends
// the connection; the seconds the connection lasted.
double TrickleReader(const std::string& source, uint16_t port, int bytesPerSecond, const std::atomic<bool>& stop) {
    const auto start = Clock::now();
    platform::TcpSocket socket = ConnectFromLoopback(source, port, 2000);
    if (!socket.Valid()) return 0;
    int size = 4096;
    setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socket.Send(ScrambleText("<|200|>") + "\r\n", 2000);
    char chunk[1024];
    const int perTick = std::max(1, bytesPerSecond / 10);
    while (!stop) {
        int got = 0;
        while (got < perTick && !stop) {
            if (!socket.WaitReadable(100)) continue;
            const long n = socket.Receive(chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(perTick - got)));
            if (n <= 0) return MsSince(start) / 1000.0;
            got += static_cast<int>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return MsSince(start) / 1000.0;
}

void TrickleBench() {
    VarrowBenchOptions options;
    options.logLines = 25000;
    Rig rig(options);
    const auto logBytes = std::filesystem::file_size(rig.tree.Path("data/ups_log.txt"));
    fmt::print("== transfers held by slow readers, log of {} bytes (load {})\n", logBytes, LoadAverage());
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> held;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            // Each slot freed is taken again, as a patient attacker would.
            while (!stop) {
                const double seconds = TrickleReader(fmt::format("127.0.0.{}", 60 + i / 2), rig.port, 10000, stop);
                std::lock_guard lock(mutex);
                if (!stop) held.push_back(seconds);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    {
        const auto asked = Clock::now();
        auto client = DiagClient::Connect(rig.port);
        std::vector<std::string> lines = client ? client->Transfer(200, 60000) : std::vector<std::string>{};
        fmt::print("log transfer from 127.0.0.1 with four slow readers holding slots: {} lines in {:.0f} ms\n",
                   lines.size(), MsSince(asked));
    }
    int empty = 0;
    int complete = 0;
    int other = 0;
    const auto end = Clock::now() + std::chrono::seconds(45);
    while (Clock::now() < end) {
        auto client = DiagClient::ConnectFrom("127.0.0.70", rig.port);
        std::vector<std::string> lines = client ? client->Transfer(200, 60000) : std::vector<std::string>{};
        if (lines.size() == 1 && lines[0] == "<|200|0|>") {
            ++empty;
        } else if (lines.size() > 2 && lines.back() == "<|200|@|>") {
            ++complete;
        } else {
            ++other;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    std::sort(held.begin(), held.end());
    fmt::print("downloads from 127.0.0.70 over 45 s: {} complete, {} empty (\"0\"), {} cut short\n", complete, empty,
               other);
    fmt::print("slow readers ended by the server: {}{}; load {}\n", held.size(),
               held.empty() ? std::string() : fmt::format(", after {:.1f} to {:.1f} s", held.front(), held.back()),
               LoadAverage());
}

// ---- Network hosts against the crowd limits (the server runs with the
// preload of tests/support/NetworkHosts.h, so 127.0.0.2 and up are hosts of
// the network to it and 127.0.0.1 alone is this machine) ----
//   HostileLoadBench closers   proofs on connections the guessers close
//   HostileLoadBench idle      idle lines and a crowd of idle connections
//   HostileLoadBench readers   steady readers of the log and the slots

// Connections of the server on port in CLOSE-WAIT (the peer closed, the
// server has not), from /proc/net/tcp.
int CloseWaitCount(uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        if (colon == std::string::npos || state != "08") continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) ++count;
    }
    return count;
}

// A right proof on a fresh connection from source: its answer and the time
// from the connect.
std::string TimedProofFrom(const std::string& source, uint16_t port, const std::string& password, int timeoutMs) {
    const auto asked = Clock::now();
    auto client = DiagClient::ConnectFrom(source, port, 2000);
    if (!client) return "refused";
    std::optional<std::string> reply = client->ProvePassword(password, timeoutMs);
    return fmt::format("{} after {:.0f} ms", reply.value_or("no answer"), MsSince(asked));
}

void ClosersBench() {
    const std::string password = "horse battery staple";
    VarrowBenchOptions options;
    options.networkHosts = true;
    Rig rig(options, [&](platform::Registry& registry) {
        WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(password), registry);
    });
    fmt::print("== wrong proofs on connections closed at once, 20 network hosts, 10 s (load {})\n", LoadAverage());
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::vector<std::thread> threads;
    for (int host = 0; host < 20; ++host) {
        threads.emplace_back([&, host] {
            const std::string source = fmt::format("127.0.0.{}", 2 + host);
            const std::string wrong = ScrambleText("<|160|" + std::string(64, '0') + "|>") + "\r\n";
            while (!stop) {
                platform::TcpSocket socket = ConnectFromLoopback(source, rig.port, 2000);
                if (socket.Valid() && socket.Send(wrong, 1000) > 0) ++sent;
                // Closed here (FIN, no reset), keeping nothing.
            }
        });
    }
    std::string localAfterWrong;
    std::thread local([&] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        auto client = DiagClient::Connect(rig.port, 2000);
        if (!client) {
            localAfterWrong = "refused";
            return;
        }
        std::optional<std::string> wrong = client->ProvePassword("mistyped", 60000);
        const auto asked = Clock::now();
        std::optional<std::string> right = client->ProvePassword(password, 60000);
        localAfterWrong = fmt::format("wrong {}, then right {} after {:.0f} ms", wrong.value_or("no answer"),
                                      right.value_or("no answer"), MsSince(asked));
    });
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop = true;
    for (std::thread& t : threads) t.join();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int closeWait2 = CloseWaitCount(rig.port);
    const std::string fresh = DiagProbe("127.0.0.100", rig.port);
    const std::string freshProof = TimedProofFrom("127.0.0.101", rig.port, password, 60000);
    local.join();
    fmt::print("wrong proofs sent: {}\n", sent.load());
    fmt::print("2 s after the flood: {} server connections in CLOSE-WAIT; fresh host 127.0.0.100: 101 {}\n", closeWait2,
               fresh);
    fmt::print("fresh host 127.0.0.101, right proof: {}\n", freshProof);
    fmt::print("127.0.0.1 during the flood: {}\n", localAfterWrong);
    std::this_thread::sleep_for(std::chrono::seconds(28) - std::chrono::seconds(2));
    fmt::print("30 s after the flood: {} in CLOSE-WAIT; load {}\n", CloseWaitCount(rig.port), LoadAverage());
}

// Sends line (scrambled; empty: a bare line end) on socket every periodMs
// until stop or the server closes it; the seconds it stayed open, or -1
// when it was open at the stop.
double KeepSending(platform::TcpSocket socket, const std::string& line, int periodMs, const std::atomic<bool>& stop) {
    const auto start = Clock::now();
    auto next = start;
    char drain[4096];
    while (!stop) {
        if (Clock::now() >= next) {
            socket.Send((line.empty() ? std::string() : ScrambleText(line)) + "\r\n", 1000);
            next += std::chrono::milliseconds(periodMs);
        }
        if (socket.WaitReadable(200) && socket.Receive(drain, sizeof drain) <= 0) return MsSince(start) / 1000.0;
    }
    return -1;
}

void IdleBench() {
    const std::string password = "horse battery staple";
    fmt::print("== idle connections of network hosts (load {})\n", LoadAverage());
    // The lines: 250 s against the real idle time-out.
    std::map<std::string, double> stayed;
    std::mutex stayedMutex;
    std::thread lines([&] {
        VarrowBenchOptions options;
        options.networkHosts = true;
        Rig rig(options, [&](platform::Registry& registry) {
            WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText(password), registry);
        });
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        auto run = [&](const std::string& name, platform::TcpSocket socket, const std::string& line, int periodMs) {
            senders.emplace_back(
                [&, name, line, periodMs, s = std::make_shared<platform::TcpSocket>(std::move(socket))] {
                    const double seconds = KeepSending(std::move(*s), line, periodMs, stop);
                    std::lock_guard lock(stayedMutex);
                    stayed[name] = seconds;
                });
        };
        run("empty line every 100 s (127.0.0.20)", ConnectFromLoopback("127.0.0.20", rig.port), "", 100000);
        run("invalid request every 100 s (127.0.0.21)", ConnectFromLoopback("127.0.0.21", rig.port), "<|101|1|>",
            100000);
        run("<|109|> every 100 s (127.0.0.22)", ConnectFromLoopback("127.0.0.22", rig.port), "<|109|>", 100000);
        run("silent from 127.0.0.1", ConnectFromLoopback("127.0.0.1", rig.port), "", 1000000);
        auto proven = DiagClient::ConnectFrom("127.0.0.23", rig.port);
        const bool proved = proven && proven->ProvePassword(password, 10000) == "<|160|1|>";
        std::this_thread::sleep_for(std::chrono::seconds(250));
        stop = true;
        for (std::thread& t : senders) t.join();
        std::lock_guard lock(stayedMutex);
        stayed[proved ? "proven, silent (127.0.0.23)" : "proof failed (127.0.0.23)"] =
            proven && !proven->WaitClosed(0) ? -1 : 0;
    });
    {
        // 17 x 64 idle connections held (each one closed is opened again).
        VarrowBenchOptions options;
        options.networkHosts = true;
        Rig rig(options);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> renewed{0};
        std::vector<std::thread> threads;
        for (int host = 0; host < 17; ++host) {
            threads.emplace_back(
                [&, host] { HoldConnections(fmt::format("127.0.0.{}", 2 + host), rig.port, 64, stop, renewed); });
        }
        std::this_thread::sleep_for(std::chrono::seconds(8));
        std::map<std::string, int> stranger;
        for (int i = 0; i < 3; ++i) {
            ++stranger[DiagProbe("127.0.0.241", rig.port)];
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        const int open = static_cast<int>(DescriptorCount(rig.varrow->Pid()));
        stop = true;
        for (std::thread& t : threads) t.join();
        std::string text;
        for (const auto& [what, n] : stranger) text += fmt::format("{}{} {}", text.empty() ? "" : ", ", n, what);
        fmt::print("17 network hosts x 64 idle connections: unproven host 127.0.0.241, 3 probes: {}\n", text);
        fmt::print("  crowd connections renewed {}; server descriptors {}; load {}\n", renewed.load(), open,
                   LoadAverage());
    }
    lines.join();
    fmt::print("one line every 100 s, 250 s (idle time-out 120 s):\n");
    for (const auto& [name, seconds] : stayed) {
        fmt::print("  {}: {}\n", name,
                   seconds < 0 ? std::string("open") : fmt::format("closed after {:.0f} s", seconds));
    }
    fmt::print("load {}\n", LoadAverage());
}

struct PacedResult {
    int64_t lines = 0;  // reply lines read, the count's line included
    int64_t bytes = 0;
    bool complete = false;
    bool refused = false;  // answered "0"
    double firstLineMs = 0;
    double seconds = 0;
};

// Asks the log from source and reads it at about bytesPerSecond (a little
// every 100 ms) until its end, the server's close or stop.
PacedResult PacedTransfer(const std::string& source, uint16_t port, int bytesPerSecond, const std::atomic<bool>& stop) {
    PacedResult result;
    const auto start = Clock::now();
    // Segments of a network's size and a receive buffer of 128 KiB: the
    // reader's pace, not the window, sets the rate. (On loopback the
    // system may still prune an overflowing receive queue and stall the
    // stream for retransmission time-outs: the run reports how often.)
    platform::TcpSocket socket = ConnectAsNetworkClient(source, port, 128 * 1024, 2000);
    if (!socket.Valid()) return result;
    socket.Send(ScrambleText("<|200|>") + "\r\n", 2000);
    std::string pending;
    char chunk[8192];
    const int perTick = std::max(1, bytesPerSecond / 10);
    auto tick = Clock::now();
    while (!stop && !result.complete && !result.refused) {
        int got = 0;
        bool closed = false;
        while (got < perTick && !stop && !result.complete && !result.refused) {
            if (!socket.WaitReadable(100)) continue;
            const long n = socket.Receive(chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(perTick - got)));
            if (n <= 0) {
                closed = true;
                break;
            }
            got += static_cast<int>(n);
            result.bytes += n;
            pending.append(chunk, static_cast<size_t>(n));
            for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
                const std::string line = UnscrambleText(pending.substr(0, end));
                pending.erase(0, end + 2);
                if (result.lines++ == 0) {
                    result.firstLineMs = MsSince(start);
                    result.refused = line == "<|200|0|>";
                }
                if (line == "<|200|@|>") result.complete = true;
            }
        }
        if (closed) break;
        tick += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(tick);
    }
    result.seconds = MsSince(start) / 1000.0;
    return result;
}

// The system's counts of receive queues pruned and of retransmission
// time-outs, from /proc/net/netstat.
std::pair<int64_t, int64_t> PrunedAndTimeouts() {
    std::ifstream in("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream n(names);
        std::istringstream v(values);
        std::string name;
        std::string value;
        int64_t pruned = 0;
        int64_t timeouts = 0;
        while (n >> name && v >> value) {
            if (name == "RcvPruned") pruned = std::stoll(value);
            if (name == "TCPTimeouts") timeouts = std::stoll(value);
        }
        return {pruned, timeouts};
    }
    return {0, 0};
}

void ReadersBench() {
    VarrowBenchOptions options;
    options.logLines = 25000;
    options.networkHosts = true;
    Rig rig(options);
    const auto logBytes = std::filesystem::file_size(rig.tree.Path("data/ups_log.txt"));
    fmt::print("== steady readers of the log ({} bytes) from network hosts (load {})\n", logBytes, LoadAverage());
    std::atomic<bool> stop{false};
    {
        const auto [prunedBefore, timeoutsBefore] = PrunedAndTimeouts();
        const PacedResult alone = PacedTransfer("127.0.0.60", rig.port, 48 * 1024, stop);
        const auto [prunedAfter, timeoutsAfter] = PrunedAndTimeouts();
        fmt::print("one reader at 48 KiB/s alone (127.0.0.60): {} after {:.1f} s, {} lines, {:.1f} KiB/s\n",
                   alone.complete  ? "complete"
                   : alone.refused ? "refused"
                                   : "cut short",
                   alone.seconds, alone.lines,
                   static_cast<double>(alone.bytes) / 1024.0 / std::max(alone.seconds, 0.001));
        fmt::print("  meanwhile on the machine: {} receive queues pruned, {} retransmission time-outs\n",
                   prunedAfter - prunedBefore, timeoutsAfter - timeoutsBefore);
    }
    std::mutex mutex;
    int readerCuts = 0;
    int readerCompletes = 0;
    int readerRefused = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            // Each transfer over, the reader asks again at once.
            while (!stop) {
                const PacedResult r = PacedTransfer(fmt::format("127.0.0.{}", 61 + i / 2), rig.port, 72 * 1024, stop);
                std::lock_guard lock(mutex);
                if (stop) break;
                if (r.complete) {
                    ++readerCompletes;
                } else if (r.refused) {
                    ++readerRefused;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                } else {
                    ++readerCuts;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // A third host asks every second until its transfer starts (its count
    // comes), then reads it whole at network speed; five times.
    std::vector<std::string> starts;
    for (int round = 0; round < 5; ++round) {
        const auto asked = Clock::now();
        int refused = 0;
        std::string outcome = "none within 60 s";
        while (MsSince(asked) < 60000) {
            auto client = DiagClient::ConnectFrom("127.0.0.70", rig.port, 2000);
            std::vector<std::string> lines = client ? client->Transfer(200, 60000) : std::vector<std::string>{};
            if (lines.size() > 2 && lines.back() == "<|200|@|>") {
                outcome = fmt::format("{:.1f} s ({} \"0\" before)", MsSince(asked) / 1000.0, refused);
                break;
            }
            ++refused;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        starts.push_back(outcome);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    fmt::print("four readers at 72 KiB/s (127.0.0.61 and .62, two each, asking again): a third host 127.0.0.70\n");
    std::string text;
    for (const std::string& s : starts) text += (text.empty() ? "" : "; ") + s;
    fmt::print("  got its whole log after: {}\n", text);
    fmt::print("  the readers' transfers: {} complete, {} cut, {} answered \"0\"; load {}\n", readerCompletes,
               readerCuts, readerRefused, LoadAverage());
}

bool RunPeerScenarios(const std::string& which) {
    if (which != "peers" && which != "guess" && which != "slots" && which != "trickle" && which != "closers" &&
        which != "idle" && which != "readers") {
        return false;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (which == "peers" || which == "guess") GuessBench();
    if (which == "peers" || which == "slots") HostsBench();
    if (which == "peers" || which == "trickle") TrickleBench();
    if (which == "peers" || which == "closers") ClosersBench();
    if (which == "peers" || which == "idle") IdleBench();
    if (which == "peers" || which == "readers") ReadersBench();
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    if (argc > 1 && std::string(argv[1]) == "hosts") {
        return ManyHostsMain(argc > 2 ? std::max(5, std::atoi(argv[2])) : 20, argc > 3 ? argv[3] : "");
    }
    if (argc > 1 && RunPeerScenarios(argv[1])) return 0;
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
