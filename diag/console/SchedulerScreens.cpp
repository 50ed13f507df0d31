/*
 * Lets the operator view, extend, shorten and save the list of timed UPS jobs, which the session's
 * record holds as strings of fields parted by '|'. SchedulerMenu requests the list from the server
 * and then opens the chosen screens in a loop. Inserting and deleting change only the session's
 * record through UpdateValues; SaveSchedule is the step that uploads the list. Typed dates and
 * times are parsed into plain numbers for an entry, and FormatScheduleItem checks those numbers
 * again when it prints the entry.
 */
#include "diag/console/SchedulerScreens.h"

#include <fmt/format.h>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/ScheduleEntries.h"
#include "diag/console/ValueFormat.h"

namespace ondalink::console {

using namespace protocol;  // NOLINT: the codes are the protocol's vocabulary

namespace {

constexpr std::string_view kTitleList = "UPS SCHEDULER - CONFIGURED ITEMS LIST";
constexpr std::string_view kSaveError = "Error while saving configuration !";

// The time of day of seconds as hh:mm:ss; nothing outside 0..86399.
std::optional<std::string> TimeText(int64_t seconds) {
    const auto time = TrySecondsToTime(fmt::format("{}", seconds));
    if (!time || seconds < 0) {
        return std::nullopt;
    }
    return fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second);
}

std::string BadItem(int index) {
    return fmt::format("{} - {}", index, "Bad item !");
}

// The whole text of an item; nothing when a part cannot be written.
std::optional<std::string> ItemText(const StringList& parts, int64_t day, int64_t time, int64_t restartDay,
                                    int64_t restartTime) {
    const std::string& kind = parts[0];
    const std::string& repetition = parts[1];
    std::string text;
    if (kind == "SR")
        text = "Shutdown ";
    else if (kind == "BT")
        text = "Battery Test ";
    else if (kind == "AT")
        text = "Autonomy Test ";
    else
        return std::nullopt;

    // Stays empty when no restart is planned. It is worked out for tests too, so a restart time
    // that cannot be written rejects a battery test as well, although only a shutdown prints it.
    std::optional<std::string> restart;
    if (repetition == "O") {
        const auto date = DayNumberText(day);
        if (!date) return std::nullopt;
        text += "on " + *date;
        // A -1 in either field means no restart; both must be set before the restart is written.
        if (restartDay != -1 && restartTime != -1) {
            const auto restartDate = DayNumberText(restartDay);
            const auto at = TimeText(restartTime);
            if (!restartDate || !at) return std::nullopt;
            restart = fmt::format(" (restart on {} at {})", *restartDate, *at);
        }
    } else if (repetition == "D") {
        text += "every day";
        if (restartTime != -1) {
            const auto at = TimeText(restartTime);
            if (!at) return std::nullopt;
            restart = fmt::format(" (restart every day at {})", *at);
        }
    } else if (repetition == "W") {
        // The day is capped at 7 before the cast to int, since a 64-bit value could otherwise wrap
        // into a real weekday: 4294967297 would become 1.
        text += fmt::format("every {}", WeekdayName(static_cast<int>(std::min<int64_t>(day, 7))));
        if (restartDay != -1 && restartTime != -1) {
            const auto at = TimeText(restartTime);
            if (!at) return std::nullopt;
            restart = fmt::format(" (restart every {} at {})",
                                  WeekdayName(static_cast<int>(std::min<int64_t>(restartDay, 7))), *at);
        }
    } else {
        return std::nullopt;
    }
    const auto at = TimeText(time);
    if (!at) return std::nullopt;
    text += " at " + *at;
    if (kind == "SR") {
        text += restart.value_or(" (no restart)");
    }
    return text;
}

void ShowScheduleList(MonitorContext& context, bool withPrompt) {
    const StringList entries = context.session.Values().scheduler.scheduleEntries;
    Screen& screen = context.screen;
    if (entries.empty()) {
        screen.WriteTitle(kTitleList);
        screen.WriteInfo("No items configured.");
        if (withPrompt) {
            screen.WriteBlankLines(1);
            context.WaitForEnter();
        }
        return;
    }
    StringList list{std::string(kTitleList)};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The printed index counts from 0, the same number that DeleteScheduleItem accepts and
        // erases by.
        list.push_back(FormatScheduleItem(entries[i], static_cast<int>(i)));
    }
    if (withPrompt) {
        screen.ShowScreen(list, false, false);
    } else {
        screen.WriteLines(list, false);
    }
}

// Repeats until the answer parses; a blank answer cancels. The day number comes back as text,
// ready to be joined into an entry.
std::optional<std::string> AskDate(Screen& screen, std::string_view prompt) {
    for (;;) {
        const std::string answer = screen.ReadAnswer(prompt, false);
        if (answer.empty()) return std::nullopt;
        if (auto day = ParseDate(answer)) return fmt::format("{}", *day);
        screen.WriteError("Invalid date !");
    }
}

