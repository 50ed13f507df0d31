#pragma once

// The command-line switches of the tools compare without regard to case,
// ASCII letters only, as the suite's single-byte texts always have.

#include <string>
#include <string_view>

namespace ondalink {

// text with a-z turned into A-Z; every byte stays where it was, so a
// position found in the result holds in text too.
std::string UpperAscii(std::string_view text);

// True when arg is the switch, compared whole without regard to case.
bool IsSwitch(std::string_view arg, std::string_view switchText);

}  // namespace ondalink
