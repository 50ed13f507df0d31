/*
 * Decodes terminal input one byte at a time with a small state machine, so a sequence may be split
 * over several reads. ESC leads from Ground to Escape, and "[" or "O" leads on to Csi or Ss3,
 * where parameter characters gather in params_ until a final byte lets FinishCsi or FinishSs3 look
 * up the key. The caller has to call Flush when the input pauses, since only the pause tells a
 * lone Escape key from the start of a sequence.
 */
#include "diag/console/TerminalKeyDecoder.h"

#include "common/GlobalUtils.h"

namespace ondalink::console {

namespace {

// Longest parameter text of a CSI sequence that is still taken for a key.
constexpr std::size_t kMaxParams = 16;

// Char makes events that carry a character and no modifiers; Key makes events with character 0, a
// virtual key and modifiers.
KeyEvent Char(char c, uint16_t virtualKey = 0) {
    return KeyEvent{c, virtualKey, kModNone};
}
KeyEvent Key(uint16_t virtualKey, uint8_t modifiers) {
    return KeyEvent{0, virtualKey, modifiers};
}

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
uint8_t ModifiersFromParam(int param) {
    // A missing parameter arrives as 0 and means no modifier, just as 1 does. Example: 6 gives
    // bits 5, which sets Shift (1) and Ctrl (4).
    if (param < 2) {
        return kModNone;
    }
    const int bits = param - 1;
    uint8_t mods = kModNone;
    if (bits & 1) mods |= kModShift;
    // Meta is reported as Alt: 9 gives bits 8 and so kModAlt.
    if (bits & (2 | 8)) mods |= kModAlt;
    if (bits & 4) mods |= kModCtrl;
    return mods;
}

// The parameters of a CSI or SS3 sequence: the first number and the modifier
// number after ";" (0 when missing).
void ParseParams(const std::string& params, int& first, int& modifier) {
    // Example: "1;5" gives first 1 and modifier 5, so ESC [ 1 ; 5 C becomes Right with Ctrl. A
    // part that does not parse counts as 0.
    StringList parts;
    SplitStringByChar(params, ';', parts, true);
    first = parts.empty() ? 0 : TryParseInt32(parts[0]).value_or(0);
    modifier = parts.size() < 2 ? 0 : TryParseInt32(parts[1]).value_or(0);
}

// The virtual key of a character typed with Alt (sent as ESC + character).
std::optional<uint16_t> AltVirtualKey(uint8_t c) {
    // Both cases of a letter give the upper-case code, so Alt+a and Alt+A produce the same event,
    // without Shift.
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= '0' && c <= '9') return c;
    switch (c) {
        case '\\':
            return vk::kOemBackslash;
        case '/':
            return vk::kOemSlash;
        case '-':
            return vk::kOemMinus;
        case '=':
            return vk::kOemPlus;
        case ']':
            return vk::kOemCloseBracket;
        case ';':
            return vk::kOemSemicolon;
        case '\'':
            return vk::kOemQuote;
        case ',':
            return vk::kOemComma;
        case '.':
            return vk::kOemPeriod;
        case '`':
            return vk::kOemBacktick;
        case '\r':
        case '\n':
            return vk::kEnter;
        case 0x7F:
        case 0x08:
            return vk::kBackspace;
        case '\t':
            return vk::kTab;
        case 0x1B:
            return vk::kEscape;
        default:
            return std::nullopt;
    }
}

// The key of a "CSI n ~" sequence.
std::optional<uint16_t> TildeVirtualKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return vk::kHome;
        case 2:
            return vk::kInsert;
        case 3:
            return vk::kDelete;
        case 4:
        case 8:
            return vk::kEnd;
        case 5:
            return vk::kPageUp;
        case 6:
            return vk::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            // The numbers leave out 16 and 22, so each run needs its own offset: 15 gives kF1 + 4
            // (F5), 17 gives kF1 + 5 (F6) and 23 gives kF1 + 10 (F11).
            return static_cast<uint16_t>(vk::kF1 + n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<uint16_t>(vk::kF1 + 5 + n - 17);
        case 23:
            return static_cast<uint16_t>(vk::kF1 + 10);
        case 24:
            return static_cast<uint16_t>(vk::kF1 + 11);
        default:
            return std::nullopt;
    }
}

