// Measures bin/Varrow in service mode against ups-sim on a pty, in a staged
// tree of the build, with figures rather than pass/fail:
//   VarrowSoak cpu <seconds>     CPU time and resident memory of a 1 s poll,
//                                extrapolated to an hour, and the resident
//                                pages of each mapped file
//   VarrowSoak cpu-tcp <seconds> the same through the device-server link
//   VarrowSoak latency <count>   mains failure on the simulator's line to the
//                                event-6 log line, as a distribution
//   VarrowSoak linkloss <count>  link lost and restored <count> times: open
//                                descriptors, threads and memory before and after
//   VarrowSoak linkloss-tcp <n>  the same through the device-server link
//                                (127.0.0.1:2101), the simulator killed and
//                                started again each time
// Shutdowns are dry runs; nothing leaves the machine.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/RegUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MachineIsolation.h"
#include "tests/support/SimProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace ondalink;
using namespace ondalink::test;

namespace {

// The steady clock is not moved by changes to the system time. Its values have no meaning as
// dates, so callers only subtract one from another.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One snapshot of a process, filled by Measure. A field whose source has no matching entry stays
// 0.
struct ProcessFigures {
    // Total since the process started, user and system time together. The use over an interval is
    // the difference of two snapshots, as Cpu takes it.
    double cpuSeconds = 0;
    long rssKb = 0;
    long anonKb = 0;  // the process's own memory: heap, stacks, written data
    long fileKb = 0;  // pages of the program and its libraries, shared with the page cache
    // Peak resident memory since the process started, so it includes the start-up and not just the
    // measured interval.
    long hwmKb = 0;
    long threads = 0;
    long fds = 0;
};

ProcessFigures Measure(pid_t pid) {
    ProcessFigures f;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold blanks or a ")", so splitting
    // starts after the last one. Skipping ") " makes fields[0] the third field of the stat line,
    // the state. The 14th and 15th fields, utime and stime, are therefore fields[11] and
    // fields[12].
    size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    for (size_t at = close + 2; at < stat.size();) {
        size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (fields.size() > 13) {
        // The kernel gives both times in clock ticks. At 100 ticks per second, 150 + 50 ticks make
        // 2.0 s.
        double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        f.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;  // utime + stime
    }
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    auto value = [&](const char* key) {
        // strtol skips the blanks after the key and stops before " kB". A key that is absent gives
        // 0.
        size_t at = status.find(key);
        return at == std::string::npos ? 0L : std::strtol(status.c_str() + at + std::strlen(key), nullptr, 10);
    };
    f.rssKb = value("VmRSS:");
    f.anonKb = value("RssAnon:");
    f.fileKb = value("RssFile:");
    f.hwmKb = value("VmHWM:");
    f.threads = value("Threads:");
    std::error_code ec;
    // The descriptor opened for this listing belongs to the measuring program, so it does not add
    // to the count. If the directory cannot be opened, the loop does not run and fds stays 0.
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); ++it) {
        ++f.fds;
    }
    return f;
}

