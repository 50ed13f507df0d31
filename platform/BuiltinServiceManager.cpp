/*
 * Runs services without a system service manager. A registry record says which program a service
 * has, and a small run file says which process is its current run; the state is worked out from
 * both and from /proc at each query. Start() spawns the program, writes the run file and waits on
 * a datagram socket for the daemon's readiness message. Stop() sends SIGTERM and marks the run as
 * stopping. Both hold a lock file per service, so they exclude each other between processes, while
 * State() reads without the lock.
 */
#include "platform/BuiltinServiceManager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ReplaceFile.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kServiceTypeInteractiveOwnProcess = 0x110;
constexpr uint32_t kStartAutomatic = 2;
constexpr uint32_t kErrorControlNormal = 1;
// Longest single wait for readiness in Start(). Between waits it looks whether the daemon still
// lives, so an early exit is noticed after about this time and not only at the full timeout.
constexpr int kPollMs = 100;

// Reads at most `limit` bytes of a small system or run file.
std::string ReadSmallFile(const fs::path& path, size_t limit = 512) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // Cut to what was really read. A missing or unreadable file gives an empty string, which the
    // parsers below turn into "nothing".
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string CurrentBootId() {
    std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id", 64);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    // Without its line end the id equals the one ParseServiceRun() returns, since a run file field
    // holds neither blanks nor line ends.
    return id;
}

struct ProcStat {
    char state = '?';
    uint64_t startTime = 0;
};

// /proc/<pid>/stat: "pid (comm) state ..." where comm may hold blanks and
// parentheses, so the fields are counted from the last ')'.
std::optional<ProcStat> ReadProcStat(pid_t pid) {
    const std::string text = ReadSmallFile(fmt::format("/proc/{}/stat", pid), 1024);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The text now starts with the blank before the state; the extraction skips it.
    std::istringstream fields(text.substr(close + 1));
    ProcStat stat;
    std::string skip;
    fields >> stat.state;
    // Fields 4..21 lie between the state (3) and the start time (22).
    for (int field = 4; field <= 21 && fields; ++field) fields >> skip;
    fields >> stat.startTime;
    // A line that ends too early, or a start time that is no number, fails the stream and so gives
    // no result.
    if (!fields) return std::nullopt;
    return stat;
}

bool ProcessAlive(const ServiceRun& run) {
    // A start time of 0 means that it could not be read when the daemon was spawned; such a run
    // cannot be told from another process.
    if (run.pid <= 0 || run.startTime == 0) return false;
    const auto stat = ReadProcStat(run.pid);
    // A zombie still has its /proc entry and its pid, but the program has ended.
    if (!stat || stat->state == 'Z' || stat->state == 'X') return false;
    // Pids are used again. The start time counts from boot, so it tells two holders of a pid apart
    // only within one boot; the boot id rules out a run file from before a restart.
    return stat->startTime == run.startTime && run.bootId == CurrentBootId();
}

