/*
 * Lets one number stand for either the core's own start errors or a plain errno: the language file
 * is asked first, and a number without a text there is read as an errno.
 */
#include "rs/core/RsError.h"

#include <cstring>

#include <fmt/format.h>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"

namespace ondalink::rs {

std::string RsErrorText(const std::string& languageFile, int errorNumber, const std::string& argument) {
    const std::string text = ReadLangText(languageFile, "ERRORS", std::to_string(errorNumber));
    if (text.empty()) {
        return fmt::format("{} (error code: {})", std::strerror(errorNumber), errorNumber);
    }
    const std::string filled = argument.empty() ? ExpandLineBreaks(text) : ExpandText(text, argument);
    return fmt::format("Error Code: {} - {} {}", errorNumber, filled,
                       ExpandLineBreaks(ReadLangText(languageFile, "ERRORS", "100001")));
}

void ShowRsError(const std::string& languageFile, int errorNumber, const std::string& argument) {
    // Without an installed desktop only the beep is skipped; the message is still sent.
    if (auto ui = DesktopUiHook::Instance().Installed()) {
        ui->Beep();
    }
    ShowErrorMessage(RsErrorText(languageFile, errorNumber, argument), true);
}

}  // namespace ondalink::rs
