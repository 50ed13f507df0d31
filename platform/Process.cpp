#include "platform/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace ondalink::platform {

namespace {

// The parent of pid from /proc (-1 when unreadable). "pid (comm) state ppid":
// comm may hold blanks and parentheses, so the fields follow the last ')'.
pid_t ParentOf(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    long parent = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return -1;
    return static_cast<pid_t>(parent);
}

// Collects the end of every child that nobody waits for. One thread, owned by
// the one process-wide instance, sleeps in poll() on a pidfd per child and
// reaps exactly the pids it was given, so it never takes the exit status of a
// child that other code waits for (as a SIGCHLD handler with waitpid(-1)
// would). Children whose pidfd cannot be opened are checked every 100 ms.
class ChildReaper {
public:
    static ChildReaper& Instance() {
        static ChildReaper reaper;
        return reaper;
    }

    ~ChildReaper() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        Wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        for (auto& child : children_) {
            if (child.pidfd >= 0) {
                ::close(child.pidfd);
            }
        }
    }

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    void Track(pid_t pid) {
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        }
        {
            std::lock_guard lock(mutex_);
            children_.push_back({pid, pidfd});
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { Run(); });
            }
        }
        Wake();
    }

    size_t Pending() const {
        std::lock_guard lock(mutex_);
        return children_.size();
    }

private:
    struct Child {
        pid_t pid;
        int pidfd;  // -1: polled with WNOHANG
    };

    ChildReaper() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Wake() {
        uint64_t one = 1;
        if (wakeFd_.Valid()) {
            [[maybe_unused]] ssize_t n = ::write(wakeFd_.Get(), &one, sizeof one);
        }
    }

    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            bool sweep = !wakeFd_.Valid();
            fds.clear();
            fds.push_back({wakeFd_.Get(), POLLIN, 0});
            {
                std::lock_guard lock(mutex_);
                if (stop_) {
                    return;
                }
                for (const auto& child : children_) {
                    fds.push_back({child.pidfd, POLLIN, 0});
                    sweep = sweep || child.pidfd < 0;
                }
            }
            ::poll(fds.data(), fds.size(), sweep ? 100 : -1);
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_.Get(), &count, sizeof count);
            }
            CollectEnded();
        }
    }

    void CollectEnded() {
        std::lock_guard lock(mutex_);
        for (auto it = children_.begin(); it != children_.end();) {
            int status = 0;
            pid_t r = ::waitpid(it->pid, &status, WNOHANG);
            if (r == it->pid || (r < 0 && errno == ECHILD)) {
                if (it->pidfd >= 0) {
                    ::close(it->pidfd);
                }
                it = children_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::mutex mutex_;
    std::vector<Child> children_;
    bool stop_ = false;
    UniqueFd wakeFd_;
    std::thread thread_;
};

// Pointers into a vector of strings, null-terminated, as exec wants them.
class CStringArray {
public:
    explicit CStringArray(const std::vector<std::string>& items) {
        pointers_.reserve(items.size() + 1);
        for (const auto& item : items) {
            pointers_.push_back(const_cast<char*>(item.c_str()));
        }
        pointers_.push_back(nullptr);
    }
    char** Get() { return pointers_.data(); }

private:
    std::vector<char*> pointers_;
};

int DecodeWaitStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) {
            return DecodeWaitStatus(status);
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
    }
}

std::string StartError(const std::string& program, const char* step, int err) {
    return fmt::format("cannot start '{}': {} failed: {}", program, step, std::strerror(err));
}

// Who collects the end of a started child.
enum class Finish {
    Wait,    // the spawn call, before it returns
    Reap,    // the background reaper
    Caller,  // SpawnProcess itself, after reading the captured output
};

// The child's fds 1 and 2: a descriptor of the parent (at least 3, see
// AboveStdio) to put there, or -1 for the caller's own.
struct ChildStdio {
    int out = -1;
    int err = -1;
};

// Finishes a started child as `finish` says.
SpawnResult Started(pid_t pid, Finish finish) {
    SpawnResult result;
    result.started = true;
    result.pid = pid;
    if (finish == Finish::Wait) {
        result.exitStatus = WaitForChild(pid);
    } else if (finish == Finish::Reap) {
        ChildReaper::Instance().Track(pid);
    }
    return result;
}

