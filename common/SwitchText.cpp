/*
 * Matches command-line switches without regard to case; bytes outside a-z pass through unchanged,
 * so accented letters must match exactly.
 */
#include "common/SwitchText.h"

namespace ondalink {

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool IsSwitch(std::string_view arg, std::string_view switchText) {
    return arg.size() == switchText.size() && UpperAscii(arg) == UpperAscii(switchText);
}

}  // namespace ondalink
