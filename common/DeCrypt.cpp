/*
 * Turns text into a line of hex digits and back, and loads a whole file of such lines. Both
 * directions start from the same seed and step the key with the scrambled byte, which each of them
 * has at hand, so they stay in step. The key restarts for each text, so every line can be decoded
 * on its own.
 */
#include "common/DeCrypt.h"

#include <array>
#include <cerrno>

namespace ondalink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of a hex digit of either case; -1 for any other byte.
constexpr std::array<int8_t, 256> MakeHexValues() {
    std::array<int8_t, 256> values{};
    for (int i = 0; i < 256; ++i) {
        // Zero is a real digit value, so other bytes need -1 to be told apart.
        values[i] = -1;
    }
    for (int i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<int8_t>(10 + i);
        values['a' + i] = static_cast<int8_t>(10 + i);
    }
    return values;
}

constexpr std::array<int8_t, 256> kHexValues = MakeHexValues();

}  // namespace

std::string ScrambleText(std::string_view clear) {
    std::string result(clear.size() * 2, '\0');
    char* out = result.data();
    uint16_t key = kScramblerSeed;
    for (const char c : clear) {
        // From the seed, 'A' (0x41) becomes 0x41 ^ 0xC3 = 0x82; the key is then 0x8F42, so a
        // second 'A' becomes 0xCE.
        const uint8_t s = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (key >> 8));
        *out++ = kHexDigits[s >> 4];
        *out++ = kHexDigits[s & 0x0F];
        key = NextScramblerKey(key, s);
    }
    return result;
}

std::string UnscrambleText(std::string_view scrambled) {
    const std::size_t pairs = scrambled.size() / 2;
    std::string result(pairs, '\0');
    const char* in = scrambled.data();
    uint16_t key = kScramblerSeed;
    for (std::size_t i = 0; i < pairs; ++i, in += 2) {
        const int high = kHexValues[static_cast<uint8_t>(in[0])];
        const int low = kHexValues[static_cast<uint8_t>(in[1])];
        const uint8_t s = (high < 0 || low < 0) ? 0 : static_cast<uint8_t>(high << 4 | low);
        result[i] = static_cast<char>(s ^ (key >> 8));
        key = NextScramblerKey(key, s);
    }
    return result;
}

int LoadScrambledList(StringList& list, const std::string& fileName) {
    list.clear();
    // ReadTextLines also returns 0 when the callback stops it, so this flag is what reveals a
    // surplus line.
    bool tooMany = false;
    const int result = ReadTextLines(fileName, kMaxTextLineBytes, [&](std::string&& line) {
        if (list.size() >= kMaxScrambledLines) {
            tooMany = true;
            return false;
        }
        list.push_back(UnscrambleText(line));
        return true;
    });
    if (result != 0) {
        return result;
    }
    return tooMany ? EFBIG : 0;
}

}  // namespace ondalink