// A posix_spawn set-up object, destroyed with its owner.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { ok_ = Init(&object_) == 0; }
    ~SpawnObject() {
        if (ok_) {
            Destroy(&object_);
        }
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    bool Ok() const { return ok_; }
    T* Get() { return &object_; }

private:
    T object_;
    bool ok_ = false;
};

using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

SpawnResult SpawnDirect(const std::vector<std::string>& argv, const SpawnOptions& options, ChildStdio stdio,
                        Finish finish) {
    SpawnResult result;
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.Ok() || !attributes.Ok()) {
        result.error = StartError(argv[0], "posix_spawn set-up", ENOMEM);
        return result;
    }
    // Everything above stderr is closed in the child, whether or not its
    // owner remembered O_CLOEXEC.
    int rc = ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && stdio.out >= 0) {
        rc = ::posix_spawn_file_actions_adddup2(actions.Get(), stdio.out, 1);
    }
    if (rc == 0 && stdio.err >= 0) {
        rc = ::posix_spawn_file_actions_adddup2(actions.Get(), stdio.err, 2);
    }
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3);
    }
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (rc == 0) {
        rc = ::posix_spawnattr_setflags(attributes.Get(),
                                        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (rc == 0) {
        rc = ::posix_spawnattr_setsigmask(attributes.Get(), &noSignals);
    }
    if (rc == 0) {
        rc = ::posix_spawnattr_setsigdefault(attributes.Get(), &allSignals);
    }
    if (rc != 0) {
        result.error = StartError(argv[0], "posix_spawn set-up", rc);
        return result;
    }

    CStringArray args(argv);
    std::optional<CStringArray> env;
    if (options.environment) {
        env.emplace(*options.environment);
    }
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, argv[0].c_str(), actions.Get(), attributes.Get(), args.Get(), env ? env->Get() : environ);
    if (rc != 0) {
        result.error = StartError(argv[0], "exec", rc);
        return result;
    }
    return Started(pid, finish);
}

// The program file that posix_spawnp would run: argv[0] itself when it
// holds a '/', otherwise the first executable match in the caller's PATH.
std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* pathEnv = std::getenv("PATH");
    std::string_view path = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        path.remove_prefix(colon + 1);
    }
}

// Moves an fd to a number of at least 3, so that setting up fds 0 to 3 in
// the child cannot overwrite it.
UniqueFd AboveStdio(UniqueFd fd) {
    if (!fd.Valid() || fd.Get() >= 3) {
        return fd;
    }
    return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3));
}

// What the child reports through the error pipe when it cannot exec.
struct ChildFailure {
    int step;
    int error;
};

constexpr const char* kChildSteps[] = {"setsid", "stdin",  "error pipe",           "setgroups",
                                       "setgid", "setuid", "privilege drop check", "exec",
                                       "stdout", "stderr"};

struct ChildPlan {
    const char* path;
    char** argv;
    char** envp;
    int nullFd;
    ChildStdio stdio;
    int errorFd;
    int maxFd;
    const RunAsUser* user;
    const char* home;
};

// Runs in the forked child of a multi-threaded parent: async-signal-safe
// calls only, no allocation, no locks.
[[noreturn]] void ExecChild(const ChildPlan& plan) {
    int errorFd = plan.errorFd;
    auto fail = [&errorFd](int step) {
        ChildFailure failure{step, errno};
        [[maybe_unused]] ssize_t n = ::write(errorFd, &failure, sizeof failure);
        ::_exit(127);
    };
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &defaults, nullptr);
        }
    }
    if (::setsid() < 0) {
        fail(0);
    }
    if (::dup2(plan.nullFd, 0) < 0) {
        fail(1);
    }
    if (plan.stdio.out >= 0 && ::dup2(plan.stdio.out, 1) < 0) {
        fail(8);
    }
    if (plan.stdio.err >= 0 && ::dup2(plan.stdio.err, 2) < 0) {
        fail(9);
    }
    if (errorFd != 3) {
        if (::dup2(errorFd, 3) < 0) {
            fail(2);
        }
        errorFd = 3;
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
        for (int fd = 4; fd < plan.maxFd; ++fd) {
            ::close(fd);
        }
    }
    const RunAsUser& user = *plan.user;
    if (::setgroups(user.groups.size(), user.groups.data()) != 0) {
        fail(3);
    }
    if (::setgid(user.gid) != 0) {
        fail(4);
    }
    if (::setuid(user.uid) != 0) {
        fail(5);
    }
    if (user.uid != 0 && ::setuid(0) == 0) {
        errno = EPERM;
        fail(6);
    }
    if (::chdir(plan.home) != 0) {
        [[maybe_unused]] int r = ::chdir("/");
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.path, plan.argv, plan.envp);
    fail(7);
    ::_exit(127);
}

