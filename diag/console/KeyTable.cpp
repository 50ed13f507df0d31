/*
 * Turns key-down events into what the monitor reads: a plain character, or an extended key as
 * character 0 plus its second code. ResolveKeyEvent passes on a character when the event has one
 * and otherwise asks KeyTableCode, which scans ConsoleKeyTable for the key and picks one column by
 * modifier. Table codes carry 256 on top of the second code, so a usable entry can be told from an
 * empty one before the offset is taken off again.
 */
#include "diag/console/KeyTable.h"

namespace ondalink::console {

namespace {

// The offset of 256 marks an extended code: E(59) is 315, and ResolveKeyEvent takes 256 off to get
// 59 back.
constexpr uint16_t E(uint16_t second) {
    return static_cast<uint16_t>(256 + second);
}
constexpr uint16_t N = kNoKeyCode;

// A row whose only extended code is the one with Alt.
constexpr KeyTableRow AltOnly(uint16_t virtualKey, uint16_t second) {
    // Columns stand in the order alone, Shift, Ctrl, Alt, which KeyTableCode relies on by index.
    return {virtualKey, {N, N, N, E(second)}};
}

}  // namespace

// The PC BIOS extended key codes, one row per key; the first matching row
// wins.
const std::array<KeyTableRow, 89> ConsoleKeyTable = {{
    {vk::kBackspace, {N, N, N, E(14)}},
    {vk::kTab, {N, E(15), E(148), E(165)}},
    {vk::kEnter, {N, N, N, E(166)}},
    {vk::kEscape, {N, N, N, E(1)}},
    {vk::kSpace, {N, N, E(3), N}},
    // Digits: Ctrl+2 is the NUL key; Alt gives 129 for 0 and 120..128 for 1..9.
    AltOnly(48, 129),
    AltOnly(49, 120),
    {50, {N, N, E(3), E(121)}},
    AltOnly(51, 122),
    AltOnly(52, 123),
    AltOnly(53, 124),
    AltOnly(54, 125),
    AltOnly(55, 126),
    AltOnly(56, 127),
    AltOnly(57, 128),
    // Letters: Alt gives the keyboard scan code of the letter.
    AltOnly('A', 30),
    AltOnly('B', 48),
    AltOnly('C', 46),
    AltOnly('D', 32),
    AltOnly('E', 18),
    AltOnly('F', 33),
    AltOnly('G', 34),
    AltOnly('H', 35),
    AltOnly('I', 23),
    AltOnly('J', 36),
    AltOnly('K', 37),
    AltOnly('L', 38),
    AltOnly('M', 50),
    AltOnly('N', 49),
    AltOnly('O', 24),
    AltOnly('P', 25),
    AltOnly('Q', 16),
    AltOnly('R', 19),
    AltOnly('S', 31),
    AltOnly('T', 20),
    AltOnly('U', 22),
    AltOnly('V', 47),
    AltOnly('W', 17),
    AltOnly('X', 45),
    AltOnly('Y', 21),
    AltOnly('Z', 44),
    // Navigation keys.
    {vk::kPageUp, {E(73), E(73), E(132), E(153)}},
    {vk::kPageDown, {E(81), E(81), E(118), E(161)}},
    {vk::kEnd, {E(79), E(79), E(117), E(159)}},
    {vk::kHome, {E(71), E(71), E(119), E(151)}},
    {vk::kLeft, {E(75), E(75), E(115), E(155)}},
    {vk::kUp, {E(72), E(72), E(141), E(152)}},
    {vk::kRight, {E(77), E(77), E(116), E(157)}},
    {vk::kDown, {E(80), E(80), E(145), E(160)}},
    {vk::kInsert, {E(82), E(82), E(146), E(162)}},
    {vk::kDelete, {E(83), E(83), E(147), E(163)}},
    // Keypad digits: with Shift they act as the navigation keys.
    {96, {N, E(82), E(146), N}},
    {97, {N, E(79), E(117), N}},
    {98, {N, E(80), E(145), N}},
    {99, {N, E(81), E(118), N}},
    {100, {N, E(75), E(115), N}},
    {101, {N, E(76), E(143), N}},
    {102, {N, E(77), E(116), N}},
    {103, {N, E(71), E(119), N}},
    {104, {N, E(72), E(141), N}},
    {105, {N, E(73), E(132), N}},
    // Keypad operators.
    {vk::kMultiply, {N, N, E(150), E(55)}},
    {vk::kAdd, {N, N, E(144), E(78)}},
    {vk::kSubtract, {N, N, E(142), E(74)}},
    {vk::kDecimal, {N, N, E(83), E(147)}},
    {vk::kDivide, {N, N, E(149), E(164)}},
    // Function keys.
    {112, {E(59), E(84), E(94), E(104)}},
    {113, {E(60), E(85), E(95), E(105)}},
    {114, {E(61), E(86), E(96), E(106)}},
    {115, {E(62), E(87), E(97), E(107)}},
    {116, {E(63), E(88), E(98), E(108)}},
    {117, {E(64), E(89), E(99), E(109)}},
    {118, {E(65), E(90), E(100), E(110)}},
    {119, {E(66), E(91), E(101), E(111)}},
    {120, {E(67), E(92), E(102), E(112)}},
    {121, {E(68), E(93), E(103), E(113)}},
    {122, {E(133), E(135), E(137), E(139)}},
    {123, {E(134), E(136), E(138), E(140)}},
    // Punctuation keys: Alt only.
    AltOnly(vk::kOemBackslash, 43),
    AltOnly(vk::kOemSlash, 53),
    AltOnly(vk::kOemMinus, 130),
    AltOnly(vk::kOemPlus, 131),
    AltOnly(vk::kOemOpenBracket, 26),
    AltOnly(vk::kOemCloseBracket, 27),
    AltOnly(vk::kOemSemicolon, 39),
    AltOnly(vk::kOemQuote, 40),
    AltOnly(vk::kOemComma, 51),
    AltOnly(vk::kOemPeriod, 52),
    AltOnly(vk::kOemBacktick, 41),
}};

uint16_t KeyTableCode(uint16_t virtualKey, uint8_t modifiers) {
    // A linear scan, so row order matters only if a key appears twice. The array size is part of
    // its type: a new row needs the 89 raised in both the definition and the header.
    for (const KeyTableRow& row : ConsoleKeyTable) {
        if (row.virtualKey != virtualKey) {
            continue;
        }
        // One column is chosen and nothing falls back to another: Ctrl+Shift+F1 takes the Ctrl
        // code E(94), and Alt with keypad 0 gives kNoKeyCode although that row has Shift and Ctrl
        // codes.
        if (modifiers & kModAlt) {
            return row.codes[3];
        }
        if (modifiers & kModCtrl) {
            return row.codes[2];
        }
        if (modifiers & kModShift) {
            return row.codes[1];
        }
        return row.codes[0];
    }
    return kNoKeyCode;
}

std::optional<ConsoleKey> ResolveKeyEvent(const KeyEvent& event) {
    // A character ends the lookup whatever the modifiers are, so the table only sees events
    // without one.
    if (event.character != 0) {
        return ConsoleKey{event.character, 0};
    }
    // A letter without modifier and without character gives its character,
    // which is 0 here: nothing.
    const bool isLetter = event.virtualKey >= 'A' && event.virtualKey <= 'Z';
    if (isLetter && event.modifiers == kModNone) {
        return std::nullopt;
    }
    const uint16_t code = KeyTableCode(event.virtualKey, event.modifiers);
    // kNoKeyCode needs its own test because it lies above 256: 0xFFFF less 256 would be cut to the
    // second code 255.
    if (code == kNoKeyCode || code < 256) {
        return std::nullopt;
    }
    // Alt+A without a character arrives as 286 and leaves as 30. The largest code in the table is
    // E(166), so the difference fits the byte.
    return ConsoleKey{0, static_cast<uint8_t>(code - 256)};
}

}  // namespace ondalink::console
