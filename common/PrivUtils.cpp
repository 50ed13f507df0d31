/*
 * Converts between device bytes, least significant first, and decimal texts, and recognises a
 * refused command. Reply bytes are joined as unsigned values and reinterpreted as signed only
 * where the text needs a sign. In the other direction ParseInRange checks the whole text before
 * AppendBytes touches the list, which is why a bad setting leaves no partial bytes behind.
 */
#include "common/PrivUtils.h"

#include <optional>

namespace ondalink {
namespace {

// The value of text when it is a decimal integer within [min, max].
int64_t ParseInRange(std::string_view text, int64_t min, int64_t max, const char* what) {
    // Parsing in 64 bits lets a value just beyond a 32-bit limit reach the range test instead of
    // wrapping.
    const std::optional<int64_t> value = TryParseInt64(text);
    if (!value || *value < min || *value > max) {
        throw ConversionError(std::string(what) + ": \"" + std::string(text) + "\" is not a number from " +
                              std::to_string(min) + " to " + std::to_string(max));
    }
    return *value;
}

void AppendBytes(uint32_t value, int count, StringList& list) {
    for (int i = 0; i < count; ++i) {
        // The cast keeps the low eight bits of each shift: 300 as a word is 0x012C and appends
        // "44", then "1".
        list.push_back(ByteToText(static_cast<uint8_t>(value >> (8 * i))));
    }
}

uint32_t Combine(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // Each byte is widened to unsigned before shifting, so a top byte of 128 or more does not run
    // into the sign bit of an int.
    return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
           static_cast<uint32_t>(b3) << 24;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string ByteToText(uint8_t value) {
    return std::to_string(value);
}

std::string WordToText(uint8_t low, uint8_t high) {
    return std::to_string(static_cast<uint16_t>(low | high << 8));
}

std::string SmallIntToText(uint8_t low, uint8_t high) {
    // Bytes 0xFE and 0xFF join to 65534, which the signed 16-bit cast turns into -2.
    return std::to_string(static_cast<int16_t>(static_cast<uint16_t>(low | high << 8)));
}

std::string LongIntToText(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return std::to_string(static_cast<int32_t>(Combine(b0, b1, b2, b3)));
}

std::string DWordToText(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return std::to_string(Combine(b0, b1, b2, b3));
}

bool ReadByteValue(uint8_t value, uint8_t& destination) {
    const std::optional<int32_t> parsed = TryParseInt32(ByteToText(value));
    destination = parsed ? static_cast<uint8_t>(*parsed) : 0;
    return parsed.has_value();
}

bool ReadWordValue(uint8_t low, uint8_t high, uint16_t& destination) {
    const std::optional<int32_t> parsed = TryParseInt32(WordToText(low, high));
    destination = parsed ? static_cast<uint16_t>(*parsed) : 0;
    return parsed.has_value();
}

bool ReadDWordValue(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t& destination) {
    // A double word can reach 4294967295, beyond the signed 32-bit range, so this parse needs 64
    // bits where the byte and word readers do with 32.
    const std::optional<int64_t> parsed = TryParseInt64(DWordToText(b0, b1, b2, b3));
    destination = parsed ? static_cast<uint32_t>(*parsed) : 0;
    return parsed.has_value();
}

void WordToByteTexts(std::string_view text, StringList& list) {
    // The range joins signed and unsigned words, so "-1" and "65535" both append "255" twice.
    const int64_t value = ParseInRange(text, INT16_MIN, UINT16_MAX, "WordToByteTexts");
    AppendBytes(static_cast<uint32_t>(value), 2, list);
}

void LongIntToByteTexts(std::string_view text, StringList& list) {
    const int64_t value = ParseInRange(text, INT32_MIN, INT32_MAX, "LongIntToByteTexts");
    AppendBytes(static_cast<uint32_t>(value), 4, list);
}

void DWordToByteTexts(std::string_view text, StringList& list) {
    const int64_t value = ParseInRange(text, 0, UINT32_MAX, "DWordToByteTexts");
    AppendBytes(static_cast<uint32_t>(value), 4, list);
}

std::string DigitsToBcdText(std::string_view digits) {
    // The length tests come first, so neither index is read past the end of the text.
    if (digits.empty() || digits.size() > 2 || !IsDigit(digits[0]) || (digits.size() == 2 && !IsDigit(digits[1]))) {
        throw ConversionError("DigitsToBcdText: \"" + std::string(digits) + "\" is not one or two decimal digits");
    }
    if (digits.size() == 1) {
        return std::string(1, digits[0]);
    }
    // The first digit goes to the high four bits: "10" gives "16", while "07" gives "7", the same
    // as the single digit.
    return std::to_string((digits[0] - '0') * 16 + (digits[1] - '0'));
}

bool IsNotKo(char first, char second) {
    return !(first == 'K' && second == 'o');
}

bool ReplyAccepted(std::string_view payload) {
    if (payload.size() < 3) {
        return true;
    }
    return IsNotKo(payload[1], payload[2]);
}

}  // namespace ondalink
