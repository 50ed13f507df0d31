/*
 * Writes titles, lists and menus to the console, asks the operator questions and parses the
 * answers. Output passes through Write under lock_, which must allow the same thread to lock it
 * again, because methods that hold it call others that take it. A prompt is written and noted in
 * waitingPrompt_ under the lock, but the read itself runs without it. That lets ShowBroadcast cut
 * in from another thread, take one ENTER for its notice and then write the interrupted prompt
 * again. When the input ends, the reading methods throw InputClosed.
 */
#include "diag/console/Screen.h"

#include <fmt/format.h>

#include <algorithm>

namespace ondalink::console {

namespace {

constexpr std::string_view kRangeError = "Number invalid or out of range ({} - {}) !";
constexpr std::string_view kMorePrompt = "< more >";
constexpr int kPageLines = 15;

// Changes only the ASCII letters a to z, whatever the locale; other bytes stay as they are.
std::string Upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return result;
}

}  // namespace

std::optional<int> ParseIntInRange(std::string_view text, int minimum, int maximum) {
    const auto value = TryParseInt32(text);
    if (!value) {
        return std::nullopt;
    }
    if (minimum != kNoBound && *value < minimum) {
        return std::nullopt;
    }
    if (maximum != kNoBound && *value > maximum) {
        return std::nullopt;
    }
    return *value;
}

// Returns the number in ten-thousandths: "12.5" gives 125000 and "-.5" gives -5000. At least one
// digit is needed before or after the point, so "" and "." give nothing.
std::optional<int64_t> ParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    const auto isDigits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Up to 14 whole digits keep the ten-thousandths inside 64 bits.
    if (!isDigits(whole) || !isDigits(fraction) || whole.size() > 14) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : whole) {
        value = value * 10 + (c - '0');
    }
    int64_t decimals = 0;
    // Takes exactly four decimals and fills missing ones with zeros: the 5 of "1.5" becomes 5000.
    for (std::size_t i = 0; i < 4; ++i) {
        decimals = decimals * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    value = value * 10000 + decimals;
    if (fraction.size() > 4) {
        // Round the rest half to even.
        const std::string_view rest = fraction.substr(4);
        // The value is still without its sign here, so the test for an odd value works. "1.00005"
        // is an exact half on the even 10000 and stays, "1.00015" goes from 10001 up to 10002, and
        // "1.000051" lies beyond the half and gives 10001.
        const int first = rest.front() - '0';
        const bool beyondHalf = first > 5 || (first == 5 && rest.find_first_not_of('0', 1) != std::string_view::npos);
        if (beyondHalf || (first == 5 && !beyondHalf && (value % 2) == 1)) {
            ++value;
        }
    }
    return negative ? -value : value;
}

bool IsRefreshKey(std::string_view text) {
    return Upper(text) == "R";
}

std::string FlagText(bool flag) {
    return flag ? "1" : "0";
}

void Screen::Write(std::string_view text) {
    std::lock_guard guard(lock_);
    console_.Write(text);
}

void Screen::Beep() {
    console_.Beep();
}

void Screen::WriteBlankLines(int count) {
    // A negative count writes nothing; without the clamp, the cast would turn it into a huge
    // length.
    Write(std::string(static_cast<std::size_t>(std::max(count, 0)), '\n'));
}

void Screen::WriteInfo(std::string_view text) {
    Write(fmt::format(" {}\n", text));
}

void Screen::WriteError(std::string_view text) {
    // Held over all the calls below, so that text from another thread cannot land inside the error
    // block.
    std::lock_guard guard(lock_);
    Beep();
    WriteBlankLines(1);
    WriteInfo(fmt::format("ERROR !  {}", text));
    WriteBlankLines(1);
}

void Screen::WriteTitle(std::string_view title) {
    Write(fmt::format("\n\n{}\n{}\n", title, std::string(title.size() % 256, '-')));
}

void Screen::WriteMenuTitle(std::string_view title) {
    Write(fmt::format("******** {} ********\n", title));
}

std::string Screen::ReadLineOrThrow() {
    auto line = console_.ReadLine();
    {
        // The prompt is answered or the input has ended; if it stayed noted, a later broadcast
        // would write it again. It is therefore cleared before the throw as well.
        std::lock_guard guard(lock_);
        waitingPrompt_.clear();
    }
    if (!line) {
        throw InputClosed();
    }
    return std::move(*line);
}

std::string Screen::ReadAnswer(std::string_view prompt, bool emptyLineFirst) {
    {
        // Writing and noting the prompt under one lock means that a broadcast finds either both
        // done or neither. The block ends before the read, or the broadcast would have to wait for
        // the answer.
        std::lock_guard guard(lock_);
        if (emptyLineFirst) {
            WriteBlankLines(1);
        }
        Write(prompt);
        waitingPrompt_ = prompt;
    }
    return ReadLineOrThrow();
}

std::string Screen::ReadPassword(std::string_view prompt) {
    {
        std::lock_guard guard(lock_);
        WriteBlankLines(1);
        Write(prompt);
        waitingPrompt_ = prompt;
    }
    auto line = console_.ReadLine(false, true);
    {
        std::lock_guard guard(lock_);
        waitingPrompt_.clear();
    }
    if (!line) {
        throw InputClosed();
    }
    return std::move(*line);
}

ConsoleKey Screen::AskKey(std::string_view prompt, bool emptyLineFirst) {
    {
        std::lock_guard guard(lock_);
        if (emptyLineFirst) {
            WriteBlankLines(1);
        }
        Write(fmt::format("{} ", prompt));
        waitingPrompt_ = fmt::format("{} ", prompt);
    }
    auto key = console_.ReadKey();
    {
        std::lock_guard guard(lock_);
        waitingPrompt_.clear();
    }
    if (!key) {
        throw InputClosed();
    }
    return *key;
}

