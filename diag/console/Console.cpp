/*
 * Switches the terminal to delivering single bytes, puts its mode back on the way out, and shares
 * the keyboard among reads that may overlap. Each read takes a place in waiters_, and NextEvent
 * serves only the last entry, so a notice takes over from a line being typed until PopWaiter
 * removes it. inputMutex_ guards this input state, while writeMutex_ keeps output texts whole.
 * Once closed_ is set it stays set, and waiting reads end without a value.
 */
#include "diag/console/Console.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/SocketWait.h"

namespace ondalink::console {

namespace {

// The terminal mode to put back on the way out. Signal handlers and the
// exit handler read it, so it is a plain object with constant
// initialisation; only TerminalMode writes it.
struct SavedTerminalMode {
    // Announces that fd and mode are filled in, so it has to be set after them.
    std::atomic<bool> saved{false};
    int fd = -1;
    termios mode{};
    // Runs parallel to kRestoreSignals: same length, same index.
    std::array<struct sigaction, 4> previousActions{};
};
// constinit rules out initialisation at run time, so a handler cannot meet a half-built object.
constinit SavedTerminalMode gSavedTerminalMode;

constexpr std::array<int, 4> kRestoreSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreSavedMode() {
    // The exchange lets only the first caller restore; the destructor, the exit handler and a
    // signal may all come here.
    if (gSavedTerminalMode.saved.exchange(false)) {
        ::tcsetattr(gSavedTerminalMode.fd, TCSANOW, &gSavedTerminalMode.mode);
    }
}

// With the default action back in place, the raised signal ends the process as that signal
// normally would.
extern "C" void RestoreOnSignal(int signalNumber) {
    RestoreSavedMode();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Covers std::exit, which does not destroy the local variables of main.
extern "C" void RestoreAtExit() {
    RestoreSavedMode();
}

// Ctrl+C and Ctrl+D as bytes: with ISIG cleared they arrive as input.
constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;

}  // namespace

// If fd is not a terminal, neither the mode nor the signal handlers are touched.
TerminalMode::TerminalMode(int fd) : fd_(fd) {
    termios mode{};
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &mode) != 0) {
        return;
    }
    gSavedTerminalMode.fd = fd;
    gSavedTerminalMode.mode = mode;
    gSavedTerminalMode.saved = true;
    static const bool atExitRegistered = (std::atexit(RestoreAtExit) == 0);
    (void)atExitRegistered;
    // The handlers go in before the mode changes, so a signal arriving in between already restores
    // it.
    for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = RestoreOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kRestoreSignals[i], &action, &gSavedTerminalMode.previousActions[i]);
    }
    // Without ECHO the terminal shows nothing by itself; Console writes the typed characters.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Clearing ICRNL leaves Enter as '\r', the character ReadLineAs looks for.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd, TCSANOW, &mode) == 0;
}

TerminalMode::~TerminalMode() {
    Restore();
}

void TerminalMode::Restore() {
    RestoreSavedMode();
    if (active_) {
        for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
            ::sigaction(kRestoreSignals[i], &gSavedTerminalMode.previousActions[i], nullptr);
        }
        active_ = false;
    }
    (void)fd_;
}

Console::Console(int inputFd, int outputFd, bool echo) : inputFd_(inputFd), outputFd_(outputFd), echo_(echo) {}

