#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/protocols/Pantor.h"

namespace ondalink::server {

// Decoding of the Pantor protocol's replies into the UPS data record. P1, P2,
// ... are the parameter bytes after the command byte.

// Widths of a reply value; the two top values of each width are markers.
enum class PantorWidth { kByte, kWord, kSignedWord, kDWord };

// The decimal text of value, or "&" / "@" for the two top values of its
// width (byte 254/255, word 65534/65535, signed word 32766/32767, double word
// 4294967294/4294967295).
std::string InvalidMarker(int64_t value, PantorWidth width);
// "1" for 1, "0" for 0, "&" for anything else.
std::string FlagByte(uint8_t value);
// "1" when every bit of mask is set in value, else "0".
std::string BitFlag(uint32_t value, uint32_t mask);
// "a.bb" or "a.bb.cc" of byte-value texts, a one-digit b or c with a leading
// zero; "&" when a or b is "&"; c is left out when empty or "&".
std::string VersionText(const std::string& a, const std::string& b, const std::string& c = "");
// The bytes as characters, trimmed of blanks and control characters at both
// ends; "&" when nothing is left. Inner control characters and "|" (which
// would split a diagnostic line) become blanks.
std::string BytesToText(std::string_view bytes);
// The load in percent of actual against nominal (texts of word values): -1
// when nominal is a marker, -2 when actual is, 0 for a nominal of 0.
float LoadPercent(const std::string& nominal, const std::string& actual);
// The decimal text of the high nibble followed by that of the low nibble.
std::string BcdText(uint8_t value);

// Date ("dd/MM/yyyy") and time ("hh:mm:ss") of an event stamp in seconds
// since 1 January 2000.
struct PantorEventTime {
    std::string Date;
    std::string Time;
};
PantorEventTime PantorEventDateTime(uint32_t seconds);

// Decodes one reply payload (CMD, P1..Pn, CHK) into the record, and for the
// walks (text tables, event list, battery test) queues the next command.
// 1 for the commands the protocol defines; 0, with nothing changed, for a
// refusal ("K", "o" as P1, P2), an unknown command, or a payload too short
// for what its command reads.
int DecodePantorReply(ProtocolContext& ctx, PantorState& state, std::string_view payload);

}  // namespace ondalink::server