class Rig {
public:
    // deviceServer: the UPS behind a serial device server on 127.0.0.1:2101
    // (the fixed port of that link) instead of a serial port.
    explicit Rig(bool deviceServer = false) {
        // The tree's shutdown script is replaced by one that does nothing. Removing it first makes
        // WriteFile create a new file, so if the entry is a link, its target is not written to.
        std::filesystem::remove(tree.Path("script/system/lcldown.sh"));
        WriteFile(tree.Path("script/system/lcldown.sh"), "#!/bin/sh\n");
        // All settings have to be in the tree's registry before the server is started at the end
        // of the constructor.
        auto set = [&](const char* name, int v) { WriteRegInteger(kUpsServerKey, name, v, tree.Registry()); };
        set("SrvPollingUps", 1);
        set("SrvListenPort", 0);
        set("EventCounter", 22);
        // Each event gets just the log action, for example Event6 = "6|$LOG". The modes see what
        // the server does only through these log lines.
        for (int n = 0; n < 22; ++n) {
            WriteRegString(kUpsServerKey, "Event" + std::to_string(n), std::to_string(n) + "|$LOG", tree.Registry());
        }
        WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", tree.Registry());
        // The simulator comes before the device setting, because the path of its pty is known only
        // once it exists.
        StartSim(deviceServer);
        if (deviceServer) {
            set("UpsLinkType", 2);
            // No port is written here, so the simulator has to listen on the one StartSim passes
            // for this link.
            WriteRegString(kUpsServerKey, "UpsNetCardAddress", "127.0.0.1", tree.Registry());
        } else {
            WriteRegString(kUpsServerKey, "UpsDevice", sim->PtyPath(), tree.Registry());
        }
        std::vector<std::string> env = EnvironmentWith(tree.Environment(), {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        varrow = std::make_unique<ChildProgram>(std::vector<std::string>{tree.Path("bin/Varrow"), "/SRV"}, env);
        // The constructor returns only with an identified UPS, so the modes start from a working
        // link. After 20 s without the log line it prints the log and the server's error output
        // and ends the program.
        if (!WaitLog("UPS identified", 20000)) {
            fmt::print(stderr, "Varrow did not identify the UPS:\n{}\n{}", Log(), varrow->Stderr());
            std::exit(1);
        }
    }
    // The server is stopped here, in the destructor's body, while the simulator and the tree still
    // exist. Members are destroyed only after the body, so the server does not lose its UPS or its
    // files while shutting down.
    ~Rig() {
        varrow->Signal(SIGTERM);
        varrow->Wait(15000);
    }
    // make_unique builds the new simulator before the assignment destroys an old one. Over TCP
    // both would want the same fixed port, so the caller resets sim first, as LinkLoss does.
    void StartSim(bool deviceServer) {
        SimProcessOptions options;
        options.protocol = "megatec1";
        if (deviceServer) {
            options.transport = "tcp";
            options.port = 2101;
        }
        sim = std::make_unique<SimProcess>(options);
    }
    std::string Log() const { return ReadFile(tree.Path("data/ups_log.txt")); }
    // Reads the whole log anew on each call and counts every occurrence since the log began. A
    // caller waiting for a new line therefore needs the earlier count, or a cycle number that
    // equals it.
    size_t Count(const std::string& text) const {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool WaitCount(const std::string& text, size_t count, int timeoutMs, int stepMs = 20) const {
        // At least, not exactly: further lines may arrive between two looks at the log. stepMs
        // limits how finely the moment of arrival can be told.
        return WaitUntil([&] { return Count(text) >= count; }, timeoutMs, stepMs);
    }
    bool WaitLog(const std::string& text, int timeoutMs) const { return WaitCount(text, 1, timeoutMs); }

    StagedTree tree;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProgram> varrow;
};

// Has to run before the first Rig is built. The directory is static so that it outlasts every Rig
// and goes only when the program ends.
void Prepare() {
    // The same isolation from the machine as the tests.
    static TempDir root("varrow-soak");
    IsolateFromMachine(root.path());
    // The last argument 0 keeps a stage directory already set in the environment, so a caller can
    // choose another build.
    setenv("ONDALINK_STAGE_DIR", ONDALINK_SOAK_STAGE_DIR, 0);
}

// Resident kB of each mapped file, the anonymous mappings together, largest first.
std::vector<std::pair<std::string, long>> ResidentByFile(pid_t pid) {
    // smaps lists one header per mapping followed by its attribute lines. The loop remembers the
    // name from the latest header and books each Rss line to it.
    std::string smaps = ReadFile("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::pair<std::string, long>> sums;
    std::string current;
    for (size_t at = 0; at < smaps.size();) {
        size_t end = smaps.find('\n', at);
        if (end == std::string::npos) end = smaps.size();
        std::string line = smaps.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Rss:", 0) == 0) {
            long kb = std::strtol(line.c_str() + 4, nullptr, 10);
            // A file usually has several mappings (code, constants, data), which are added up: 120
            // kB and 8 kB give one entry of 128 kB. The key is the bare file name, so files of the
            // same name in different directories share an entry.
            auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == current; });
            if (it == sums.end()) {
                sums.emplace_back(current, kb);
            } else {
                it->second += kb;
            }
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        if (line.empty() || line.find('-') == std::string::npos || line.find(':') < line.find(' ')) continue;
        // Only headers get this far, as an attribute line has its colon before its first blank.
        // Each of the five rounds steps over one field and the blanks after it, which leaves
        // fieldStart at the path. A mapping without a path runs out of text and ends at npos.
        size_t fieldStart = 0;
        for (int field = 0; field < 5 && fieldStart != std::string::npos; ++field) {
            fieldStart = line.find(' ', fieldStart);
            if (fieldStart != std::string::npos) fieldStart = line.find_first_not_of(' ', fieldStart);
        }
        current = fieldStart == std::string::npos ? std::string("[anonymous]")
                                                  : std::filesystem::path(line.substr(fieldStart)).filename().string();
        if (current.empty()) current = "[anonymous]";
    }
    std::sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sums;
}

int Cpu(int seconds, bool deviceServer) {
    Rig rig(deviceServer);
    // Five seconds of settling keep the work of starting up out of the CPU difference.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ProcessFigures start = Measure(rig.varrow->Pid());
    int64_t t0 = NowMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ProcessFigures end = Measure(rig.varrow->Pid());
    // The time really elapsed is used, since a sleep can last longer than asked.
    double elapsed = static_cast<double>(NowMs() - t0) / 1000.0;
    double cpu = end.cpuSeconds - start.cpuSeconds;
    std::string received = rig.sim->ReceivedBytes();
    // Each command to the UPS ends in a carriage return, so counting those counts the commands.
    size_t polls = static_cast<size_t>(std::count(received.begin(), received.end(), '\r'));
    // The hourly figure is plain scaling: 0.05 s of CPU in 60 s gives 0.05 / 60 x 3600 = 3.00 s
    // per hour.
    fmt::print("cpu: {:.2f} s in {:.0f} s of 1 s polling ({} commands received) = {:.2f} CPU s/hour\n", cpu, elapsed,
               polls, cpu / elapsed * 3600.0);
    fmt::print("memory: VmRSS {} kB (anonymous {} kB, file pages {} kB), VmHWM {} kB, threads {}, fds {}\n", end.rssKb,
               end.anonKb, end.fileKb, end.hwmKb, end.threads, end.fds);
    for (const auto& [name, kb] : ResidentByFile(rig.varrow->Pid())) {
        if (kb > 0) fmt::print("  {:>6} kB  {}\n", kb, name);
    }
    return 0;
}

int Latency(int count) {
    Rig rig;
    // The fixed seed gives the same sequence of pauses in each run, so runs can be compared.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 1000);
    std::vector<int64_t> samples;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 + pause(random)));  // any phase of the poll
        // Counted before the mains go off, so that only a line written afterwards can end the
        // wait.
        size_t before = rig.Count("Mains failure");
        // The clock starts before the command to the simulator, so a sample includes the time that
        // command takes.
        int64_t t0 = NowMs();
        rig.sim->Ok("mains off");
        // Looks every 2 ms instead of the usual 20, because the step adds to the measured latency.
        if (!rig.WaitCount("Mains failure", before + 1, 5000, 2)) {
            fmt::print(stderr, "no event 6 after {} ms\n", NowMs() - t0);
            return 1;
        }
        samples.push_back(NowMs() - t0);
        // The return of the mains is awaited too, so that the next failure is a new change for the
        // server and not part of this one.
        size_t restored = rig.Count("Mains restored");
        rig.sim->Ok("mains on");
        rig.WaitCount("Mains restored", restored + 1, 5000);
    }
    std::sort(samples.begin(), samples.end());
    std::string sorted;
    for (int64_t ms : samples) sorted += fmt::format("{} ", ms);
    fmt::print("mains failure -> event 6 line (ms, sorted): {}\n", sorted);
    // Needs the samples sorted. With 10 samples p50 reads index 5 and p90 index 9, the largest;
    // the min keeps an index at the end of the range inside it.
    auto pct = [&](double p) { return samples[std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()))]; };
    fmt::print(
        "latency mains failure -> event-6 log line, {} samples, poll 1000 ms: min {} ms, p50 {} ms, "
        "p90 {} ms, max {} ms (goal: at most 1200 ms)\n",
        samples.size(), samples.front(), pct(0.5), pct(0.9), samples.back());
    // The goal is judged by the slowest sample, not by a percentile. Exit code 2 means too slow, 1
    // that an event never came.
    return samples.back() <= 1200 ? 0 : 2;
}

