#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace ondalink::platform {

// The user a child runs as, with every privilege of the caller dropped. Only a
// caller running as root can start a child as another user.
struct RunAsUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups, as initgroups would set them
    std::string home;           // working folder of the child ("/" when it cannot be entered)
};

// A run whose stdout the caller reads, bounded in size and in time.
struct CaptureOptions {
    // Bytes of stdout kept; the child may write more, which is read and dropped
    // so that it never blocks on a full pipe.
    size_t maxBytes = 64 * 1024;
    // After this the child's process group gets SIGTERM, and SIGKILL when it
    // is still there killGraceMs later.
    int timeLimitMs = 30000;
    int killGraceMs = 2000;
};

struct SpawnOptions {
    // Waits for the child's end, without a time limit.
    bool wait = false;
    // The child's whole environment ("NAME=value" entries); nothing: the caller's own.
    std::optional<std::vector<std::string>> environment;
    // Switch to this user in the child before the program starts.
    std::optional<RunAsUser> runAs;
    // stdout and stderr on /dev/null instead of the caller's own (daemons and
    // hidden children). With capture, only stderr.
    bool discardOutput = false;
    // Captures stdout into SpawnResult::output and waits for the end, at most
    // capture->timeLimitMs (wait is then implied).
    std::optional<CaptureOptions> capture = std::nullopt;
};

struct SpawnResult {
    bool started = false;
    pid_t pid = -1;
    // With SpawnOptions::wait or capture: the exit code, or 128 + the signal
    // that ended it (also after a time-out: then 128 + SIGTERM or SIGKILL).
    int exitStatus = -1;
    // When not started: what failed and for which program.
    std::string error;
    // With capture: stdout up to maxBytes; outputTruncated when there was
    // more; timedOut when the child was stopped at its time limit.
    std::string output;
    bool outputTruncated = false;
    bool timedOut = false;
};

// Starts argv[0] with the arguments argv[1..], never through a shell. A name
// without '/' is looked up in PATH. The child gets a session and process
// group of its own, stdin from /dev/null, the caller's stdout and stderr
// (unless discardOutput or capture say otherwise), no other descriptor of the
// caller, and default signal handling with nothing blocked. A child that is not waited for is reaped in the background,
// so it never stays a zombie. started is false when the program cannot be run (missing, not executable, empty argv) or
// the user switch fails.
SpawnResult SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Watches a child started without waiting (SpawnResult::pid): whether it has
// ended, without collecting its end (the background reaper still does), and
// the signals that stop it. The watch holds the process itself, not its
// number, so it never names a process that merely reused the pid. Make it
// right after the start; a child that ended before, or a pid that is not
// this process's child, counts as ended and is never signalled.
class ChildWatch {
public:
    explicit ChildWatch(pid_t pid);
    bool Ended() const;
    // Waits up to timeoutMs (-1: no time limit) for the end; true once the
    // child has ended, false when the time is up or the wait failed.
    bool WaitEnded(int timeoutMs) const;
    // Asks the child to stop (SIGTERM); false when it could not be signalled
    // (ended and collected, or never watched).
    bool Terminate() const;
    // Ends the child at once (SIGKILL); false as for Terminate.
    bool Kill() const;

private:
    bool Signal(int signalNumber) const;

    UniqueFd pidfd_;
};

// Splits a configured program line into argv, the way a person writes one
// line of a program and its arguments, without any shell meaning:
// - blanks (space, tab, CR, LF) separate arguments;
// - "double" or 'single' quotes keep their content, blanks included, as part
//   of one argument; the quotes themselves are removed; "" gives an empty
//   argument; quoted and unquoted pieces that touch form one argument;
// - a quote of the other kind inside quotes is an ordinary character; a quote
//   left open runs to the end of the line;
// - nothing else is special: backslash, $, ;, |, &, *, ~ and the like stay
//   as they are.
std::vector<std::string> SplitCommandLine(std::string_view line);

// One line that names every argument unambiguously: each argument in double
// quotes, separated by one blank; inside, backslash, double quote, CR, LF and
// tab are written \\ \" \r \n \t and other control bytes \xHH.
std::string EncodeArgv(const std::vector<std::string>& argv);

// The number of children started without waiting that have not been reaped
// yet (they are still running, or their end is about to be collected).
size_t PendingChildCount();

// True when this process runs with root's rights (effective user 0): the
// machine's settings and services are root's.
bool IsRoot();

}  // namespace ondalink::platform
