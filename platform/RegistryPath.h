#pragma once

#include <string>
#include <string_view>

namespace ondalink::platform {

// "\Software\\Korvane\" -> "Software\Korvane": no leading, trailing or doubled
// backslashes. Case is kept.
std::string NormalizeKeyPath(std::string_view key);
// NormalizeKeyPath folded to lower case (ASCII), for comparisons.
std::string FoldKeyPath(std::string_view key);
// A value name folded to lower case (ASCII).
std::string FoldName(std::string_view name);

}  // namespace ondalink::platform
