#pragma once

// Value conversions between UPS reply bytes, the decimal texts of the UPS
// data record and the byte texts of device commands.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink {

// Raised when a text that should hold a number does not, or holds one the
// target width cannot take; the message names the text.
class ConversionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Decimal texts of reply bytes; multi-byte values come least significant
// byte first.
std::string ByteToText(uint8_t value);
std::string WordToText(uint8_t low, uint8_t high);                          // unsigned 16-bit
std::string SmallIntToText(uint8_t low, uint8_t high);                      // signed 16-bit
std::string LongIntToText(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);  // signed 32-bit
std::string DWordToText(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);    // unsigned 32-bit

// Store the value of reply bytes through its decimal text. True on success;
// false with 0 stored when the text does not convert back.
bool ReadByteValue(uint8_t value, uint8_t& destination);
bool ReadWordValue(uint8_t low, uint8_t high, uint16_t& destination);
bool ReadDWordValue(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t& destination);

// Append the decimal texts of the command bytes of a setting, least
// significant first. Throw ConversionError when text is not a decimal
// integer or does not fit: -32768..65535 for a word, the signed 32-bit range
// for a long (negative values give their two's-complement bytes),
// 0..4294967295 for a double word. Nothing is appended on error.
void WordToByteTexts(std::string_view text, StringList& list);
void LongIntToByteTexts(std::string_view text, StringList& list);
void DWordToByteTexts(std::string_view text, StringList& list);

// Packed BCD of one or two decimal digits, as a decimal text: "7" gives "7",
// "59" gives "89" (5 * 16 + 9). Throws ConversionError for anything else.
std::string DigitsToBcdText(std::string_view digits);

// False exactly when the two characters are "K" and "o" (case-sensitive).
bool IsNotKo(char first, char second);
// False when the reply payload's second and third characters (the two after
// the command byte) are "Ko", the device's refusal; true otherwise, also for
// a payload too short to hold them.
bool ReplyAccepted(std::string_view payload);

}  // namespace ondalink
