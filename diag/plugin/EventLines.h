#pragma once

// The readable lines of the UPS's event list (reply 109).

#include <cstddef>
#include <string>
#include <vector>

#include "common/GlobalUtils.h"
#include "diag/plugin/DllUtils.h"

namespace ondalink::plugin {

// The largest event table the server keeps; entries beyond it are not read,
// whatever count or field number a line carries.
inline constexpr size_t kMaxEventLines = 512;

// items is the split reply, item 0 the code. A count (field 1) that is not an
// integer gives one line, FormatMissingValue of it; a count below 1 the None
// word. Otherwise each later field "date,time,code" with a code 1..39 gives
// the date, a blank, the time, a blank and the code's text, leaving out a
// date or time that is "&"; other fields give no line.
std::vector<std::string> BuildEventLines(const StringList& items, const ValueWords& words);

}  // namespace ondalink::plugin
