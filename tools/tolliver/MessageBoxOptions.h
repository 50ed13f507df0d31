#pragma once

// The message box program's command line and the texts it shows, apart from
// the window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace ondalink::tools {

struct MessageBoxOptions {
    std::string message;   // after "/M:", as given (not upper-cased), trimmed
    std::string iconText;  // after "/I:", trimmed

    bool operator==(const MessageBoxOptions&) const = default;
};

// Reads the arguments in order. In each, upper-cased for the search only,
// the first "/M:" sets the message to the rest of the argument and the first
// "/I:" sets the icon text to the rest after it; a later argument replaces
// what an earlier one set. One argument may set both.
MessageBoxOptions ParseMessageBoxOptions(const std::vector<std::string>& args);

// The image of an icon number: 64 information (0), 48 warning (1), 16 error
// (2); nothing for any other or non-numeric text (no icon).
std::optional<int> IconImageIndex(std::string_view iconText);

// What the box shows: the date and time in the fixed formats
// ("31/12/2026 23:59:07"), CR LF, CR LF, then the message unchanged.
std::string MessageBoxText(const platform::LocalTime& now, std::string_view message);

// The box's text for a console without a display: "Ondalink: " and the text,
// CR LF and lone CRs as line breaks, other control characters as '?', so
// that a message cannot drive the terminal. Ends with a line break.
std::string ConsoleNoticeText(std::string_view boxText);

}  // namespace ondalink::tools