std::optional<std::string> AskTime(Screen& screen, std::string_view prompt) {
    for (;;) {
        const std::string answer = screen.ReadAnswer(prompt, false);
        if (answer.empty()) return std::nullopt;
        if (auto seconds = ParseTimeOfDay(answer)) return fmt::format("{}", *seconds);
        screen.WriteError("Invalid time !");
    }
}

// Picks the question by repetition: a date for "O", none for "D", otherwise a weekday. An empty
// result means that the operator cancelled, so the daily case returns "0", which
// FormatScheduleItem accepts as a day.
std::optional<std::string> AskScheduleDay(Screen& screen, std::string_view label, std::string_view repetition) {
    if (repetition == "O") {
        return AskDate(screen, fmt::format("{} date [{}]: ", label, kDateHint));
    }
    if (repetition == "D") {
        return std::string("0");
    }
    const auto day = screen.AskNumber(fmt::format("{} day (0 = Sunday ... 6 = Saturday): ", label), 0, 6);
    if (!day) return std::nullopt;
    return fmt::format("{}", *day);
}

// Collects the fields first and changes the record last, so cancelling at a question leaves the
// list as it was.
void InsertScheduleItem(MonitorContext& context) {
    Screen& screen = context.screen;
    screen.WriteTitle("UPS SCHEDULER - INSERT NEW ITEM");
    const auto type = screen.AskNumber("Type (0=Shutdown; 1=Battery Test; 2=Autonomy Calibration): ", 0, 2);
    if (!type) return;
    static constexpr std::array<std::string_view, 3> kKinds = {"SR", "BT", "AT"};
    const std::string_view kind = kKinds[static_cast<std::size_t>(*type)];
    const std::string_view label = *type == 0 ? "Down" : "Test";
    const auto frequency = screen.AskNumber("Frequency (0=Once; 1=Daily; 2=Weekly): ", 0, 2);
    if (!frequency) return;
    static constexpr std::array<std::string_view, 3> kRepetitions = {"O", "D", "W"};
    const std::string_view repetition = kRepetitions[static_cast<std::size_t>(*frequency)];
    const auto day = AskScheduleDay(screen, label, repetition);
    if (!day) return;
    const auto time = AskTime(screen, fmt::format("{} time [{}]: ", label, kTimeHint));
    if (!time) return;
    // Both fields at -1 mark an item without a restart; a test is stored this way.
    std::string restartDay = "-1";
    std::string restartTime = "-1";
    if (kind == "SR" && screen.AskYesNoLine("Restart UPS [y/N] ? ", true)) {
        const auto rDay = AskScheduleDay(screen, "Restart", repetition);
        if (!rDay) return;
        const auto rTime = AskTime(screen, fmt::format("Restart time [{}]: ", kTimeHint));
        if (!rTime) return;
        restartDay = *rDay;
        restartTime = *rTime;
    }
    // The field order must match what FormatScheduleItem reads. A weekly shutdown on day 1 at
    // 22:00 with a restart on day 2 at 6:30 becomes "SR|W|1|79200|2|23400".
    const std::string entry =
        JoinStrings({std::string(kind), std::string(repetition), *day, *time, restartDay, restartTime}, '|');
    context.session.UpdateValues([&](TUpsData& values) { values.scheduler.scheduleEntries.push_back(entry); });
    ShowScheduleList(context, true);
}

void DeleteScheduleItem(MonitorContext& context) {
    auto count = [&] { return context.session.Values().scheduler.scheduleEntries.size(); };
    if (count() == 0) {
        ShowScheduleList(context, true);
        return;
    }
    while (count() > 0) {
        ShowScheduleList(context, false);
        context.screen.WriteBlankLines(1);
        const auto chosen =
            context.screen.AskNumber("Select item to delete [<blank> for cancel]: ", 0, static_cast<int>(count()) - 1);
        if (!chosen) {
            return;
        }
        context.session.UpdateValues([&](TUpsData& values) {
            auto& entries = values.scheduler.scheduleEntries;
            // The index was checked against a count read before the prompt waited, so it is
            // checked again inside the update; past the end, nothing is erased.
            if (static_cast<std::size_t>(*chosen) < entries.size()) {
                entries.erase(entries.begin() + *chosen);
            }
        });
    }
    ShowScheduleList(context, true);
}