// Each name ends in a zero byte and one more zero ends the list: "a" and "bc" become a 0 b c 0 0.
std::vector<uint8_t> DependencyList(const std::vector<std::string>& names) {
    std::vector<uint8_t> list;
    for (const auto& name : names) {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

// Serializes the start and stop of one service between processes.
class ServiceLock {
public:
    // Blocks until the lock is free. A signal that interrupts the wait only repeats it; another
    // error drops the descriptor, which ends the loop and makes Held() false.
    explicit ServiceLock(const fs::path& path) : fd_(OpenLockFile(path.string(), 0600, nullptr)) {
        while (fd_ && ::flock(fd_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) fd_.Reset();
        }
    }
    bool Held() const { return fd_.Valid(); }

private:
    UniqueFd fd_;
};

// The socket a starting daemon reports readiness to; only the owner (the
// manager's user, root on a machine) may send to it.
class NotifySocket {
public:
    explicit NotifySocket(fs::path path) : path_(std::move(path)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = path_.string();
        // The path must fit with its terminating zero: with the 108 bytes Linux gives sun_path,
        // 107 characters are the longest. Otherwise the descriptor stays empty and Open() is
        // false.
        if (p.size() >= sizeof(addr.sun_path)) return;
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        ::unlink(p.c_str());
        // Non-blocking, so that WaitReady() can read until the queue is empty; close-on-exec, so
        // that the daemon does not inherit the receiving end.
        fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd_) return;
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            fd_.Reset();
            return;
        }
        // Kept apart from the descriptor: when the chmod below fails the descriptor is dropped,
        // but the destructor must still remove the socket file.
        bound_ = true;
        if (::chmod(p.c_str(), 0600) != 0) fd_.Reset();
    }
    ~NotifySocket() {
        if (bound_) ::unlink(path_.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Open() const { return fd_.Valid(); }
    const fs::path& Path() const { return path_; }

    // Waits up to timeoutMs for messages; true once one carried "READY=1".
    bool WaitReady(int timeoutMs) {
        pollfd pfd{fd_.Get(), POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
            // The queue is empty (or the read failed) and no message said ready; the caller
            // decides whether to wait again.
            if (n < 0) return false;
            std::string_view message(buffer, static_cast<size_t>(n));
            size_t pos = 0;
            while (pos <= message.size()) {
                // Without a further line end, find() gives npos and the end becomes the message
                // size. "STATUS=x\nREADY=1" is compared as characters 0 to 7, then 9 to 15, where
                // it matches.
                size_t end = std::min(message.find('\n', pos), message.size());
                if (message.substr(pos, end - pos) == "READY=1") return true;
                pos = end + 1;
            }
        }
    }

private:
    fs::path path_;
    UniqueFd fd_;
    bool bound_ = false;
};

std::vector<std::string> EnvironmentWith(const std::string& entry) {
    // Includes the "=", so that a variable whose name merely begins the same way is kept.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // An inherited entry of the same name is dropped, leaving the new one as its single value.
        if (std::string_view(*e).substr(0, name.size()) != name) env.emplace_back(*e);
    }
    env.push_back(entry);
    return env;
}

// The registry and the clock are held by reference and must outlive the manager. Nothing about a
// run is kept in the object: another manager, also in another process, sees the same services
// through the registry and the run files.
class BuiltinServiceManager final : public ServiceManager {
public:
    BuiltinServiceManager(Registry& registry, Clock& clock, int64_t startTimeoutMs)
        : registry_(registry), clock_(clock), startTimeoutMs_(startTimeoutMs) {}

    int State(std::string_view name) override {
        const bool record = RecordExists(name);
        if (!record) return kServiceUnknown;
        const auto run = ReadRun(name);
        return BuiltinServiceState(record, run, run && ProcessAlive(*run));
    }

    bool Create(const ServiceConfig& config) override {
        if (!IsUsableServiceName(config.name) || RecordExists(config.name)) return false;
        const std::string key = ServiceRecordKey(config.name);
        try {
            registry_.Write(key, "Type", RegValue::Dword(kServiceTypeInteractiveOwnProcess));
            registry_.Write(key, "Start", RegValue::Dword(kStartAutomatic));
            registry_.Write(key, "ErrorControl", RegValue::Dword(kErrorControlNormal));
            registry_.Write(key, "DisplayName", RegValue::String(config.displayName));
            registry_.Write(key, "ObjectName", RegValue::String("LocalSystem"));
            if (!config.dependencies.empty()) {
                registry_.Write(key, "DependOnService", RegValue::Binary(DependencyList(config.dependencies)));
            }
            // Written last: a record counts as a service once it has its program.
            registry_.Write(key, "ImagePath", RegValue::String(config.programPath));
        } catch (const RegistryError&) {
            // Values written so far stay, but without ImagePath they do not count as a service, so
            // Create() can be tried again under the same name.
            return false;
        }
        return true;
    }

    bool Delete(std::string_view name) override {
        if (!RecordExists(name)) return false;
        try {
            return registry_.DeleteKey(ServiceRecordKey(name));
        } catch (const std::exception&) {
            return false;
        }
    }

    bool Start(std::string_view name) override {
        if (!RecordExists(name) || !PrepareObjectDir(ObjectScope::Machine)) return false;
        ServiceLock lock(FileOf(name, ".lock"));
        // The state is read under the lock: of two callers starting the same service, the second
        // waits and then finds it no longer stopped.
        if (!lock.Held() || State(name) != kServiceStopped) return false;
        const auto image = ReadImagePath(name);
        if (!image || image->empty()) return false;

        // Bound before the spawn, so that the socket exists when the daemon sends its message,
        // however early.
        NotifySocket notify(FileOf(name, ".notify"));
        if (!notify.Open()) return false;
        SpawnOptions options;
        options.environment = EnvironmentWith("NOTIFY_SOCKET=" + notify.Path().string());
        // Daemons log through syslog and their own files; the caller's terminal
        // or pipe must not be held open for as long as the service runs.
        options.discardOutput = true;
        const SpawnResult spawned = SpawnProcess({*image}, options);
        if (!spawned.started) return false;

        ServiceRun run;
        run.pid = spawned.pid;
        // If the stat cannot be read, startTime stays 0 and ProcessAlive() counts the run as dead.
        if (const auto stat = ReadProcStat(spawned.pid)) run.startTime = stat->startTime;
        run.bootId = CurrentBootId();
        // Written before the daemon is ready, so that State() reports start pending meanwhile. If
        // it cannot be written, the daemon is ended, as Stop() would have no pid to signal.
        if (!WriteRun(name, run)) {
            ::kill(run.pid, SIGTERM);
            return false;
        }

        // The monotonic clock keeps the timeout right when the system time is changed.
        const int64_t deadline = clock_.MonotonicMs() + startTimeoutMs_;
        for (;;) {
            const int64_t left = deadline - clock_.MonotonicMs();
            if (left <= 0) break;
            // Waits in slices cut to the time left: a timeout of 250 ms gives at most about 100,
            // 100 and 50 ms when nothing arrives.
            if (notify.WaitReady(static_cast<int>(std::min<int64_t>(left, kPollMs)))) {
                run.ready = true;
                return WriteRun(name, run);
            }
            // Checked after the socket, so a message already waiting there is read before the
            // daemon is judged.
            if (!ProcessAlive(run)) {
                RemoveRun(name);
                return false;
            }
        }
        // Never reported ready: treated as a failed start, as systemd does.
        if (ProcessAlive(run) && ::kill(run.pid, SIGTERM) == 0) {
            // The run file stays, so that State() says stop pending until the process has gone and
            // stopped afterwards.
            run.stopping = true;
            WriteRun(name, run);
        }
        return false;
    }

    bool Stop(std::string_view name) override {
        if (!RecordExists(name) || !PrepareObjectDir(ObjectScope::Machine)) return false;
        // Start() holds this lock while it waits for readiness, so a Stop() during a start blocks
        // until that start has ended. The run is read afterwards and is therefore the current one.
        ServiceLock lock(FileOf(name, ".lock"));
        auto run = ReadRun(name);
        if (!lock.Held() || !run || !ProcessAlive(*run)) return false;
        if (::kill(run->pid, SIGTERM) != 0) return false;
        run->stopping = true;
        // Returns without waiting for the process to end; callers follow that through State(),
        // which turns to stopped once the process is gone, even with the run file still there.
        return WriteRun(name, *run);
    }

private:
    bool RecordExists(std::string_view name) const {
        // The name is checked before it becomes part of a registry key.
        return IsUsableServiceName(name) && ReadImagePath(name).has_value();
    }

    // The program of a service record; nothing when the record is missing or
    // the store cannot be read (the manager never raises).
    std::optional<std::string> ReadImagePath(std::string_view name) const {
        try {
            const auto image = registry_.Read(ServiceRecordKey(name), "ImagePath");
            if (!image || image->kind != RegValue::Kind::String) return std::nullopt;
            return image->text;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    static fs::path FileOf(std::string_view name, const char* suffix) { return ServiceRunFile(name, suffix); }

    std::optional<ServiceRun> ReadRun(std::string_view name) const {
        return ParseServiceRun(ReadSmallFile(FileOf(name, ".pid")));
    }

    bool WriteRun(std::string_view name, const ServiceRun& run) const {
        return ReplaceFile(FileOf(name, ".pid"), FormatServiceRun(run), 0644);
    }

    void RemoveRun(std::string_view name) const {
        // With the error code overload nothing is thrown, and a file that is already gone does no
        // harm.
        std::error_code ec;
        fs::remove(FileOf(name, ".pid"), ec);
    }

    Registry& registry_;
    Clock& clock_;
    int64_t startTimeoutMs_;
};

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole field: for "12x" from_chars stops at the x, so the field is
    // refused.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string ServiceRunFile(std::string_view name, std::string_view suffix) {
    // The lock, run and socket files of a service all get their names here and differ only in the
    // suffix; a name folded to "abc" gives "service-abc.pid" in the runtime folder.
    return (fs::path(RuntimeDir()) / ("service-" + FoldServiceName(name) + std::string(suffix))).string();
}

std::string ServiceRecordKey(std::string_view name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(name);
}

std::string FormatServiceRun(const ServiceRun& run) {
    // The order is the one ParseServiceRun() expects: pid, start time, boot id, ready, stopping. A
    // ready run ends in "1 0"; change both functions together.
    return fmt::format("{} {} {} {} {}\n", run.pid, run.startTime, run.bootId, run.ready ? 1 : 0, run.stopping ? 1 : 0);
}

std::optional<ServiceRun> ParseServiceRun(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
        const size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') ++pos;
        // The line end after the last field leaves an empty piece, which is not counted.
        if (pos > start) fields.push_back(text.substr(start, pos - start));
    }
    // An empty text, as from a missing run file, has no fields and ends here as "no run".
    if (fields.size() != 5) return std::nullopt;
    ServiceRun run;
    int ready = 0;
    int stopping = 0;
    if (!ParseNumber(fields[0], run.pid) || run.pid <= 0 || !ParseNumber(fields[1], run.startTime) ||
        !ParseNumber(fields[3], ready) || !ParseNumber(fields[4], stopping) || ready < 0 || ready > 1 || stopping < 0 ||
        stopping > 1) {
        return std::nullopt;
    }
    run.bootId = std::string(fields[2]);
    run.ready = ready == 1;
    run.stopping = stopping == 1;
    return run;
}

int BuiltinServiceState(bool recordExists, const std::optional<ServiceRun>& run, bool processAlive) {
    if (!recordExists) return kServiceUnknown;
    // A run file left by a process that has ended counts as stopped, so it needs no clearing
    // before the next start.
    if (!run || !processAlive) return kServiceStopped;
    // Tested before readiness: a daemon that was ready and then told to stop has both flags set
    // and must show as stop pending, not running.
    if (run->stopping) return kServiceStopPending;
    if (!run->ready) return kServiceStartPending;
    return kServiceRunning;
}

std::unique_ptr<ServiceManager> MakeBuiltinServiceManager(Registry& registry, Clock& clock, int64_t startTimeoutMs) {
    return std::make_unique<BuiltinServiceManager>(registry, clock, startTimeoutMs);
}

}  // namespace ondalink::platform
