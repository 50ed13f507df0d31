#pragma once

// The monitor's key model: a key press as the console reports it (virtual-key
// code, modifier state, character) and the table that turns the keys without
// a character into the PC BIOS extended key codes.

#include <array>
#include <cstdint>
#include <optional>

namespace ondalink::console {

// Windows virtual-key codes of the keys the table knows.
namespace vk {
inline constexpr uint16_t kBackspace = 8;
inline constexpr uint16_t kTab = 9;
inline constexpr uint16_t kEnter = 13;
inline constexpr uint16_t kEscape = 27;
inline constexpr uint16_t kSpace = 32;
inline constexpr uint16_t kPageUp = 33;
inline constexpr uint16_t kPageDown = 34;
inline constexpr uint16_t kEnd = 35;
inline constexpr uint16_t kHome = 36;
inline constexpr uint16_t kLeft = 37;
inline constexpr uint16_t kUp = 38;
inline constexpr uint16_t kRight = 39;
inline constexpr uint16_t kDown = 40;
inline constexpr uint16_t kInsert = 45;
inline constexpr uint16_t kDelete = 46;
inline constexpr uint16_t kDigit0 = 48;   // '0'..'9' are 48..57
inline constexpr uint16_t kLetterA = 65;  // 'A'..'Z' are 65..90
inline constexpr uint16_t kNumpad0 = 96;  // keypad 0..9 are 96..105
inline constexpr uint16_t kMultiply = 106;
inline constexpr uint16_t kAdd = 107;
inline constexpr uint16_t kSubtract = 109;
inline constexpr uint16_t kDecimal = 110;
inline constexpr uint16_t kDivide = 111;
inline constexpr uint16_t kF1 = 112;  // F1..F12 are 112..123
inline constexpr uint16_t kShift = 16;
inline constexpr uint16_t kControl = 17;
inline constexpr uint16_t kMenu = 18;  // Alt
inline constexpr uint16_t kOemSemicolon = 186;
inline constexpr uint16_t kOemPlus = 187;  // '='
inline constexpr uint16_t kOemComma = 188;
inline constexpr uint16_t kOemMinus = 189;
inline constexpr uint16_t kOemPeriod = 190;
inline constexpr uint16_t kOemSlash = 191;
inline constexpr uint16_t kOemBacktick = 192;
inline constexpr uint16_t kOemOpenBracket = 219;
inline constexpr uint16_t kOemBackslash = 220;
inline constexpr uint16_t kOemCloseBracket = 221;
inline constexpr uint16_t kOemQuote = 222;
}  // namespace vk

// Modifier state of a key press (either side of the keyboard counts).
enum KeyModifier : uint8_t {
    kModNone = 0,
    kModShift = 1,
    kModCtrl = 2,
    kModAlt = 4,
};

// One key-down event: a character other than 0 wins; without a character the
// virtual-key code and the modifiers decide.
struct KeyEvent {
    char character = 0;
    uint16_t virtualKey = 0;
    uint8_t modifiers = kModNone;
    bool operator==(const KeyEvent&) const = default;
};

// What ReadKey gives: a character, or, for an extended key, character 0 and
// the key's second code. Both halves of an extended key travel together, so
// its second code can never be taken for the answer to the next prompt.
struct ConsoleKey {
    char character = 0;
    uint8_t extendedCode = 0;
    bool IsExtended() const { return character == 0; }
    bool operator==(const ConsoleKey&) const = default;
};

// One row of the key table: the virtual-key code and the code alone, with
// Shift, with Ctrl and with Alt. 256 + n is the extended key with second code
// n; a code below 256 or kNoKeyCode gives nothing.
struct KeyTableRow {
    uint16_t virtualKey;
    std::array<uint16_t, 4> codes;  // alone, Shift, Ctrl, Alt
};
inline constexpr uint16_t kNoKeyCode = 0xFFFF;

extern const std::array<KeyTableRow, 89> ConsoleKeyTable;

// The code of the table for the key: the column is chosen by Alt, then Ctrl,
// then Shift, else the plain one; kNoKeyCode when the key has no row.
uint16_t KeyTableCode(uint16_t virtualKey, uint8_t modifiers);

// The key press the monitor reads from the event, or nothing when the event
// gives no key (a modifier alone, a key without a row, a table code below
// 256, a letter without modifier and without character).
std::optional<ConsoleKey> ResolveKeyEvent(const KeyEvent& event);

}  // namespace ondalink::console