void SaveSchedule(MonitorContext& context) {
    StringList copy;
    // Clears the old verdict and copies the list in one update, before the upload starts. Left in
    // place, a "Yes" from an earlier save would be taken as the answer to this one.
    context.session.UpdateValues([&](TUpsData& values) {
        values.scheduler.uploadVerdict.clear();
        copy = values.scheduler.scheduleEntries;
    });
    bool saved = false;
    if (context.session.SendScheduleUpload(copy)) {
        std::string verdict;
        // Looks for the verdict in the record at most kMaxPolls times, sleeping kPollIntervalMs
        // after an empty look. If none arrives, the verdict stays empty and the save counts as
        // failed.
        for (int step = 0; step < kMaxPolls && verdict.empty(); ++step) {
            verdict = context.session.Values().scheduler.uploadVerdict;
            if (verdict.empty()) {
                context.session.clock().SleepMs(kPollIntervalMs);
            }
        }
        // Only an exact "Yes" counts, and the schedule request that follows must succeed too;
        // otherwise the error is shown.
        if (verdict == "Yes" && context.session.SendRequest(MsgScheduleFile)) {
            context.screen.WriteBlankLines(1);
            context.screen.WriteInfo("Configuration properly saved");
            context.screen.WriteBlankLines(1);
            saved = true;
        }
    }
    if (!saved) {
        context.screen.WriteError(kSaveError);
    }
    context.WaitForEnter();
}

}  // namespace

std::optional<std::string> DayNumberText(int64_t dayNumber) {
    // 1 January 0001 and 31 December 9999.
    if (dayNumber < -693593 || dayNumber > 2958465) {
        return std::nullopt;
    }
    const platform::LocalTime date = protocol::DateOfDayNumber(dayNumber);
    return fmt::format("{:02}/{:02}/{:04}", date.day, date.month, date.year);
}

std::optional<int64_t> ParseDate(std::string_view text) {
    StringList parts;
    SplitStringByChar(text, '/', parts, true);
    // Day and month may be one or two characters long, the year exactly four: 5/3/2024 passes,
    // 5/3/24 does not.
    if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() != 4) {
        return std::nullopt;
    }
    const auto day = TryParseInt32(parts[0]);
    const auto month = TryParseInt32(parts[1]);
    const auto year = TryParseInt32(parts[2]);
    // The length test lets a part such as "-1" through, so the lower bounds are needed here. The
    // last valid day depends on the month and is left to the conversion below.
    if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1 || *year < 1) {
        return std::nullopt;
    }
    // Converts to a day number and back: a day that the month lacks returns as another date, which
    // the comparison catches.
    const int64_t dayNumber = protocol::DayNumber(*year, *month, *day);
    const platform::LocalTime date = protocol::DateOfDayNumber(dayNumber);
    if (date.day != *day || date.month != *month) {
        return std::nullopt;  // 31/04, 29/02 of a common year, ...
    }
    return dayNumber;
}

// Adds the parts up to seconds since midnight, at most 86399: 7:30 gives 7 * 3600 + 30 * 60 =
// 27000.
std::optional<int> ParseTimeOfDay(std::string_view text) {
    StringList parts;
    SplitStringByChar(text, ':', parts, true);
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    // Starts at zero, so a time typed without seconds counts as second 0.
    int values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = TryParseInt32(parts[i]);
        if (parts[i].empty() || parts[i].size() > 2 || !value || *value < 0) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59) {
        return std::nullopt;
    }
    return values[0] * 3600 + values[1] * 60 + values[2];
}

std::string FormatScheduleItem(std::string_view entry, int index) {
    StringList parts;
    SplitString("|", entry, parts, true);
    if (parts.size() < 6) {
        return BadItem(index);
    }
    // An unreadable number becomes -2, because -1 already stands for no restart. The range test
    // below then rejects it in whichever field it occurs.
    const auto number = [&](std::size_t i) { return TryParseInt64(parts[i]).value_or(-2); };
    const int64_t day = number(2);
    const int64_t time = number(3);
    const int64_t restartDay = number(4);
    const int64_t restartTime = number(5);
    if (day < 0 || time < 0 || restartDay < -1 || restartTime < -1) {
        return BadItem(index);
    }
    // For "BT|D|0|79200|-1|-1" and index 3 the line becomes "3 - Battery Test every day at
    // 22:00:00".
    const auto text = ItemText(parts, day, time, restartDay, restartTime);
    if (!text) {
        return BadItem(index);
    }
    return fmt::format("{} - {}", index, *text);
}

void SchedulerMenu(MonitorContext& context) {
    if (!context.session.SendRequest(MsgScheduleFile)) {
        return;
    }
    while (context.Online()) {
        const int choice = context.screen.ShowMenu(
            {"UPS SCHEDULER", "View Configured Items", "Insert New Item", "Delete Item", "Save configuration"},
            "Selection [<blank> to return to Main Menu]: ", "");
        // ShowMenu shows the choices from 1 but returns them from 0, so the case labels must
        // follow the order of the entries above. A value outside 0..3 leaves the menu.
        switch (choice) {
            case 0:
                ShowScheduleList(context, true);
                break;
            case 1:
                InsertScheduleItem(context);
                break;
            case 2:
                DeleteScheduleItem(context);
                break;
            case 3:
                SaveSchedule(context);
                break;
            default:
                return;
        }
    }
}

}  // namespace ondalink::console