// posix_spawn cannot change the user, so a start as another user forks and
// drops the privileges in the child before exec.
SpawnResult SpawnAsUser(const std::vector<std::string>& argv, const SpawnOptions& options, ChildStdio stdio,
                        Finish finish) {
    SpawnResult result;
    std::string path = ResolveProgram(argv[0]);
    if (path.empty()) {
        result.error = StartError(argv[0], "exec", ENOENT);
        return result;
    }
    CStringArray args(argv);
    std::vector<std::string> envCopy;
    if (options.environment) {
        envCopy = *options.environment;
    } else {
        for (char** e = environ; e && *e; ++e) {
            envCopy.emplace_back(*e);
        }
    }
    CStringArray env(envCopy);

    UniqueFd nullFd = AboveStdio(UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    int pipeFds[2];
    if (!nullFd.Valid() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = StartError(argv[0], "pipe", errno);
        return result;
    }
    UniqueFd errorRead(pipeFds[0]);
    UniqueFd errorWrite = AboveStdio(UniqueFd(pipeFds[1]));
    if (!errorWrite.Valid()) {
        result.error = StartError(argv[0], "pipe", errno);
        return result;
    }
    long openMax = ::sysconf(_SC_OPEN_MAX);
    std::string home = options.runAs->home.empty() ? "/" : options.runAs->home;
    ChildPlan plan{path.c_str(),
                   args.Get(),
                   env.Get(),
                   nullFd.Get(),
                   stdio,
                   errorWrite.Get(),
                   openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536,
                   &*options.runAs,
                   home.c_str()};

    // No signal handler of the parent may run in the child before it resets them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0) {
        ExecChild(plan);
    }
    int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errorWrite.Reset();
    if (pid < 0) {
        result.error = StartError(argv[0], "fork", forkError);
        return result;
    }

    ChildFailure failure{};
    ssize_t n;
    do {
        n = ::read(errorRead.Get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        WaitForChild(pid);
        constexpr int kSteps = static_cast<int>(std::size(kChildSteps));
        int step = failure.step >= 0 && failure.step < kSteps ? failure.step : 7;
        result.error = StartError(argv[0], kChildSteps[step], failure.error);
        return result;
    }
    return Started(pid, finish);
}

// Signals the child's process group (a hung script's own children with it),
// or the child alone when the group is gone.
void SignalChild(pid_t pid, int sig) {
    if (::kill(-pid, sig) != 0) {
        ::kill(pid, sig);
    }
}

// Reads what the pipe holds now into the result, keeping at most maxBytes.
// False at end of file or on an error.
bool ReadAvailable(int fd, size_t maxBytes, SpawnResult& result) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (n <= 0) {
            return false;
        }
        const size_t room = maxBytes - std::min(maxBytes, result.output.size());
        const size_t kept = std::min(room, static_cast<size_t>(n));
        result.output.append(buffer, kept);
        result.outputTruncated = result.outputTruncated || kept < static_cast<size_t>(n);
    }
}

// Reads the child's stdout until the child ends, stopping it at its time
// limit. The end of the child, not the end of the pipe, finishes the run: a
// daemon it left behind may hold the pipe open for ever.
void CollectCaptured(pid_t pid, int readFd, const CaptureOptions& capture, SpawnResult& result) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    Clock& clock = Clock::System();
    int64_t deadline = clock.MonotonicMs() + std::max(0, capture.timeLimitMs);
    bool pipeOpen = true;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            result.exitStatus = r == pid ? DecodeWaitStatus(status) : -1;
            if (pipeOpen) {
                ReadAvailable(readFd, capture.maxBytes, result);
            }
            return;
        }
        const int64_t left = deadline - clock.MonotonicMs();
        if (left <= 0) {
            if (result.timedOut) {
                SignalChild(pid, SIGKILL);
                result.exitStatus = WaitForChild(pid);
                return;
            }
            result.timedOut = true;
            SignalChild(pid, SIGTERM);
            deadline = clock.MonotonicMs() + std::max(0, capture.killGraceMs);
            continue;
        }
        // Without a pidfd the child's end is looked for every 50 ms.
        pollfd fds[2] = {{pipeOpen ? readFd : -1, POLLIN, 0}, {pidfd.Get(), POLLIN, 0}};
        const int64_t wait = pidfd.Valid() ? left : std::min<int64_t>(left, 50);
        if (::poll(fds, 2, static_cast<int>(std::min<int64_t>(wait, 60000))) > 0 && pipeOpen && fds[0].revents != 0) {
            pipeOpen = ReadAvailable(readFd, capture.maxBytes, result);
        }
    }
}

}  // namespace