// A write may take only part of the text, hence the loop. Errors other than EINTR drop the rest.
void Console::Write(std::string_view text) {
    std::lock_guard lock(writeMutex_);
    while (!text.empty()) {
        const ssize_t written = ::write(outputFd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Console::Beep() {
    Write("\a");
}

bool Console::Closed() const {
    std::lock_guard lock(inputMutex_);
    return closed_;
}

// Notices get negative ids, which keeps them recognisable in the list. With nextWaiter_ at 1, a
// plain read, a notice and another plain read give 1, -2 and 3, ordered 1, 3, -2, so the notice is
// served first.
int Console::PushWaiter(bool notice, bool secret) {
    std::lock_guard lock(inputMutex_);
    if (secret) {
        ++secretWaiters_;
    }
    const int id = notice ? -(nextWaiter_++) : nextWaiter_++;
    // A plain read goes below every waiting notice.
    auto at = waiters_.end();
    if (!notice) {
        at = std::find_if(waiters_.begin(), waiters_.end(), [](int w) { return w < 0; });
    }
    waiters_.insert(at, id);
    return id;
}

// The notice count tells an interrupted plain read to start its line afresh; the wake-up lets the
// next waiter take its turn.
void Console::PopWaiter(int waiter, bool notice, bool secret) {
    {
        std::lock_guard lock(inputMutex_);
        std::erase(waiters_, waiter);
        if (notice) {
            ++noticesDone_;
        }
        if (secret) {
            --secretWaiters_;
        }
    }
    inputChanged_.notify_all();
}

std::optional<KeyEvent> Console::NextEvent(int waiter) {
    std::unique_lock lock(inputMutex_);
    for (;;) {
        inputChanged_.wait(lock,
                           [&] { return closed_ || (!readerBusy_ && !waiters_.empty() && waiters_.back() == waiter); });
        if (closed_) {
            return std::nullopt;
        }
        // Bytes left from an earlier read come first, whichever waiter they were read for.
        while (!buffered_.empty()) {
            const auto byte = static_cast<uint8_t>(buffered_.front());
            buffered_.erase(0, 1);
            if (auto event = decoder_.Feed(byte)) {
                return event;
            }
        }
        // Wait for more bytes without holding the lock; a short poll lets a
        // newer waiter take over between two reads.
        readerBusy_ = true;
        // A pending escape sequence gets its own timeout, after which Flush below can deliver a
        // lone ESC.
        const int timeoutMs = decoder_.Pending() ? TerminalKeyDecoder::kEscapeTimeoutMs : 100;
        lock.unlock();
        const platform::FdWait ready = platform::WaitReadable(inputFd_, timeoutMs);
        std::array<char, 256> chunk{};
        ssize_t got = -1;
        int readErrno = 0;
        if (ready == platform::FdWait::Ready) {
            got = ::read(inputFd_, chunk.data(), chunk.size());
            // Saved at once, because locking and notifying could change errno.
            readErrno = errno;
        }
        lock.lock();
        readerBusy_ = false;
        inputChanged_.notify_all();
        if (ready == platform::FdWait::Failed) {
            closed_ = true;
        } else if (ready == platform::FdWait::TimedOut) {
            if (auto event = decoder_.Flush()) {
                return event;
            }
        } else if (ready == platform::FdWait::Ready) {
            if (got > 0) {
                buffered_.append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || (readErrno != EINTR && readErrno != EAGAIN)) {
                // End of input: a lone ESC typed last still counts.
                auto event = decoder_.Flush();
                closed_ = true;
                inputChanged_.notify_all();
                if (event) {
                    return event;
                }
            }
        }
        if (closed_) {
            inputChanged_.notify_all();
            return std::nullopt;
        }
    }
}

std::optional<std::string> Console::ReadLine(bool notice, bool secret) {
    return ReadLineAs(PushWaiter(notice, secret), notice, secret);
}

// Takes its place on construction, so the keyboard already belongs to the notice before Read is
// called.
Console::NoticeLine::NoticeLine(Console& console) : console_(console), waiter_(console.PushWaiter(true, false)) {}

// ReadLineAs removes the waiter itself, so this is needed only if Read never ran.
Console::NoticeLine::~NoticeLine() {
    if (!read_) {
        console_.PopWaiter(waiter_, true, false);
    }
}

std::optional<std::string> Console::NoticeLine::Read() {
    if (read_) {
        return std::nullopt;
    }
    read_ = true;
    return console_.ReadLineAs(waiter_, true, false);
}

// Returns the line on Enter, and no value on Ctrl+C, on Ctrl+D in an empty line or when input
// closes.
std::optional<std::string> Console::ReadLineAs(int waiter, bool notice, bool secret) {
    uint64_t noticesSeen = 0;
    {
        std::lock_guard lock(inputMutex_);
        noticesSeen = noticesDone_;
    }
    std::string line;
    std::optional<std::string> result;
    for (;;) {
        const auto event = NextEvent(waiter);
        if (!event) {
            break;
        }
        bool echo = echo_ && !secret;
        {
            std::lock_guard lock(inputMutex_);
            if (!notice && noticesDone_ != noticesSeen) {
                // A notice came between: its prompt was shown again, empty.
                noticesSeen = noticesDone_;
                line.clear();
            }
            // Keys meant for a waiting secret prompt may land in the notice, so they are not
            // shown.
            if (notice && secretWaiters_ > 0) {
                echo = false;
            }
        }
        const char c = event->character;
        if (c == '\r') {
            if (echo_) Write("\n");
            result = std::move(line);
            break;
        }
        if (c == kCtrlC || (c == kCtrlD && line.empty())) {
            std::lock_guard lock(inputMutex_);
            // Closes the console for all reads; PopWaiter below wakes them.
            closed_ = true;
            break;
        }
        if (c == 0x08) {
            if (!line.empty()) {
                line.pop_back();
                if (echo) Write("\b \b");
            }
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Characters beyond kMaxLineChars are dropped without echo, so the screen matches the
        // line.
        if (byte >= 0x20 && byte != 0x7F && line.size() < kMaxLineChars) {
            line += c;
            if (echo) Write(std::string_view(&c, 1));
        }
    }
    PopWaiter(waiter, notice, secret);
    return result;
}

// Events that ResolveKeyEvent does not turn into a key are skipped. Ctrl+D has no special role
// here.
std::optional<ConsoleKey> Console::ReadKey() {
    const int waiter = PushWaiter(false, false);
    std::optional<ConsoleKey> result;
    for (;;) {
        const auto event = NextEvent(waiter);
        if (!event) {
            break;
        }
        if (event->character == kCtrlC) {
            std::lock_guard lock(inputMutex_);
            closed_ = true;
            break;
        }
        if (auto key = ResolveKeyEvent(*event)) {
            result = key;
            break;
        }
    }
    PopWaiter(waiter, false, false);
    return result;
}

}  // namespace ondalink::console