bool Screen::AskYesNoLine(std::string_view prompt, bool emptyLineFirst) {
    const std::string answer = ReadAnswer(prompt, emptyLineFirst);
    // Anything but a single Y or y counts as no, a blank answer included.
    return answer == "Y" || answer == "y";
}

std::optional<int> Screen::AskNumber(std::string_view prompt, int minimum, int maximum) {
    for (bool first = true;; first = false) {
        if (!first) {
            WriteError(fmt::format(fmt::runtime(kRangeError), minimum, maximum));
        }
        const std::string answer = ReadAnswer(prompt, false);
        if (answer.empty()) {
            return std::nullopt;
        }
        if (auto value = ParseIntInRange(answer, minimum, maximum)) {
            return value;
        }
    }
}

std::optional<int64_t> Screen::AskDecimal(std::string_view prompt) {
    for (bool first = true;; first = false) {
        if (!first) {
            WriteError("Number invalid !");
        }
        std::string answer = ReadAnswer(prompt, false);
        if (answer.empty()) {
            return std::nullopt;
        }
        const auto comma = answer.find(',');
        // A leading comma is refused. Otherwise the first comma becomes the point, so "12,5" gives
        // 125000, while "1,2,3" turns into "1.2,3" and fails to parse.
        if (comma == 0) {
            continue;
        }
        if (comma != std::string::npos) {
            answer[comma] = '.';
        }
        if (auto value = ParseDecimal(answer)) {
            return value;
        }
    }
}

std::optional<std::string> Screen::AskModuleOrRefresh(std::string_view prompt, int minimum, int maximum) {
    for (bool first = true;; first = false) {
        if (!first) {
            WriteError(fmt::format(fmt::runtime(kRangeError), minimum, maximum));
        }
        const std::string answer = ReadAnswer(prompt, false);
        if (answer.empty()) {
            return std::nullopt;
        }
        if (IsRefreshKey(answer)) {
            return std::string("R");
        }
        if (auto value = ParseIntInRange(answer, minimum, maximum)) {
            return fmt::format("{}", *value);
        }
    }
}

int Screen::ShowMenu(const StringList& entries, std::string_view prompt, std::string_view exitAnswer) {
    return ShowMenu([&] { return entries; }, prompt, exitAnswer);
}

int Screen::ShowMenu(const std::function<StringList()>& buildEntries, std::string_view prompt,
                     std::string_view exitAnswer) {
    for (;;) {
        // Built anew in each round, so the menu shown after an invalid answer is up to date.
        const StringList entries = buildEntries();
        const std::string title = entries.empty() ? std::string() : entries.front();
        const std::size_t count = entries.empty() ? 0 : entries.size() - 1;
        // The digits of the highest number set the column width: with 12 entries, 1 to 9 are
        // padded to two places.
        const std::size_t width = fmt::format("{}", count).size();
        {
            std::lock_guard guard(lock_);
            WriteBlankLines(3);
            if (!title.empty()) {
                WriteMenuTitle(title);
                WriteBlankLines(1);
            }
            for (std::size_t i = 1; i <= count; ++i) {
                Write(fmt::format(" {:>{}} - {}\n", i, width, entries[i]));
            }
            WriteBlankLines(1);
        }
        const std::string answer = ReadAnswer(prompt, false);
        // The answer is put in upper case but exitAnswer is not, so callers must pass it in upper
        // case. It is tested before the numbers.
        if (Upper(answer) == exitAnswer) {
            return kMenuExit;
        }
        if (auto choice = ParseIntInRange(answer, 1, static_cast<int>(count))) {
            return *choice - 1;
        }
        Beep();
    }
}

void Screen::WriteLines(const StringList& list, bool paging) {
    if (list.empty()) {
        return;
    }
    if (!list.front().empty()) {
        WriteTitle(list.front());
    }
    for (std::size_t i = 1; i < list.size(); ++i) {
        // Entry 0 is the title, so the first pause comes after 14 lines and later ones after 15
        // more. The answer is ignored.
        if (paging && i % kPageLines == 0) {
            ReadAnswer(kMorePrompt, true);
            WriteBlankLines(1);
        }
        Write(fmt::format("{}\n", list[i]));
    }
}

bool Screen::ShowScreen(const StringList& list, bool refresh, bool paging) {
    WriteLines(list, paging);
    if (refresh) {
        const ConsoleKey key = AskKey(kRefreshPrompt, true);
        const bool again = key.character == 'R' || key.character == 'r';
        if (again) {
            WriteBlankLines(1);
        }
        return again;
    }
    ReadAnswer(kEnterPrompt, true);
    return false;
}

void Screen::ShowBroadcast(std::string_view text) {
    // Held until the notice is answered, so other writers wait and the noted prompt cannot change
    // meanwhile.
    std::lock_guard guard(lock_);
    const std::string interrupted = waitingPrompt_;
    // Queued before the first line shows: whoever sees the notice and
    // presses ENTER answers it, however long its remaining lines take.
    Console::NoticeLine answer(console_);
    WriteBlankLines(2);
    Write("*** Broadcast message from UPS Server ***\n");
    WriteInfo(text);
    WriteBlankLines(1);
    WriteBlankLines(1);
    // Written without being noted in waitingPrompt_, which still belongs to the interrupted
    // question.
    Write(kEnterPrompt);
    if (!answer.Read()) {
        return;
    }
    // The main thread still waits at its prompt: show it again.
    if (!interrupted.empty()) {
        Write(interrupted);
    }
}

}  // namespace ondalink::console
