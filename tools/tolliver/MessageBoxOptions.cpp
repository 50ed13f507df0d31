/*
 * Reads the message and icon switches and prepares the text in two steps. MessageBoxText puts date
 * and time before the message, and ConsoleNoticeText takes such a finished text and rewrites its
 * control characters for a terminal.
 */
#include "tools/tolliver/MessageBoxOptions.h"

#include "common/GlobalUtils.h"
#include "common/SwitchText.h"
#include "common/WinUtils.h"

namespace ondalink::tools {
namespace {

// The rest of arg after the first (case-blind) occurrence of the switch.
std::optional<std::string> ValueAfter(const std::string& arg, const std::string& upper, std::string_view switchText) {
    // The position is found in upper but used in arg, so both must have the same length.
    const size_t at = upper.find(switchText);
    if (at == std::string::npos) return std::nullopt;
    return Trim(std::string_view(arg).substr(at + switchText.size()));
}

}  // namespace

MessageBoxOptions ParseMessageBoxOptions(const std::vector<std::string>& args) {
    MessageBoxOptions options;
    for (const std::string& arg : args) {
        const std::string upper = UpperAscii(arg);
        // Both searches see the whole argument: "/M:Low /I:48" as one argument gives the message
        // "Low /I:48" and the icon text "48".
        if (auto message = ValueAfter(arg, upper, "/M:")) options.message = std::move(*message);
        if (auto icon = ValueAfter(arg, upper, "/I:")) options.iconText = std::move(*icon);
    }
    return options;
}

std::optional<int> IconImageIndex(std::string_view iconText) {
    const auto number = TryParseInt32(iconText);
    if (!number) return std::nullopt;
    switch (*number) {
        case kIconInformation:
            return 0;
        case kIconWarning:
            return 1;
        case kIconError:
            return 2;
        default:
            return std::nullopt;
    }
}

std::string MessageBoxText(const platform::LocalTime& now, std::string_view message) {
    FormatSettings settings;
    SetFixedFormatSettings(settings);
    std::string text = FormatDate(now, settings) + " " + FormatTime(now, settings);
    text += "\r\n\r\n";
    text += message;
    return text;
}

std::string ConsoleNoticeText(std::string_view boxText) {
    std::string text = std::string(kProductTitle) + ": ";
    for (size_t i = 0; i < boxText.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative and
        // turn into '?'.
        const unsigned char c = static_cast<unsigned char>(boxText[i]);
        if (c == '\r') {
            text += '\n';
            // Skips the LF of a pair: "a", CR, LF, "b" gives one line break, while CR, CR gives
            // two.
            if (i + 1 < boxText.size() && boxText[i + 1] == '\n') ++i;
        } else if (c == '\n' || c == '\t') {
            text += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            text += '?';
        } else {
            text += static_cast<char>(c);
        }
    }
    text += '\n';
    return text;
}

}  // namespace ondalink::tools
