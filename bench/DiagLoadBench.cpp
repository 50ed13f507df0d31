// Load generator of the diagnostic service: bin/Varrow in service mode, in a
// staged tree of the build, polls ups-sim on a pty once a second while
// closed-loop clients on loopback ask the immediate requests 100 and 101 in
// turn, one request outstanding per connection. Figures, not pass/fail:
//   DiagLoadBench [seconds per run] [connections...]
// prints, for each connection count (default 1, 16 and 256), the requests
// per second, the p50 and p99 latency and the longest gap between two status
// polls the UPS received (a missed 1 s tick shows as a gap of 2 s or more).
// Shutdowns are dry runs; nothing leaves the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/VarrowBenchRig.h"
#include "common/DeCrypt.h"
#include "common/RegUtils.h"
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

// One closed-loop client on a blocking socket: a request, its reply line, the next.
class LoadClient {
public:
    // from: the loopback address the client connects from; the server
    // serves a limited number of connections per peer address.
    LoadClient(uint16_t port, const std::string& from) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~LoadClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return ok_; }
    // The last reply line, unscrambled.
    std::string LastReply() const { return UnscrambleText(last_.substr(0, last_.find('\r'))); }

    // Sends request (scrambled, CR LF) and reads up to the LF of the reply.
    bool Exchange(const std::string& request) {
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        for (;;) {
            size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                last_.assign(buffer_, 0, lf);
                buffer_.erase(0, lf + 1);
                return true;
            }
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string buffer_;
    std::string last_;
};

struct RunFigures {
    double perSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    int64_t errors = 0;
    int64_t longestPollGapMs = 0;
    double cpuUsPerRequest = 0;  // the server's CPU time (user and system) per request
};

// CPU seconds (user and system) a process has used.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    for (at += 2; at < stat.size();) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// port: the server measured; rig: for the poll gaps (Varrow only).
RunFigures Run(Rig& rig, uint16_t port, pid_t server, bool varrow, int connections, int seconds) {
    const std::string requests[2] = {ScrambleText("<|100|>") + "\r\n", ScrambleText("<|101|>") + "\r\n"};
    std::vector<std::unique_ptr<LoadClient>> clients;
    for (int i = 0; i < connections; ++i) {
        // Thirty-two connections per simulated host.
        clients.push_back(std::make_unique<LoadClient>(port, fmt::format("127.0.1.{}", i / 32 + 1)));
        if (!clients.back()->Ok()) {
            fmt::print(stderr, "connection {} failed\n", i);
            std::exit(1);
        }
    }
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> errors{0};
    std::vector<std::vector<uint32_t>> latencies(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            std::vector<uint32_t>& mine = latencies[static_cast<size_t>(i)];
            mine.reserve(1 << 20);
            LoadClient& client = *clients[static_cast<size_t>(i)];
            for (unsigned n = static_cast<unsigned>(i); !stop.load(std::memory_order_relaxed); ++n) {
                const auto t0 = Clock::now();
                if (!client.Exchange(requests[n & 1])) {
                    ++errors;
                    return;
                }
                if (measuring.load(std::memory_order_relaxed)) {
                    mine.push_back(static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
    const int64_t simFrom = rig.SimNowMs();
    const double cpuFrom = CpuSeconds(server);
    const auto start = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    measuring = false;
    const double cpu = CpuSeconds(server) - cpuFrom;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const int64_t simTo = rig.SimNowMs();
    stop = true;
    for (std::thread& t : threads) t.join();
    // Every connection must still get real replies, not refusals.
    for (const auto& client : clients) {
        std::string reply = client->LastReply();
        if (reply.rfind("<|100|Vela 650|", 0) != 0 && reply.rfind("<|101|", 0) != 0) {  // the reference: 101
            fmt::print(stderr, "unexpected reply: {}\n", reply);
            ++errors;
        }
    }

    std::vector<uint32_t> all;
    for (const auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    RunFigures f;
    f.errors = errors;
    if (all.empty()) return f;
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all[std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())))] / 1000.0;
    };
    f.perSecond = static_cast<double>(all.size()) / elapsed;
    f.cpuUsPerRequest = cpu * 1e6 / static_cast<double>(all.size());
    f.p50Ms = pct(0.50);
    f.p99Ms = pct(0.99);
    f.maxMs = all.back() / 1000.0;
    f.longestPollGapMs = varrow ? rig.PollGap(simFrom, simTo).first : 0;
    return f;
}

void Prepare() {
    // The same isolation from the machine as the tests.
    static TempDir root("diag-load");
    IsolateFromMachine(root.path());
    setenv("ONDALINK_STAGE_DIR", ONDALINK_LOAD_STAGE_DIR, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {1, 16, 256};
    Rig rig;
    // The yardstick, under the same load in the same run.
    const uint16_t referencePort = FreeLoopbackPort();
    ChildProgram reference({ONDALINK_REFERENCE_SERVER, std::to_string(referencePort)},
                           std::vector<std::string>{"PATH=/usr/bin:/bin"});
    WaitUntil([&] { return DiagClient::Connect(referencePort, 500) != nullptr; }, 10000, 50);
    fmt::print(
        "immediate requests 100 and 101, closed loop on loopback, {} s per run, server polling every 1 s;\n"
        "the reference, a trivial server that answers every line with a fixed line, is loaded alike at the same time\n",
        seconds);
    fmt::print("{:>11} {:>10} {:>12} {:>9} {:>9} {:>9} {:>9} {:>7} {:>14}\n", "connections", "server", "requests/s",
               "CPU us/req", "p50 ms", "p99 ms", "max ms", "errors", "max poll gap");
    for (int connections : counts) {
        // Both at once, so that the load of the machine weighs on both alike.
        RunFigures r;
        std::thread yardstick([&] { r = Run(rig, referencePort, reference.Pid(), false, connections, seconds); });
        RunFigures f = Run(rig, rig.port, rig.varrow->Pid(), true, connections, seconds);
        yardstick.join();
        fmt::print("{:>11} {:>10} {:>12.0f} {:>9.1f} {:>9.3f} {:>9.3f} {:>9.3f} {:>7} {:>11} ms\n", connections,
                   "Varrow", f.perSecond, f.cpuUsPerRequest, f.p50Ms, f.p99Ms, f.maxMs, f.errors, f.longestPollGapMs);
        std::fflush(stdout);
        fmt::print("{:>11} {:>10} {:>12.0f} {:>9.1f} {:>9.3f} {:>9.3f} {:>9.3f} {:>7}    p99 ratio {:.2f}\n",
                   connections, "reference", r.perSecond, r.cpuUsPerRequest, r.p50Ms, r.p99Ms, r.maxMs, r.errors,
                   r.p99Ms > 0 ? f.p99Ms / r.p99Ms : 0.0);
        std::fflush(stdout);
    }
    reference.Signal(SIGTERM);
    reference.Wait(5000);
    return 0;
}