SpawnResult SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        SpawnResult result;
        result.error = "cannot start a process: no program given";
        return result;
    }
    const std::string& program = argv[0];
    UniqueFd nullOut;
    if (options.discardOutput) {
        nullOut = AboveStdio(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
        if (!nullOut.Valid()) {
            SpawnResult result;
            result.error = StartError(program, "open /dev/null", errno);
            return result;
        }
    }
    UniqueFd captureRead;
    UniqueFd captureWrite;
    if (options.capture) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            SpawnResult result;
            result.error = StartError(program, "pipe", errno);
            return result;
        }
        captureRead.Reset(pipeFds[0]);
        captureWrite = AboveStdio(UniqueFd(pipeFds[1]));
        // Only the reader's end is non-blocking: the child writes as to any stdout.
        if (!captureWrite.Valid() || ::fcntl(captureRead.Get(), F_SETFL, O_NONBLOCK) != 0) {
            SpawnResult result;
            result.error = StartError(program, "pipe", errno);
            return result;
        }
    }
    ChildStdio stdio;
    stdio.out = options.capture ? captureWrite.Get() : nullOut.Get();
    stdio.err = nullOut.Get();
    const Finish finish = options.capture ? Finish::Caller : (options.wait ? Finish::Wait : Finish::Reap);
    SpawnResult result =
        options.runAs ? SpawnAsUser(argv, options, stdio, finish) : SpawnDirect(argv, options, stdio, finish);
    if (options.capture && result.started) {
        // The parent's copy of the write end would keep the pipe from ending.
        captureWrite.Reset();
        CollectCaptured(result.pid, captureRead.Get(), *options.capture, result);
    }
    return result;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    char quote = 0;
    for (char c : line) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inArgument = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        args.push_back(std::move(current));
    }
    return args;
}

std::string EncodeArgv(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& arg : argv) {
        if (!out.empty()) {
            out += ' ';
        }
        out += '"';
        for (unsigned char c : arg) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += fmt::format("\\x{:02X}", c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
        out += '"';
    }
    return out;
}

ChildWatch::ChildWatch(pid_t pid) {
    if (pid <= 0) return;
    pidfd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd_.Valid()) return;
    ::fcntl(pidfd_.Get(), F_SETFD, FD_CLOEXEC);
    // The child is reaped in the background: a pidfd taken while it is still
    // ours (running or not yet reaped) keeps naming that process, one taken
    // after may name a stranger that got the pid.
    if (ParentOf(pid) != ::getpid()) pidfd_.Reset();
}

bool ChildWatch::Ended() const {
    if (!pidfd_.Valid()) return true;
    pollfd fd{pidfd_.Get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) != 0;
}

bool ChildWatch::WaitEnded(int timeoutMs) const {
    if (!pidfd_.Valid()) return true;
    for (;;) {
        pollfd fd{pidfd_.Get(), POLLIN, 0};
        const int r = ::poll(&fd, 1, timeoutMs);
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool ChildWatch::Terminate() const {
    return Signal(SIGTERM);
}

bool ChildWatch::Kill() const {
    return Signal(SIGKILL);
}

bool ChildWatch::Signal(int signalNumber) const {
    return pidfd_.Valid() && ::syscall(SYS_pidfd_send_signal, pidfd_.Get(), signalNumber, nullptr, 0) == 0;
}

size_t PendingChildCount() {
    return ChildReaper::Instance().Pending();
}

bool IsRoot() {
    return ::geteuid() == 0;
}

}  // namespace ondalink::platform
