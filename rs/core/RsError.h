#pragma once

// The error display of the remote-shutdown server.

#include <string>

namespace ondalink::rs {

// The text of an error: with an ERRORS text for the number in the language
// file, "Error Code: <n> - <text, "$" filled with argument when one is
// given> <ERRORS text of 100001>"; without one, the system's message for the
// number as "<message> (error code: <n>)".
std::string RsErrorText(const std::string& languageFile, int errorNumber, const std::string& argument);

// Beeps (where a desktop is attached) and shows RsErrorText through the
// non-blocking message box program with the error icon. Never blocks.
void ShowRsError(const std::string& languageFile, int errorNumber, const std::string& argument);

}  // namespace ondalink::rs
