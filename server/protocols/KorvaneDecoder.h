#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

// Decodes one reply payload of the maker's protocol (CMD, P1..Pn, CHK, as
// cut by ParseKorvaneReply) into the UPS data record. The event-list (46) and
// calendar (52, 53) replies also walk their list: they change
// Transaction.RequestParams and queue the next read or write; in a calendar
// write the reply of 54 takes the flag it answers (item 1) from the request.
// Result 1: the reply completes its command; a refusal ("K", "o") always
// does, also of a reading without an acceptance check, which then changes
// nothing. Result 0: an unknown command, or a payload too short for its
// command (treated as damaged, so the reply time-out and its retries follow);
// nothing is changed then.
int DecodeKorvaneReply(ProtocolContext& ctx, std::string_view payload);

// "&" for "-2" (not reported), "@" for "-1" (not applicable), else the text.
std::string ValueText(const std::string& text);
// "*" for 0xAA (any), else the two decimal digits of a packed BCD byte
// (0x59 gives "59", 0x07 gives "07").
std::string BcdToText(uint8_t value);
// "&" when either text is "&" or "@" (or no number); else a x b / 10 with
// integer division, as text.
std::string TenthProduct(const std::string& a, const std::string& b);

// Longest lists the walks build from what a UPS reports: a device that never
// ends its list cannot make the server grow it without bound.
inline constexpr size_t kKorvaneMaxEvents = 256;
inline constexpr size_t kKorvaneMaxCalendarSteps = 255;

}  // namespace ondalink::server
