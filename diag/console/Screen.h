#pragma once

// The monitor's line-level output and prompts: blank lines, information and
// error lines, titles, numbered menus, listed screens with paging, and the
// prompts for answers, keys, yes/no, numbers and decimals. Nothing is ever
// cleared or positioned: everything scrolls. Output of the main thread and of
// the receive thread's notices goes through one console lock, so their lines
// never interleave.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "diag/console/Console.h"

namespace ondalink::console {

// Raised by a prompt when the input has ended (stdin closed, Ctrl+C, or
// Ctrl+D on an empty line): the monitor then quits as if Q was answered.
class InputClosed : public std::runtime_error {
public:
    InputClosed() : std::runtime_error("console input ended") {}
};

// The ENTER prompt that ends most screens.
inline constexpr std::string_view kEnterPrompt = "< Press \"ENTER\" to continue >";
inline constexpr std::string_view kRefreshPrompt = "< Press \"R\" to refresh or \"ENTER\" to continue >";
// ShowMenu's result for the exit answer.
inline constexpr int kMenuExit = 255;
// A bound of ParseIntInRange and AskNumber that means "no bound".
inline constexpr int kNoBound = -1;

// A whole number within the bounds (kNoBound: none on that side).
std::optional<int> ParseIntInRange(std::string_view text, int minimum, int maximum);
// A fixed-point decimal text ("12.5", "-3", ".5") as ten-thousandths; nothing
// when it is not one. Decimals beyond four are rounded half to even.
std::optional<int64_t> ParseDecimal(std::string_view text);
// True when the text, upper-cased, is "R".
bool IsRefreshKey(std::string_view text);
// "1" or "0".
std::string FlagText(bool flag);

class Screen {
public:
    explicit Screen(Console& console) : console_(console) {}

    Console& console() { return console_; }
    // The console lock: held to keep a group of lines together.
    std::recursive_mutex& lock() { return lock_; }

    void Write(std::string_view text);
    void Beep();
    void WriteBlankLines(int count);
    // A blank and the text, on one line.
    void WriteInfo(std::string_view text);
    // A beep, an empty line, " ERROR !  " and the text, an empty line.
    void WriteError(std::string_view text);
    // Two line ends, the title, a row of "-" as long as the title.
    void WriteTitle(std::string_view title);
    // "******** title ********".
    void WriteMenuTitle(std::string_view title);

    // The prompt (after an empty line when asked), then the typed line.
    std::string ReadAnswer(std::string_view prompt, bool emptyLineFirst);
    // The prompt (after an empty line), then a typed line that is not
    // echoed.
    std::string ReadPassword(std::string_view prompt);
    // The prompt and a blank, then one key press.
    ConsoleKey AskKey(std::string_view prompt, bool emptyLineFirst);
    // ReadAnswer; true only for "Y" or "y".
    bool AskYesNoLine(std::string_view prompt, bool emptyLineFirst);
    // A whole number in range, asked again with the range error until valid;
    // nothing on an empty answer.
    std::optional<int> AskNumber(std::string_view prompt, int minimum, int maximum);
    // A decimal number ("," or "." as the decimal point) as ten-thousandths,
    // asked again with "Number invalid !" until valid; nothing when empty.
    std::optional<int64_t> AskDecimal(std::string_view prompt);
    // "R" or the decimal text of a number in range; nothing when empty.
    std::optional<std::string> AskModuleOrRefresh(std::string_view prompt, int minimum, int maximum);

    // The numbered menu of entries (the first one is the title); the index
    // of the chosen entry from 0, or kMenuExit for the exit answer.
    int ShowMenu(const StringList& entries, std::string_view prompt, std::string_view exitAnswer);
    // The same with entries built anew every time the menu is shown (after a
    // bad answer too), so a menu follows the connection's state.
    int ShowMenu(const std::function<StringList()>& buildEntries, std::string_view prompt, std::string_view exitAnswer);
    // The title (first item) and the lines; with paging "< more >" is asked
    // before the 15th, 30th, ... line.
    void WriteLines(const StringList& list, bool paging);
    // WriteLines, then the refresh key prompt (true when R was pressed) or,
    // without refresh, the ENTER prompt (false).
    bool ShowScreen(const StringList& list, bool refresh, bool paging);
    // The server's notice, with its own ENTER prompt. Called from the
    // receive thread; a prompt of the main thread that it interrupted is
    // shown again afterwards. Ends quietly when the input has ended.
    void ShowBroadcast(std::string_view text);

private:
    std::string ReadLineOrThrow();

    Console& console_;
    std::recursive_mutex lock_;
    // The prompt the main thread waits at, written again after a notice.
    std::string waitingPrompt_;
};

}  // namespace ondalink::console
