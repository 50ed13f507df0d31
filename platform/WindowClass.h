#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Clock.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {

// Window classes that other programs look for. A program's window of class C
// "exists" while its owner holds a lock on <dir>/C.lock; the owner serves
// the socket <dir>/C.sock (mode 0600), which takes one command line per
// connection, "CLOSE" or "ACTIVATE", and answers "OK", "DENIED" or "UNKNOWN".
// dir is an object folder (PrepareObjectDir); class names follow
// IsValidObjectName.

enum class WindowCommand { Close, Activate };

// "CLOSE" or "ACTIVATE" (a trailing CR is allowed); nothing for any other line.
std::optional<WindowCommand> ParseWindowCommand(std::string_view line);
// The line that carries a command, without the line end.
std::string_view WindowCommandText(WindowCommand command);
// Whether a peer may command a window: only root and the owner's own user.
bool PeerMayCommand(uid_t peerUid, uid_t ownerUid);

// The owner side: while an object lives, its window class exists.
class WindowClassOwner {
public:
    // Called on the owner's server thread, one command at a time, after the
    // peer was checked. It must return quickly: post the work to the
    // program's own loop.
    using Handler = std::function<void(WindowCommand)>;

    // Registers the class: takes its lock, replaces any stale socket and
    // starts serving. nullptr and *error when the name is bad, another owner
    // has the class, or the files or socket cannot be set up.
    static std::unique_ptr<WindowClassOwner> Create(const std::string& dir, const std::string& className,
                                                    Handler handler, std::string* error = nullptr);
    // Stops serving, removes the socket and the lock file and gives the
    // class up.
    ~WindowClassOwner();
    WindowClassOwner(const WindowClassOwner&) = delete;
    WindowClassOwner& operator=(const WindowClassOwner&) = delete;

private:
    WindowClassOwner() = default;
    void Serve();
    void HandleConnection(int fd);

    std::string socketPath_;
    std::string lockPath_;
    uid_t ownerUid_ = 0;
    Handler handler_;
    UniqueFd ownerLock_;  // private: one owner per class
    UniqueFd classLock_;  // public: what FindWindowByClass probes
    UniqueFd listen_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::thread thread_;
};

// The client side.

enum class ProbeResult {
    Answers,  // a live owner accepts connections on the socket
    NoOwner,  // no socket, or nobody listens on it any more
    Unknown,  // the socket refuses this user (mode 0600 of another user)
};
// Whether a live owner listens on a class socket, without sending it
// anything it would act on.
ProbeResult ProbeOwnerSocket(const std::string& socketPath);

// Whether a held class lock has a live owner, from what a prober sees: the
// probe of the class socket, the user of the process that holds the lock and
// the user that owns the socket file (nothing where unknown). A socket that
// answers decides alone; one that refuses this user (Unknown) counts only
// when the lock's holder is the socket's owner, since anyone may lock the
// file an owner killed left behind, but only its owner's user (or root)
// could have made that socket.
bool HeldClassHasOwner(ProbeResult socket, std::optional<uid_t> lockHolderUid, std::optional<uid_t> socketOwnerUid);

// The process that holds an exclusive flock on the file (device major and
// minor, inode), as the system's lock table (/proc/locks) lists it; nothing
// when no such lock is listed. Waiters ("->") and record locks do not count.
std::optional<pid_t> FlockHolderPid(std::string_view lockTable, unsigned devMajor, unsigned devMinor, ino_t inode);
// The effective uid in a process status text (/proc/<pid>/status, "Uid:").
std::optional<uid_t> EffectiveUidOfStatus(std::string_view status);

// True while an owner holds the class (FindWindowByClass): the lock is held
// and the class socket does not show it stale. Where the socket belongs to
// another user and refuses this one, HeldClassHasOwner decides.
bool WindowClassExists(const std::string& dir, const std::string& className);
// What tells one owner of a class from the next: each owner makes its socket
// anew, so the socket's inode and change time differ. Never 0; nothing when
// there is no socket to look at.
std::optional<uint64_t> WindowClassOwnerStamp(const std::string& dir, const std::string& className);
// Sends one command and waits (at most 2 s) for the answer; true when the
// owner accepted it. False and *error when there is no owner, the socket
// refuses this user, or the owner denied the command.
bool SendWindowCommand(const std::string& dir, const std::string& className, WindowCommand command,
                       std::string* error = nullptr);

enum class CloseResult { NotFound, Closed, NotDelivered, TimedOut };
// Sends CLOSE when the class exists, then checks every 100 ms, for at most
// 30 s, until it is gone. NotDelivered: the command did not reach the owner
// (nothing to wait for). TimedOut: still there after 30 s.
CloseResult CloseWindowByClass(const std::string& dir, const std::string& className, Clock& clock = Clock::System(),
                               std::string* error = nullptr);

}  // namespace ondalink::platform