// Final letters shared by CSI and SS3: cursor keys, Home/End and F1 to F4.
std::optional<uint16_t> LetterVirtualKey(uint8_t final) {
    switch (final) {
        case 'A':
            return vk::kUp;
        case 'B':
            return vk::kDown;
        case 'C':
            return vk::kRight;
        case 'D':
            return vk::kLeft;
        case 'H':
            return vk::kHome;
        case 'F':
            return vk::kEnd;
        case 'P':
            return vk::kF1;
        case 'Q':
            return static_cast<uint16_t>(vk::kF1 + 1);
        case 'R':
            return static_cast<uint16_t>(vk::kF1 + 2);
        case 'S':
            return static_cast<uint16_t>(vk::kF1 + 3);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<KeyEvent> TerminalKeyDecoder::Feed(uint8_t byte) {
    switch (state_) {
        case State::Ground:
            return FeedGround(byte);
        case State::Escape:
            // Going back to Ground first means that an Alt key ends the sequence here; only "["
            // and "O" open another state, and FeedGround may set its own.
            state_ = State::Ground;
            if (byte == '[') {
                state_ = State::Csi;
                params_.clear();
                linuxFunctionKey_ = false;
                return std::nullopt;
            }
            // Tested before the Alt table, so ESC followed by a capital O starts an SS3 sequence
            // and is not reported as Alt+O.
            if (byte == 'O') {
                state_ = State::Ss3;
                params_.clear();
                return std::nullopt;
            }
            // A second ESC is in the table too: ESC ESC gives Escape with Alt and does not start a
            // new sequence.
            if (auto key = AltVirtualKey(byte)) {
                return Key(*key, kModAlt);
            }
            // An Alt key the table does not know: the character alone.
            return FeedGround(byte);
        case State::Csi:
            // The Linux console sends F1 to F5 as ESC [ [ A .. E.
            if (byte == '[' && params_.empty() && !linuxFunctionKey_) {
                linuxFunctionKey_ = true;
                return std::nullopt;
            }
            if ((byte >= '0' && byte <= '9') || byte == ';') {
                params_ += static_cast<char>(byte);
                // The 17th character gives the sequence up, which keeps params_ bounded. The
                // leftover text does no harm, as the next ESC [ or ESC O clears it.
                if (params_.size() > kMaxParams) {
                    state_ = State::Ground;
                }
                return std::nullopt;
            }
            // Any other byte counts as the final one. The state is reset before the lookup, so an
            // unknown final byte also leaves the decoder in Ground.
            state_ = State::Ground;
            return FinishCsi(byte);
        case State::Ss3:
            if (byte >= '0' && byte <= '9') {
                params_ += static_cast<char>(byte);
                if (params_.size() > kMaxParams) {
                    state_ = State::Ground;
                }
                return std::nullopt;
            }
            state_ = State::Ground;
            return FinishSs3(byte);
    }
    return std::nullopt;
}

std::optional<KeyEvent> TerminalKeyDecoder::Flush() {
    // Has to be read before state_ is reset below.
    const bool loneEscape = state_ == State::Escape;
    // An LF that comes after a pause is a key of its own.
    afterCr_ = false;
    state_ = State::Ground;
    params_.clear();
    linuxFunctionKey_ = false;
    if (loneEscape) {
        return Char(27, vk::kEscape);
    }
    return std::nullopt;
}

std::optional<KeyEvent> TerminalKeyDecoder::FeedGround(uint8_t byte) {
    // Copied and cleared for each byte, so only an LF directly after a CR is swallowed: CR LF LF
    // gives two Enter keys.
    const bool afterCr = afterCr_;
    afterCr_ = false;
    switch (byte) {
        case 0x1B:
            state_ = State::Escape;
            return std::nullopt;
        case '\r':
            afterCr_ = true;
            return Char('\r', vk::kEnter);
        case '\n':
            // CR LF from a pipe or a file is one Enter.
            if (afterCr) {
                return std::nullopt;
            }
            // An LF alone is delivered as CR, so callers see the same character for Enter either
            // way.
            return Char('\r', vk::kEnter);
        case 0x7F:
        case 0x08:
            return Char(0x08, vk::kBackspace);
        case '\t':
            return Char('\t', vk::kTab);
        case 0x00:
            // Ctrl+Space (and Ctrl+2) send NUL.
            return Key(vk::kSpace, kModCtrl);
        default:
            // Other control bytes, and each single byte of a UTF-8 character, pass through as they
            // are with virtual key 0.
            return Char(static_cast<char>(byte));
    }
}

std::optional<KeyEvent> TerminalKeyDecoder::FinishCsi(uint8_t final) {
    if (linuxFunctionKey_) {
        linuxFunctionKey_ = false;
        params_.clear();
        if (final >= 'A' && final <= 'E') {
            // Example: ESC [ [ C gives kF1 + 2, which is F3.
            return Key(static_cast<uint16_t>(vk::kF1 + final - 'A'), kModNone);
        }
        return std::nullopt;
    }
    int first = 0;
    int modifier = 0;
    ParseParams(params_, first, modifier);
    params_.clear();
    const uint8_t mods = ModifiersFromParam(modifier);
    // The first number selects the key here: ESC [ 3 ; 2 ~ is Delete with Shift.
    if (final == '~') {
        if (auto key = TildeVirtualKey(first)) {
            return Key(*key, mods);
        }
        return std::nullopt;
    }
    // Terminals send ESC [ Z for Shift+Tab without a modifier parameter, so Shift is added to
    // whatever was parsed.
    if (final == 'Z') {
        return Key(vk::kTab, static_cast<uint8_t>(mods | kModShift));
    }
    // With a letter as the final byte the first number plays no part; only the modifier counts.
    if (auto key = LetterVirtualKey(final)) {
        return Key(*key, mods);
    }
    return std::nullopt;
}

std::optional<KeyEvent> TerminalKeyDecoder::FinishSs3(uint8_t final) {
    // The digits of an SS3 sequence are the modifier alone, with no ";" part: ESC O 5 P is F1 with
    // Ctrl.
    const uint8_t mods = ModifiersFromParam(TryParseInt32(params_).value_or(0));
    params_.clear();
    if (auto key = LetterVirtualKey(final)) {
        return Key(*key, mods);
    }
    // Keypad in application mode: digits and operators deliver their
    // character, as the keypad does on the console.
    switch (final) {
        case 'M':
            return Char('\r', vk::kEnter);
        case 'j':
            return Char('*', vk::kMultiply);
        case 'k':
            return Char('+', vk::kAdd);
        case 'm':
            return Char('-', vk::kSubtract);
        case 'n':
            return Char('.', vk::kDecimal);
        case 'o':
            return Char('/', vk::kDivide);
        default:
            break;
    }
    // The letters p to y stand for the digits 0 to 9: "s" gives the character 3 and kNumpad0 + 3.
    // Like the operators above, these go through Char, so parsed modifiers are not passed on.
    if (final >= 'p' && final <= 'y') {
        return Char(static_cast<char>('0' + final - 'p'), static_cast<uint16_t>(vk::kNumpad0 + final - 'p'));
    }
    return std::nullopt;
}

}  // namespace ondalink::console
