/*
 * Lets one process own a named window class through files in a directory, and lets other processes
 * find that owner and send it commands. The owner holds a lock on an .owner file, which settles
 * ownership, and one on a public .lock file, which shows that the class is held, and it answers on
 * a Unix socket from a single thread. A client judges existence by the public lock together with a
 * probe of the socket. A command is one line each way on a fresh connection. Closing a window
 * sends the command and then polls until the class is gone.
 */
#include "platform/WindowClass.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/LockFile.h"

namespace ondalink::platform {
namespace {

// Counts the LF: ReadLine gives up once 64 characters are stored, so 63 characters and the LF are
// the longest line that passes.
constexpr size_t kMaxLine = 64;
constexpr int kOwnerIoTimeoutMs = 1000;
// The owner replies only after its handler has returned, so a handler that runs longer than this
// makes the client report that no answer came.
constexpr int kClientIoTimeoutMs = 2000;
constexpr int64_t kClosePollMs = 100;
// The error text in CloseWindowByClass spells this limit out as 30 s; change both together.
constexpr int64_t kCloseLimitMs = 30000;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string Errno() {
    return std::strerror(errno);
}

void SetIoTimeout(int fd, int ms) {
    timeval tv{};
    // Splits the milliseconds because tv_usec must stay below one million: 1500 ms becomes 1 s and
    // 500000 us. The limit holds for each single read or send, not for a whole exchange.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool MakeAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the terminator copied below needs the
    // last byte.
    if (path.size() >= sizeof addr->sun_path) {
        SetError(error, "socket path too long: " + path);
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads one line (without its LF) of at most kMaxLine bytes; false on a
// time-out, an error, or a line that does not fit.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c = 0;
    while (line->size() < kMaxLine) {
        // Reading byte by byte takes nothing beyond the LF from the socket, so no buffer has to be
        // kept between calls.
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
    return false;
}

// Reports no failure. A client notices a lost command by the missing reply, and the owner has no
// use for the result.
void WriteLine(int fd, std::string_view text) {
    std::string out(text);
    out.push_back('\n');
    size_t done = 0;
    while (done < out.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
        // process.
        ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The public lock file is replaced by a fresh one that is already locked
// when it appears: whoever held the old file open (a prober, or someone
// squatting on it) cannot keep the new owner from taking the class.
UniqueFd PublishClassLock(const std::string& path, std::string* error) {
    const std::string temp = path + ".new." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // O_EXCL fails if anything, even a symbolic link, stands at the temporary name again, so the
    // lock is taken on a file that this call created.
    UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        SetError(error, "cannot create lock file " + temp + ": " + Errno());
        return {};
    }
    // fchmod sets the mode regardless of the umask, so that other users can open the file to probe
    // it. The lock must be held before the rename makes the file public.
    bool ok = ::fchmod(fd.Get(), 0644) == 0 && TryFlock(fd.Get(), true, error) == LockAttempt::Locked;
    // The flock belongs to the open file, not to its name, and so stays held across the rename.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        SetError(error, "cannot publish lock file " + path + ": " + Errno());
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return fd;
}

// Reads a number in base from the whole of text; nothing for anything else.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // from_chars stops at the first character it cannot use, so "12x" leaves ptr before end and is
    // refused. A number too large for T sets ec.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// The next field of text separated by blanks; empty at the end.
std::string_view NextField(std::string_view& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    // Without a further blank the search gives npos, and min turns that into the rest of the text.
    const size_t end = std::min(text.find_first_of(" \t"), text.size());
    std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// The user of the process holding an exclusive flock on fd's file, as the
// lock table and the holder's status show it; nothing when either cannot be
// read (a pid from another namespace, a process hidden from this user).
std::optional<uid_t> LockHolderUid(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    std::string line;
    std::optional<pid_t> pid;
    // Passes the table on one line at a time and stops at the first match.
    while (!pid && std::getline(locks, line)) {
        pid = FlockHolderPid(line, major(st.st_dev), minor(st.st_dev), st.st_ino);
    }
    if (!pid) return std::nullopt;
    std::ifstream statusFile("/proc/" + std::to_string(*pid) + "/status");
    while (std::getline(statusFile, line)) {
        if (line.rfind("Uid:", 0) == 0) return EffectiveUidOfStatus(line);
    }
    return std::nullopt;
}

// lstat looks at the entry itself, so a symbolic link reports its own owner and not that of its
// target.
std::optional<uid_t> FileOwnerUid(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

}  // namespace

std::optional<WindowCommand> ParseWindowCommand(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "CLOSE") return WindowCommand::Close;
    if (line == "ACTIVATE") return WindowCommand::Activate;
    return std::nullopt;
}

std::string_view WindowCommandText(WindowCommand command) {
    // Every value but Close comes out as ACTIVATE; a new command needs a branch here as well as in
    // ParseWindowCommand.
    return command == WindowCommand::Close ? "CLOSE" : "ACTIVATE";
}

bool PeerMayCommand(uid_t peerUid, uid_t ownerUid) {
    return peerUid == 0 || peerUid == ownerUid;
}

std::unique_ptr<WindowClassOwner> WindowClassOwner::Create(const std::string& dir, const std::string& className,
                                                           Handler handler, std::string* error) {
    if (!IsValidObjectName(className)) {
        SetError(error, "invalid window class name \"" + className + "\"");
        return nullptr;
    }
    // From here on an early return runs the destructor, which removes a file once its path is
    // recorded and ownerLock_ is open. The paths must therefore stay empty until the owner lock is
    // won: on Busy the descriptor is open, and a recorded path would delete the live owner's
    // files.
    std::unique_ptr<WindowClassOwner> owner(new WindowClassOwner());
    const std::string base = dir + "/" + className;
    owner->ownerLock_ = OpenLockFile(base + ".owner", 0600, error);
    if (!owner->ownerLock_) return nullptr;
    // WindowClassExists locks only the .lock file, so a probe under way cannot make this attempt
    // Busy.
    switch (TryFlock(owner->ownerLock_.Get(), true, error)) {
        case LockAttempt::Locked:
            break;
        case LockAttempt::Busy:
            SetError(error, "window class " + className + " already has an owner");
            return nullptr;
        case LockAttempt::Failed:
            return nullptr;
    }
    owner->classLock_ = PublishClassLock(base + ".lock", error);
    if (!owner->classLock_) return nullptr;
    owner->lockPath_ = base + ".lock";

    owner->socketPath_ = base + ".sock";
    sockaddr_un addr{};
    if (!MakeAddress(owner->socketPath_, &addr, error)) return nullptr;
    owner->listen_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!owner->listen_) {
        SetError(error, "cannot create socket for window class " + className + ": " + Errno());
        return nullptr;
    }
    // Only the owner of the class gets here, so a socket left by a previous
    // owner that died is stale.
    ::unlink(owner->socketPath_.c_str());
    if (::bind(owner->listen_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        SetError(error, "cannot bind " + owner->socketPath_ + ": " + Errno());
        return nullptr;
    }
    // Between bind and chmod the socket has the umask's mode; the peer check
    // below is what guards the commands, the mode only narrows who can try.
    if (::chmod(owner->socketPath_.c_str(), 0600) != 0 || ::listen(owner->listen_.Get(), 8) != 0) {
        SetError(error, "cannot set up " + owner->socketPath_ + ": " + Errno());
        ::unlink(owner->socketPath_.c_str());
        return nullptr;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        SetError(error, std::string("cannot create pipe: ") + Errno());
        ::unlink(owner->socketPath_.c_str());
        return nullptr;
    }
    owner->stopRead_.Reset(pipeFds[0]);
    owner->stopWrite_.Reset(pipeFds[1]);
    owner->ownerUid_ = ::geteuid();
    owner->handler_ = std::move(handler);
    // The thread reads ownerUid_, handler_ and the descriptors without a lock, so they must be set
    // before it starts. The raw pointer stays valid because the destructor joins the thread.
    owner->thread_ = std::thread([o = owner.get()] { o->Serve(); });
    return owner;
}

// Waits for a connection being served, including its handler. It must not run on the serving
// thread, so a handler may not destroy its owner.
WindowClassOwner::~WindowClassOwner() {
    if (thread_.joinable()) {
        char byte = 0;
        while (::write(stopWrite_.Get(), &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    listen_.Reset();
    // Both files go while the owner lock is still held, so that no next
    // owner's files are removed; a lock file left behind could be locked by
    // anyone and make the class look alive.
    if (!socketPath_.empty() && ownerLock_) ::unlink(socketPath_.c_str());
    if (!lockPath_.empty() && ownerLock_) ::unlink(lockPath_.c_str());
    // The owner lock goes last: until then no other process gets past the first lock in Create.
    classLock_.Reset();
    ownerLock_.Reset();
}

void WindowClassOwner::Serve() {
    for (;;) {
        pollfd fds[2] = {{listen_.Get(), POLLIN, 0}, {stopRead_.Get(), POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the listener, so a stop wins over a connection that is waiting at the same
        // moment.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            UniqueFd conn(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            // Connections are served one after another; others wait in the listen backlog
            // meanwhile.
            if (conn) HandleConnection(conn.Get());
        }
    }
}

void WindowClassOwner::HandleConnection(int fd) {
    SetIoTimeout(fd, kOwnerIoTimeoutMs);
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot state its own uid. The check comes
    // before any of its input is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !PeerMayCommand(cred.uid, ownerUid_)) {
        WriteLine(fd, "DENIED");
        return;
    }
    std::string line;
    std::optional<WindowCommand> command;
    if (ReadLine(fd, &line)) command = ParseWindowCommand(line);
    if (!command) {
        // A time-out, an overlong line and a peer that hangs up without a command, as
        // ProbeOwnerSocket does, all end here without the handler being called.
        WriteLine(fd, "UNKNOWN");
        return;
    }
    // Runs on the serving thread and must not throw, since an exception leaving a std::thread ends
    // the process. The OK below tells the client that the handler returned, not that the window is
    // gone.
    if (handler_) handler_(*command);
    WriteLine(fd, "OK");
}

ProbeResult ProbeOwnerSocket(const std::string& socketPath) {
    sockaddr_un addr{};
    // Create refuses a path of this length as well, so no owner can be listening there.
    if (!MakeAddress(socketPath, &addr, nullptr)) return ProbeResult::NoOwner;
    // Non-blocking, so that a full backlog shows at once as EAGAIN instead of holding up the
    // probe.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return ProbeResult::Unknown;
    int rc = 0;
    do {
        rc = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return ProbeResult::Answers;
    switch (errno) {
        case EAGAIN:  // a listener with a full backlog is alive too
            return ProbeResult::Answers;
        // The socket has mode 0600, so a prober under another user's uid is refused here and
        // learns nothing about a listener.
        case EACCES:
        case EPERM:
            return ProbeResult::Unknown;
        default:  // ENOENT, ECONNREFUSED, ENOTSOCK...: nobody serves there
            return ProbeResult::NoOwner;
    }
}

bool HeldClassHasOwner(ProbeResult socket, std::optional<uid_t> lockHolderUid, std::optional<uid_t> socketOwnerUid) {
    switch (socket) {
        case ProbeResult::Answers:
            return true;
        case ProbeResult::NoOwner:
            return false;
        case ProbeResult::Unknown:
            break;
    }
    // Both uids must be known and equal. A lock held by uid 1001 beside a socket owned by uid 1000
    // does not count as an owner.
    return lockHolderUid && socketOwnerUid && *lockHolderUid == *socketOwnerUid;
}

std::optional<pid_t> FlockHolderPid(std::string_view lockTable, unsigned devMajor, unsigned devMinor, ino_t inode) {
    while (!lockTable.empty()) {
        const size_t lf = lockTable.find('\n');
        std::string_view line = lockTable.substr(0, lf);
        // Moves on before the line is parsed, so that each continue below goes to the next entry.
        lockTable.remove_prefix(lf == std::string_view::npos ? lockTable.size() : lf + 1);
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:567 0 EOF"
        NextField(line);  // the entry's number
        // An entry for a process still waiting for a lock has "->" in this place and is skipped as
        // well.
        if (NextField(line) != "FLOCK") continue;
        NextField(line);  // ADVISORY
        // WRITE marks an exclusive lock; shared locks are listed as READ and do not count.
        if (NextField(line) != "WRITE") continue;
        const std::optional<pid_t> pid = ParseNumber<pid_t>(NextField(line), 10);
        std::string_view file = NextField(line);
        const size_t first = file.find(':');
        const size_t second = first == std::string_view::npos ? first : file.find(':', first + 1);
        if (!pid || *pid <= 0 || second == std::string_view::npos) continue;
        // The device numbers are hexadecimal and the inode is decimal: fe:00:567 means major 254,
        // minor 0, inode 567.
        const auto fileMajor = ParseNumber<unsigned>(file.substr(0, first), 16);
        const auto fileMinor = ParseNumber<unsigned>(file.substr(first + 1, second - first - 1), 16);
        const auto node = ParseNumber<ino_t>(file.substr(second + 1), 10);
        // A field that did not parse is empty and never equals a number, so a malformed entry
        // cannot match.
        if (fileMajor == devMajor && fileMinor == devMinor && node == inode) return pid;
    }
    return std::nullopt;
}

std::optional<uid_t> EffectiveUidOfStatus(std::string_view status) {
    // Accepts "Uid:" only at the start of a line, so the same letters inside another line are not
    // taken for it.
    size_t at = status.rfind("Uid:", 0) == 0 ? 0 : status.find("\nUid:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view line = status.substr(status[at] == '\n' ? at + 1 : at);
    line = line.substr(0, line.find('\n'));
    NextField(line);  // "Uid:"
    NextField(line);  // the real uid
    // "Uid: 1000 0 0 0" yields 0, the second number. The effective uid is the one to compare, as
    // Create also records geteuid.
    return ParseNumber<uid_t>(NextField(line), 10);
}

bool WindowClassExists(const std::string& dir, const std::string& className) {
    if (!IsValidObjectName(className)) return false;
    const std::string base = dir + "/" + className;
    const std::string path = base + ".lock";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    // Only Busy shows a holder. A lock that this attempt obtains itself is dropped when fd closes
    // on return.
    if (TryFlock(fd.Get(), false, nullptr) != LockAttempt::Busy) return false;
    // Anyone who can open the lock file can hold it; only a live owner
    // listens on the class socket.
    const std::string socketPath = base + ".sock";
    const ProbeResult probe = ProbeOwnerSocket(socketPath);
    // The answer is already settled here, so /proc is searched only when the probe was refused.
    if (probe != ProbeResult::Unknown) return HeldClassHasOwner(probe, std::nullopt, std::nullopt);
    return HeldClassHasOwner(probe, LockHolderUid(fd.Get()), FileOwnerUid(socketPath));
}

std::optional<uint64_t> WindowClassOwnerStamp(const std::string& dir, const std::string& className) {
    struct stat st {};
    const std::string socketPath = dir + "/" + className + ".sock";
    if (::stat(socketPath.c_str(), &st) != 0) return std::nullopt;
    const uint64_t changed =
        static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    // Create removes the old socket and binds a new one, which changes inode or time. The time is
    // mixed in because a file system may reuse an inode number; the multiplication wraps by design
    // of unsigned arithmetic.
    const uint64_t stamp = static_cast<uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15u ^ changed;
    // Keeps 0 out of the results by mapping it to 1.
    return stamp != 0 ? stamp : 1;
}

bool SendWindowCommand(const std::string& dir, const std::string& className, WindowCommand command,
                       std::string* error) {
    if (!IsValidObjectName(className)) {
        SetError(error, "invalid window class name \"" + className + "\"");
        return false;
    }
    sockaddr_un addr{};
    const std::string path = dir + "/" + className + ".sock";
    if (!MakeAddress(path, &addr, error)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        SetError(error, "cannot create socket: " + Errno());
        return false;
    }
    // Set before connect, because the send time-out also limits a connect that waits on a full
    // backlog.
    SetIoTimeout(fd.Get(), kClientIoTimeoutMs);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        SetError(error, "cannot reach window class " + className + " at " + path + ": " + Errno());
        return false;
    }
    WriteLine(fd.Get(), WindowCommandText(command));
    std::string reply;
    if (!ReadLine(fd.Get(), &reply)) {
        SetError(error, "no answer from window class " + className);
        return false;
    }
    if (reply == "OK") return true;
    // DENIED and UNKNOWN arrive here and are passed on in the error text.
    SetError(error, "window class " + className + " answered " + reply);
    return false;
}

CloseResult CloseWindowByClass(const std::string& dir, const std::string& className, Clock& clock, std::string* error) {
    if (!WindowClassExists(dir, className)) return CloseResult::NotFound;
    if (!SendWindowCommand(dir, className, WindowCommand::Close, error)) return CloseResult::NotDelivered;
    // The 30 s start only after the owner has acknowledged the command.
    const int64_t deadline = clock.MonotonicMs() + kCloseLimitMs;
    for (;;) {
        // Checked before the deadline, so a class that vanishes during the last sleep still counts
        // as Closed. Only the name is looked at: a new owner that takes the class between two
        // polls looks like the old one.
        if (!WindowClassExists(dir, className)) return CloseResult::Closed;
        if (clock.MonotonicMs() >= deadline) {
            SetError(error, "window class " + className + " still exists after 30 s");
            return CloseResult::TimedOut;
        }
        clock.SleepMs(kClosePollMs);
    }
}

}  // namespace ondalink::platform
