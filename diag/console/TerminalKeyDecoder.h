#pragma once

// Turns the bytes a terminal sends for key presses (plain characters, control
// bytes, ESC-prefixed Alt keys, CSI and SS3 sequences of xterm-like
// terminals and the Linux console) into console key events.

#include <cstdint>
#include <optional>
#include <string>

#include "diag/console/KeyTable.h"

namespace ondalink::console {

class TerminalKeyDecoder {
public:
    // How long a caller waits after ESC for the rest of a sequence before it
    // calls Flush (a lone ESC is the Escape key).
    static constexpr int kEscapeTimeoutMs = 50;

    // Takes the next byte; returns the key event it completes, if any. An
    // unknown or overlong sequence is dropped.
    std::optional<KeyEvent> Feed(uint8_t byte);
    // No byte came within the escape time-out: a pending lone ESC gives the
    // Escape key, any other incomplete sequence is dropped. Call it at every
    // pause of the input.
    std::optional<KeyEvent> Flush();
    // True while an escape sequence is incomplete.
    bool Pending() const { return state_ != State::Ground; }

private:
    enum class State { Ground, Escape, Csi, Ss3 };

    std::optional<KeyEvent> FeedGround(uint8_t byte);
    std::optional<KeyEvent> FinishCsi(uint8_t final);
    std::optional<KeyEvent> FinishSs3(uint8_t final);

    State state_ = State::Ground;
    std::string params_;
    bool afterCr_ = false;
    // ESC [ [ seen: the Linux console's F1 to F5 follow.
    bool linuxFunctionKey_ = false;
};

}  // namespace ondalink::console