int LinkLoss(int count, bool deviceServer) {
    Rig rig(deviceServer);
    ProcessFigures first = Measure(rig.varrow->Pid());
    ProcessFigures afterFirst;
    for (int i = 1; i <= count; ++i) {
        // A silent UPS on the serial line; a device server that goes away
        // and comes back on the TCP link.
        if (deviceServer) {
            rig.sim.reset();
        } else {
            rig.sim->Ok("silence on");
        }
        // Counts run from the start of the log, so cycle i waits for the i-th loss line and,
        // below, for the i-th return line.
        if (!rig.WaitCount("Communication with the UPS lost", static_cast<size_t>(i), 60000)) {
            fmt::print(stderr, "cycle {}: the loss was not reported\n", i);
            return 1;
        }
        if (deviceServer) {
            rig.StartSim(true);
        } else {
            rig.sim->Ok("silence off");
        }
        if (!rig.WaitCount("Communication with the UPS restored", static_cast<size_t>(i), 60000)) {
            fmt::print(stderr, "cycle {}: the return was not reported\n", i);
            return 1;
        }
        // Taken after the return was logged, so the figures of each cycle describe the same state,
        // with the link up.
        ProcessFigures f = Measure(rig.varrow->Pid());
        if (i == 1) afterFirst = f;
        fmt::print("cycle {}: fds {} threads {} VmRSS {} kB (anonymous {} kB, file pages {} kB)\n", i, f.fds, f.threads,
                   f.rssKb, f.anonKb, f.fileKb);
        // Shows the progress of a long run at once even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    ProcessFigures last = Measure(rig.varrow->Pid());
    fmt::print(
        "link loss x{}: fds {} -> {} -> {}, threads {} -> {} -> {}, VmRSS {} -> {} -> {} kB, "
        "anonymous {} -> {} -> {} kB, file pages {} -> {} -> {} kB (start, after the first cycle, at the end)\n",
        count, first.fds, afterFirst.fds, last.fds, first.threads, afterFirst.threads, last.threads, first.rssKb,
        afterFirst.rssKb, last.rssKb, first.anonKb, afterFirst.anonKb, last.anonKb, first.fileKb, afterFirst.fileKb,
        last.fileKb);
    // The end is compared with the state after the first cycle, so what the first loss sets up
    // once does not count as a leak. Memory is printed but not judged.
    return last.fds == afterFirst.fds && last.threads == afterFirst.threads ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr,
                   "usage: VarrowSoak cpu <seconds> | cpu-tcp <seconds> | latency <count> | linkloss <count> | "
                   "linkloss-tcp <count>\n");
        return 2;
    }
    Prepare();
    std::string mode = argv[1];
    int n = std::atoi(argv[2]);
    if (mode == "cpu") return Cpu(n, false);
    if (mode == "cpu-tcp") return Cpu(n, true);
    if (mode == "latency") return Latency(n);
    if (mode == "linkloss") return LinkLoss(n, false);
    if (mode == "linkloss-tcp") return LinkLoss(n, true);
    fmt::print(stderr, "unknown mode {}\n", mode);
    return 2;
}
