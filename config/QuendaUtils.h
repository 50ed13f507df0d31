#pragma once

// The data operations of the server configuration program, without any
// window: the event action lists under edit and their action lines, the
// default event actions of bin/defevent.evn, the events files "*.evn", the
// learned autonomy values, and the save of every setting to the "UPS Server"
// key as one registry write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ActionKeywords.h"
#include "common/GlobalUtils.h"
#include "common/ModelDatabase.h"
#include "common/SetupData.h"
#include "platform/Registry.h"

namespace ondalink::config {

// The action lists of the events: item 0 the event number, then the actions.
using EventLists = std::vector<StringList>;

// A text of the language file; empty when missing.
std::string ReadQuendaText(const std::string& languageFile, std::string_view key, std::string_view section = "QUENDA");

// The kind index of a keyword (ACTIONS key); an unknown keyword gives 2, the
// index the kind list shows for it.
int ActionKindIndex(std::string_view keyword);

// "- " + the kind's ACTIONS text, then " (" + the shown parameter + ")" when
// the kind shows one: the computer name, the program path or the mail
// address, or "address : port" for the remote kinds. A parameter that the
// action lacks shows as empty. Nothing for an unknown keyword.
std::optional<std::string> DescribeAction(const StringList& action, const std::string& languageFile);

// One line of the action list of an event. Every action has a line, so line
// k always stands for item k + 1 of the event's list; an action with an
// unknown keyword shows as "- ?" and its text, and can be moved or deleted
// but not edited.
struct ActionLine {
    std::string text;
    bool known = false;          // a keyword of the table
    bool hasParameters = false;  // a known kind that takes parameters: editable
};
std::vector<ActionLine> DescribeActions(const StringList& eventList, const std::string& languageFile);

// ---- Editing one event's list (item 0 is the event number) ---------------

// Appends action; when the item before it is "$SHUTDOWN", the new action goes
// just before it, so that the shutdown stays the last action. The item index
// where the action now is.
size_t InsertAction(StringList& eventList, const std::string& action);
// Replaces item (1 or more); false when there is no such item.
bool ReplaceAction(StringList& eventList, size_t item, const std::string& action);
// Removes item (1 or more); false when there is no such item.
bool DeleteAction(StringList& eventList, size_t item);
// Swaps the action of line position with the one above (position - 1 /
// position + 1 of the list's items); false for the first line or no line.
bool MoveActionUp(StringList& eventList, int position);
// Swaps the action of line position with the one below; false for the last
// line or no line.
bool MoveActionDown(StringList& eventList, int position);

// Splits text at "|" into a new list appended to lists; an empty text adds
// nothing.
void AddEventList(EventLists& lists, std::string_view text);

// The EVENTS text of the event number (empty when no list or text): for
// event 11 "^" become line breaks and the first "$" the warning minutes
// (downWarningSeconds div 60).
std::string GetEventName(const EventLists& lists, int eventNumber, const std::string& languageFile,
                         int32_t downWarningSeconds);

// ---- Default event actions -------------------------------------------------

// InstallPath + "bin/defevent.evn".
std::string DefaultEventsPath(std::string_view installPath);

// The lists of one section of the default events file; nothing when the file
// or section cannot be read, its EvCounter is missing or no number, or an
// event text of it is broken (CheckEventText).
std::optional<EventLists> ReadDefaultEvents(const std::string& file, std::string_view section);

// The defaults of a model: "COMMON", then the model's section. Nothing when
// either cannot be read: without them the server would have no lists at all
// (no shutdown on battery), so the caller keeps the lists it has.
std::optional<EventLists> LoadModelDefaultEvents(const std::string& file, std::string_view modelSection);

// ---- Events files ----------------------------------------------------------

struct EventsFileResult {
    int error = 0;                      // errno of the failed open or read, 0 when read
    std::vector<std::string> badLines;  // "Line 3: ..." for every line that cannot be used
    bool Ok() const { return error == 0 && badLines.empty(); }
};

// Reads an events file: one event action list per line, empty lines
// skipped. Every line is checked (CheckEventText); lists is replaced only
// when the file was read and every line is sound, otherwise it is left as
// it was.
EventsFileResult LoadEventsFile(const std::string& path, EventLists& lists);

// Writes every list, its items joined by "|", one per line with CR LF, as a
// whole new file (written aside, then renamed: an old file stays whole when
// the write fails). 0, or the errno of the failed step.
int SaveEventsFile(const std::string& path, const EventLists& lists);

// ---- Learned values and the save ------------------------------------------

// UpsAutonomyTime 300, UpsLoadPercent -1, UpsBatteryCapacity 100.
void ResetLearnedValues(TSetupData& setup);

// Largest size shown in thousands of bytes: 2147483647 div 1000.
inline constexpr int32_t kMaxSizeThousands = 2147483;

// The values the pages show, in the units they show them: durations the
// window shows in minutes are minutes here, sizes thousands of bytes.
// Passwords are never shown: an empty password here keeps the stored one.
struct PageValues {
    std::string modelName;
    int32_t rechargeTime = 1;  // seconds, 1..1000000
    std::string location;
    std::string device;  // a serial port, "USB" or "DIGI"
    std::string netCardAddress;
    int32_t listenPort = 5769;
    int32_t broadcast = 60;
    std::string mainPassword;     // empty: unchanged
    std::string monitorPassword;  // empty: unchanged
    bool asService = false;
    bool sysDown = true;
    bool smartAutonomy = false;  // cmbAutType item 0
    bool downFromMonitor = false;
    bool upsOff = false;
    int32_t upsOffDelayMinutes = 3;
    bool upsOn = false;
    int32_t upsOnDelay = 60;  // seconds
    bool log = true;
    int32_t logSizeThousands = kMaxSizeThousands;
    bool data = true;
    int32_t dataSizeThousands = kMaxSizeThousands;
    int32_t dataRate = 300;
    std::string mailSender;
    std::string mailServer;
    int32_t smtpPort = 25;
    bool smtpAuth = false;
    std::string smtpLogin;
    std::string smtpPassword;  // empty: unchanged
    int32_t scheduleWarningMinutes = 5;
    int32_t polling = 5;
    bool aliveEnabled = false;
    int32_t alivePort = 65000;
    int32_t rsClientTimeout = 5;
    int32_t totalTime = 300;
    int32_t totalLoad = -1;
    int32_t battCap = 100;
    int32_t downTimeMinutes = 3;  // smart: SrvDownTime, fixed: UpsFixedTime
    std::string dataSeparator = ",";
    std::array<bool, kLoggableItemCount> dataItems{};  // VinR VinS VinT VoutR VoutS VoutT PoutR ... AutTime
};

// The link kind of a device: 2 "DIGI", 1 "USB", 0 anything else.
uint8_t LinkTypeOf(std::string_view device);

// The data item flags in the order of the data dialog (VinR, VinS, VinT, VoutR,
// ...) from the record, and back.
std::array<bool, kLoggableItemCount> DataItemsOf(const TDataColumns& columns);
void SetDataItems(TDataColumns& columns, const std::array<bool, kLoggableItemCount>& items);

// The values as the pages first show them: sizes div 1000 (at most 2147483),
// minutes div 60, a recharge time below 1 as 1, the learned values rounded,
// the down time of the mode in use; every value kept inside the range of its
// spin (ports, intervals and rates at least 1, the schedule warning at most
// 1440 minutes, the full autonomy 0 to 999999 s). The passwords stay empty.
PageValues ShowSettings(const TSetupData& setup);

struct SaveFlags {
    bool serverWasRunning = false;    // the server ran when the program started
    bool learnedValuesReset = false;  // a newly chosen model reset them
};

// The loaded record with the shown values in its units: minutes as seconds,
// thousands of bytes as bytes, the down time into the field of the mode shown
// (the other mode's stays as loaded), a typed password in place of the stored
// one, the link kind of the device. The values are those the pages' spins can
// hold, which fit their fields.
TSetupData ApplyPageValues(const PageValues& values, const TSetupData& loaded);

// Every value of the "UPS Server" key, the rows of ServerSettingChanges for
// ApplyPageValues, then the event lists: the Event<n> values of the old
// count deleted, EventCounter, Event0... . The learned values only when the
// server was not running or they were reset.
std::vector<platform::RegChange> BuildSettingsChanges(const PageValues& values, const TSetupData& loaded,
                                                      const EventLists& lists, SaveFlags flags,
                                                      int32_t oldEventCounter);

// Writes BuildSettingsChanges to the "UPS Server" key as one batch (the old
// EventCounter read first, 0 when missing). Raises platform::RegistryError
// when the store refuses; then nothing was written.
void SaveServerSettings(const PageValues& values, const TSetupData& loaded, const EventLists& lists, SaveFlags flags,
                        platform::Registry& registry);

}  // namespace ondalink::config
