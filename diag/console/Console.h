#pragma once

// The monitor's terminal: key presses and typed lines from the input
// descriptor, text to the output descriptor. On a terminal the input runs in
// a raw mode of our own (no line input, no echo, no signals from keys) for
// the whole run, so lines are edited and echoed here and keys arrive one by
// one; the terminal's own mode is restored on every way out of the process.

#include <termios.h>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/console/KeyTable.h"
#include "diag/console/TerminalKeyDecoder.h"

namespace ondalink::console {

// Puts a terminal into the monitor's input mode (ICANON, ECHO, ISIG, IEXTEN,
// IXON and ICRNL cleared, output processing kept) and puts the saved mode
// back when destroyed, at exit(), and on SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (the signal then ends the process as it would have). Does nothing when the
// descriptor is not a terminal. One instance at a time.
class TerminalMode {
public:
    explicit TerminalMode(int fd);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // True when the descriptor is a terminal whose mode was changed.
    bool Active() const { return active_; }
    // Puts the saved mode back now (idempotent).
    void Restore();

private:
    int fd_;
    bool active_ = false;
};

// Key and line input, shared by the main thread and the receive thread.
// When both wait, a notice's read gets the next line first (a broadcast
// notice shown during a prompt takes the ENTER), then the newest waiter.
// A line read that a notice interrupted starts again empty, as its prompt
// is shown again; and while a secret line (a password) waits, a notice
// echoes nothing typed, since it may be the rest of the secret.
// Output writes are atomic per call. Never raises.
class Console {
public:
    // Longest line kept; further typed characters are ignored.
    static constexpr std::size_t kMaxLineChars = 1024;

    // Uses the descriptors without owning them. Typed characters are echoed
    // when echo is set (the input is a terminal in raw mode).
    Console(int inputFd, int outputFd, bool echo);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Writes the whole text (retrying short writes).
    void Write(std::string_view text);
    // The system's default sound: the terminal bell.
    void Beep();

    // The next typed line without its line end; nothing at end of input
    // (also Ctrl+C anywhere, or Ctrl+D on an empty line). A notice's read
    // is served before every other waiting read. A secret line (a password)
    // is not echoed.
    std::optional<std::string> ReadLine(bool notice = false, bool secret = false);

    // A notice's line read whose place in the queue is taken when it is
    // made: keys typed from then on go to the notice. Made before the notice
    // is shown, an ENTER typed as soon as its text is visible answers the
    // notice even when the notice's own prompt is not written yet, instead
    // of the prompt it interrupted. Read() at most once; the place is given
    // up then, or when destroyed.
    class NoticeLine {
    public:
        explicit NoticeLine(Console& console);
        ~NoticeLine();
        NoticeLine(const NoticeLine&) = delete;
        NoticeLine& operator=(const NoticeLine&) = delete;
        std::optional<std::string> Read();

    private:
        Console& console_;
        int waiter_;
        bool read_ = false;
    };

    // The next key press, not echoed; an extended key comes as one key.
    // Nothing at end of input (also Ctrl+C).
    std::optional<ConsoleKey> ReadKey();
    // True once the input has ended; every later read gives nothing.
    bool Closed() const;

private:
    // The next key event for the waiter, reading the descriptor while the
    // waiter is the newest one; nothing at end of input.
    std::optional<KeyEvent> NextEvent(int waiter);
    int PushWaiter(bool notice, bool secret);
    // ReadLine for a waiter already pushed; pops it.
    std::optional<std::string> ReadLineAs(int waiter, bool notice, bool secret);
    void PopWaiter(int waiter, bool notice, bool secret);

    int inputFd_;
    int outputFd_;
    bool echo_;

    std::mutex writeMutex_;

    mutable std::mutex inputMutex_;
    std::condition_variable inputChanged_;
    // Waiting reads, the one served last; notices' ids are negative.
    std::vector<int> waiters_;
    int nextWaiter_ = 1;
    bool readerBusy_ = false;
    // Secret line reads waiting, and notice reads finished so far.
    int secretWaiters_ = 0;
    uint64_t noticesDone_ = 0;
    bool closed_ = false;
    std::string buffered_;
    TerminalKeyDecoder decoder_;
};

}  // namespace ondalink::console
