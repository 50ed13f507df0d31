#pragma once

// The suite's line scrambler. Every text sent over TCP and every line of the
// model database travels as upper-case hex digits of a running-key transform:
// it keeps the text from a casual look and gives each line a printable
// alphabet, so CR LF can always end a line. It is not encryption.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink {

// The key constants, one set for every program and for the model database:
// changing any of them breaks every peer and the shipped bin/upsdb.ups.
// The multiplier is 1 mod 4 and the addend odd, so the key step runs through
// all 65536 states; the seed's high byte is non-zero, so the first byte is
// not sent in clear.
inline constexpr uint16_t kScramblerSeed = 0xC3A5;
inline constexpr uint16_t kScramblerMultiplier = 0x6F2D;
inline constexpr uint16_t kScramblerAddend = 0x2B67;
static_assert((kScramblerMultiplier & 3) == 1, "multiplier must be 1 mod 4");
static_assert((kScramblerAddend & 1) == 1, "addend must be odd");
static_assert((kScramblerSeed >> 8) != 0, "seed high byte must not be zero");

// The key after a byte that scrambled to s: (key + s) * multiplier + addend,
// modulo 65536. Both directions step with the scrambled byte.
constexpr uint16_t NextScramblerKey(uint16_t key, uint8_t s) {
    return static_cast<uint16_t>(
        (static_cast<uint32_t>(static_cast<uint16_t>(key + s)) * kScramblerMultiplier + kScramblerAddend) & 0xFFFF);
}

// Two upper-case hex digits per byte of clear (each byte XORed with the key's
// high byte); the empty text for an empty one. The same text always gives the
// same line.
std::string ScrambleText(std::string_view clear);

// The clear bytes of a scrambled text. Hex digits of either case; an odd last
// character is ignored; a pair that is not two hex digits reads as 0 (and the
// key steps with 0). Never fails: any input gives some output.
std::string UnscrambleText(std::string_view scrambled);

// Empties list and fills it with the unscrambled lines of fileName, one item
// per line (an empty line gives an empty item; CR LF, LF or a lone CR end a
// line; lines are cut at kMaxTextLineBytes and at most kMaxScrambledLines are
// read). Returns 0, or the errno of the first failed step (ENOENT = 2 for a
// missing file; EFBIG when the file holds more lines); the items read before
// a failure stay. Never raises.
inline constexpr std::size_t kMaxScrambledLines = 100000;
int LoadScrambledList(StringList& list, const std::string& fileName);

}  // namespace ondalink
