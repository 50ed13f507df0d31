/*
 * Converts the configuration between its stored form, the values shown on the pages, and the text
 * form of the event lists. An event list holds the event's key in element 0 and its actions from
 * element 1 on; as text the elements are joined by '|', and the fields of an action by ','.
 * ShowSettings fills the pages from the loaded setup, and ApplyPageValues lays the edited values
 * over a copy of that setup. BuildSettingsChanges turns the result and the event lists into
 * registry changes, which SaveServerSettings writes as one batch. Reading events from a file is
 * all or nothing.
 */
#include "config/QuendaUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "common/ServerSettings.h"
#include "platform/ReplaceFile.h"

namespace ondalink::config {
namespace {

using platform::RegChange;
using platform::RegValue;

// Gives an empty string for an index past the end, so an action with missing parameters can still
// be described. The reference points into list or to the static string, so it must not outlive the
// list.
const std::string& Item(const StringList& list, size_t index) {
    static const std::string empty;
    return index < list.size() ? list[index] : empty;
}

std::string KeywordOf(const std::string& action) {
    StringList parts;
    SplitStringByChar(action, ',', parts, true);
    return parts.empty() ? std::string() : parts[0];
}

// Events files are small; a longer one is no events file.
constexpr size_t kMaxEventsFileLines = 1000;

}  // namespace

// Swaps key and section into the order ReadLangText expects.
std::string ReadQuendaText(const std::string& languageFile, std::string_view key, std::string_view section) {
    return ReadLangText(languageFile, section, key);
}

// An unknown keyword gives the index of Shutdown, so the result cannot tell the two apart. Where
// that matters, use FindActionKind, as DescribeAction does.
int ActionKindIndex(std::string_view keyword) {
    const std::optional<ActionKind> kind = FindActionKind(keyword);
    return kind ? static_cast<int>(*kind) : static_cast<int>(ActionKind::Shutdown);
}

// Builds the display line of one action that is already split into fields, keyword first. An empty
// action or an unknown keyword gives nullopt, and DescribeActions then shows the raw text.
std::optional<std::string> DescribeAction(const StringList& action, const std::string& languageFile) {
    if (action.empty()) return std::nullopt;
    const std::optional<ActionKind> kind = FindActionKind(action[0]);
    if (!kind) return std::nullopt;
    std::string shown;
    bool hasShown = false;
    switch (*kind) {
        case ActionKind::Popup:
        case ActionKind::LocalShell:
        case ActionKind::Email:
            shown = Item(action, 1);
            hasShown = true;
            break;
        case ActionKind::RemoteShutdown:
        case ActionKind::RemoteMessage:
        case ActionKind::RemoteShell1:
        case ActionKind::RemoteShell2:
        case ActionKind::RemoteShell3:
            // Fields 1 and 2 are shown as a pair: "srv1" and "hello" appear as "(srv1 : hello)". A
            // missing field leaves its side empty.
            shown = Item(action, 1) + " : " + Item(action, 2);
            hasShown = true;
            break;
        // The other kinds show their name alone.
        default:
            break;
    }
    std::string line = "- " + ReadQuendaText(languageFile, std::to_string(static_cast<int>(*kind)), "ACTIONS");
    // The flag decides, not the text: a Popup without its parameter still shows "()".
    if (hasShown) line += " (" + shown + ")";
    return line;
}

// Gives one line per action, unknown ones included, so line n always belongs to eventList[n + 1].
// MoveActionUp and MoveActionDown take such line positions.
std::vector<ActionLine> DescribeActions(const StringList& eventList, const std::string& languageFile) {
    std::vector<ActionLine> lines;
    for (size_t i = 1; i < eventList.size(); ++i) {
        StringList action;
        SplitStringByChar(eventList[i], ',', action, true);
        ActionLine line;
        if (std::optional<std::string> text = DescribeAction(action, languageFile)) {
            line.text = std::move(*text);
            line.known = true;
            // The lookup cannot come back empty here, because DescribeAction has just found the
            // same keyword.
            line.hasParameters = ActionKeywordOf(*FindActionKind(action[0])).parameterCount > 0;
        } else {
            line.text = "- ? " + eventList[i];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Appends the action but keeps a closing Shutdown last. With {key, A, Shutdown}, a new B lands at
// index 3, is swapped with the Shutdown and ends at 2. The returned index counts the event key as
// 0.
size_t InsertAction(StringList& eventList, const std::string& action) {
    eventList.push_back(action);
    size_t at = eventList.size() - 1;
    // From index 2 on, the element before the new one is an action; at index 1 it would be the
    // event key, which must stay first.
    if (at >= 2 && FindActionKind(KeywordOf(eventList[at - 1])) == ActionKind::Shutdown) {
        std::swap(eventList[at - 1], eventList[at]);
        --at;
    }
    return at;
}

// item is an index into eventList, not a display line. Index 0 is the event key and is refused,
// like an index past the end.
bool ReplaceAction(StringList& eventList, size_t item, const std::string& action) {
    if (item < 1 || item >= eventList.size()) return false;
    eventList[item] = action;
    return true;
}

// Counts like ReplaceAction: the first action is item 1, and the event key cannot be deleted.
bool DeleteAction(StringList& eventList, size_t item) {
    if (item < 1 || item >= eventList.size()) return false;
    eventList.erase(eventList.begin() + static_cast<std::ptrdiff_t>(item));
    return true;
}

bool MoveActionUp(StringList& eventList, int position) {
    // An empty eventList gives -1 here, and the range check then refuses every position.
    const int lines = static_cast<int>(eventList.size()) - 1;
    if (position <= 0 || position >= lines) return false;
    std::swap(eventList[static_cast<size_t>(position) + 1], eventList[static_cast<size_t>(position)]);
    return true;
}

bool MoveActionDown(StringList& eventList, int position) {
    const int lines = static_cast<int>(eventList.size()) - 1;
    // The last line has nothing below it: with three actions, positions 0 and 1 can move and 2
    // cannot.
    if (position < 0 || position >= lines - 1) return false;
    std::swap(eventList[static_cast<size_t>(position) + 1], eventList[static_cast<size_t>(position) + 2]);
    return true;
}

// The reverse of joining with '|'. Empty text adds no list at all, so lists can end up shorter
// than the number of texts read.
void AddEventList(EventLists& lists, std::string_view text) {
    if (text.empty()) return;
    StringList list;
    SplitStringByChar(text, '|', list, true);
    lists.push_back(std::move(list));
}

// Finds the event's list by number and uses its element 0 as the key in the EVENTS section. An
// event that is not in lists gives an empty name.
std::string GetEventName(const EventLists& lists, int eventNumber, const std::string& languageFile,
                         int32_t downWarningSeconds) {
    int index = -1;
    if (!FindEventActions(lists, static_cast<int>(lists.size()) - 1, eventNumber, index)) return {};
    const std::string text = ReadLangText(languageFile, "EVENTS", lists[static_cast<size_t>(index)][0]);
    if (eventNumber != 11) return text;
    // The text of event 11 takes the warning time in whole minutes: 300 seconds give "5", and 90
    // give "1".
    return ExpandText(text, std::to_string(downWarningSeconds / 60));
}

// No separator is added, so installPath must end with one: "/a/" gives "/a/bin/defevent.evn".
std::string DefaultEventsPath(std::string_view installPath) {
    return std::string(installPath) + "bin/defevent.evn";
}

// Reads Ev0, Ev1 and so on up to EvCounter. A missing, unreadable, negative or too large counter,
// or one bad entry, gives nullopt; a counter of 0 is valid and gives an empty result.
std::optional<EventLists> ReadDefaultEvents(const std::string& file, std::string_view section) {
    const std::optional<int32_t> count = TryParseInt32(ReadLangText(file, section, "EvCounter"));
    if (!count || *count < 0 || *count > static_cast<int32_t>(kMaxEventsFileLines)) return std::nullopt;
    EventLists lists;
    for (int32_t i = 0; i < *count; ++i) {
        const std::string text = ReadLangText(file, section, "Ev" + std::to_string(i));
        // CheckEventText returns the reason for a refusal, so an empty string means the entry is
        // good.
        if (!CheckEventText(text).empty()) return std::nullopt;
        AddEventList(lists, text);
    }
    return lists;
}

// Puts the COMMON events first and the model's own after them, without merging duplicates. If
// either section fails there is no result, so the caller never gets half a set.
std::optional<EventLists> LoadModelDefaultEvents(const std::string& file, std::string_view modelSection) {
    std::optional<EventLists> lists = ReadDefaultEvents(file, "COMMON");
    if (!lists) return std::nullopt;
    std::optional<EventLists> model = ReadDefaultEvents(file, modelSection);
    if (!model) return std::nullopt;
    lists->insert(lists->end(), model->begin(), model->end());
    return lists;
}

EventsFileResult LoadEventsFile(const std::string& path, EventLists& lists) {
    EventsFileResult result;
    EventLists loaded;
    int lineNumber = 0;
    result.error = ReadTextLines(path, kMaxTextLineBytes, [&](std::string&& line) {
        // Blank lines are counted too, so the reported numbers match the line numbers in a text
        // editor.
        ++lineNumber;
        if (lineNumber > static_cast<int>(kMaxEventsFileLines)) {
            result.badLines.push_back("Line " + std::to_string(lineNumber) + ": more than " +
                                      std::to_string(kMaxEventsFileLines) + " lines");
            return false;
        }
        if (line.empty()) return true;
        if (std::string why = CheckEventText(line); !why.empty()) {
            // The callback still returns true after a bad line, so that later bad lines are
            // reported as well.
            result.badLines.push_back("Line " + std::to_string(lineNumber) + ": " + why);
            return true;
        }
        AddEventList(loaded, line);
        return true;
    });
    // The events were gathered in a local list, so a failed load leaves the caller's lists as they
    // were.
    if (result.Ok()) lists = std::move(loaded);
    return result;
}

// Writes one event per line in the form LoadEventsFile reads. Returns 0 on success, otherwise an
// errno value.
int SaveEventsFile(const std::string& path, const EventLists& lists) {
    std::string text;
    for (const StringList& list : lists) {
        text += JoinStrings(list, '|');
        text += "\r\n";
    }
    // Cleared first so that an older error is not reported for this write. If the write fails
    // without setting errno, EIO stands in, because 0 would mean success.
    errno = 0;
    if (platform::ReplaceFile(path, text, 0644)) return 0;
    return errno != 0 ? errno : EIO;
}

// Changes the setup in memory only. While the server was running, BuildSettingsChanges passes
// these values on only if flags.learnedValuesReset is set.
void ResetLearnedValues(TSetupData& setup) {
    setup.UpsSetup.UpsAutonomyTime = 300;
    setup.UpsSetup.UpsLoadPercent = -1.0f;
    setup.UpsSetup.UpsBatteryCapacity = 100.0f;
}

// The comparison is exact and case-sensitive; any other device name, an empty one included, gives
// 0.
uint8_t LinkTypeOf(std::string_view device) {
    if (device == "DIGI") return 2;
    if (device == "USB") return 1;
    return 0;
}

// The order here must match SetDataItems and the key table of the data item dialog, since items
// are told apart by position alone.
std::array<bool, kLoggableItemCount> DataItemsOf(const TDataColumns& c) {
    return {c.VinR != 0,  c.VinS != 0,  c.VinT != 0,  c.VoutR != 0, c.VoutS != 0,   c.VoutT != 0,
            c.PoutR != 0, c.PoutS != 0, c.PoutT != 0, c.Vbatt != 0, c.BattChg != 0, c.AutTime != 0};
}

void SetDataItems(TDataColumns& c, const std::array<bool, kLoggableItemCount>& items) {
    // One pointer per item, in the order of DataItemsOf; swapping two would store a tick under the
    // wrong column.
    uint8_t* fields[] = {&c.VinR,  &c.VinS,  &c.VinT,  &c.VoutR, &c.VoutS,   &c.VoutT,
                         &c.PoutR, &c.PoutS, &c.PoutT, &c.Vbatt, &c.BattChg, &c.AutTime};
    for (size_t i = 0; i < items.size(); ++i) *fields[i] = items[i] ? 1 : 0;
}

// Fills the page values from the stored setup, forcing many numbers into the range of their
// controls. The stored passwords are not copied, so their fields stay empty, which ApplyPageValues
// reads as no change.
PageValues ShowSettings(const TSetupData& setup) {
    const TUpsSetup& ups = setup.UpsSetup;
    const TServerSetup& srv = setup.ServerSetup;
    const TEmailSetup& mail = setup.EmailSetup;
    PageValues v;
    v.modelName = ups.UpsModelName;
    v.rechargeTime = std::clamp(ups.UpsRechargeTime, 1, 1000000);
    v.location = srv.SrvLocation;
    v.device = srv.UpsDevice;
    v.netCardAddress = srv.UpsNetCardAddress;
    // Shown as their spins can hold them, so that what OK saves is what the
    // page showed.
    v.listenPort = std::max<int32_t>(srv.SrvListenPort, 1);
    v.broadcast = std::max<int32_t>(srv.SrvBroadcast, 1);
    v.asService = srv.SrvAsService != 0;
    v.sysDown = srv.SrvDownEnabled != 0;
    v.smartAutonomy = ups.UpsSmartAutonomy != 0;
    v.downFromMonitor = srv.SrvDownFromMonitor != 0;
    v.upsOff = ups.UpsOffEnabled != 0;
    // Whole minutes only: a stored 90 seconds shows as 1, and saving the page then stores 60.
    v.upsOffDelayMinutes = ups.UpsOffDelay / 60;
    v.upsOn = ups.UpsOnEnabled != 0;
    v.upsOnDelay = ups.UpsOnDelay;
    v.log = setup.LogEnabled != 0;
    // 2500 shows as 2 and is saved as 2000; anything below 1000 shows as 1.
    v.logSizeThousands = std::clamp(setup.LogMaxSize / 1000, 1, kMaxSizeThousands);
    v.data = setup.DataEnabled != 0;
    v.dataSizeThousands = std::clamp(setup.DataMaxSize / 1000, 1, kMaxSizeThousands);
    v.dataRate = std::max<int32_t>(setup.DataRate, 1);
    v.mailSender = mail.EmailSender;
    v.mailServer = mail.EmailServer;
    v.smtpPort = std::max<int32_t>(mail.EmailPort, 1);
    v.smtpAuth = mail.EmailUseAuth != 0;
    v.smtpLogin = mail.EmailLogin;
    v.scheduleWarningMinutes = std::clamp(srv.SrvDownWarningTime / 60, 1, 1440);
    v.polling = std::max<int32_t>(srv.SrvPollingUps, 1);
    v.aliveEnabled = srv.RsAliveEnabled != 0;
    v.alivePort = std::max<int32_t>(srv.RsAlivePort, 1);
    v.rsClientTimeout = std::clamp(srv.RsTimeoutConnection, 1, 15000);
    v.totalTime = std::clamp(ups.UpsAutonomyTime, 0, 999999);
    // The lower bound is -1 and not 0, so that the value set by ResetLearnedValues survives a
    // round trip through the page.
    v.totalLoad = std::clamp(static_cast<int32_t>(std::lround(ups.UpsLoadPercent)), -1, 100);
    v.battCap = std::clamp(static_cast<int32_t>(std::lround(ups.UpsBatteryCapacity)), 0, 100);
    // One control serves two settings, and the smart autonomy switch picks which one. It must be
    // read after v.smartAutonomy is set; ApplyPageValues writes back to the setting picked by the
    // switch as it stands then, and the other keeps its loaded value.
    v.downTimeMinutes = (v.smartAutonomy ? srv.SrvDownTime : srv.UpsFixedTime) / 60;
    v.dataSeparator = setup.DataSeparator;
    v.dataItems = DataItemsOf(setup.DataColumns);
    return v;
}

TSetupData ApplyPageValues(const PageValues& v, const TSetupData& loaded) {
    // Starting from the loaded setup keeps the fields that no page shows.
    TSetupData s = loaded;
    TUpsSetup& ups = s.UpsSetup;
    TServerSetup& srv = s.ServerSetup;
    TEmailSetup& mail = s.EmailSetup;
    // An empty password field keeps the stored password.
    auto password = [](std::string& stored, const std::string& typed) {
        if (!typed.empty()) stored = typed;
    };
    ups.UpsModelName = v.modelName;
    ups.UpsRechargeTime = v.rechargeTime;
    srv.SrvLocation = v.location;
    srv.UpsDevice = v.device;
    srv.UpsNetCardAddress = v.netCardAddress;
    srv.SrvListenPort = static_cast<uint16_t>(v.listenPort);
    srv.SrvBroadcast = static_cast<uint16_t>(v.broadcast);
    password(srv.SrvMainPassword, v.mainPassword);
    password(srv.SrvMonitorPassword, v.monitorPassword);
    srv.SrvAsService = v.asService ? 1 : 0;
    srv.SrvDownEnabled = v.sysDown ? 1 : 0;
    ups.UpsSmartAutonomy = v.smartAutonomy ? 1 : 0;
    srv.SrvDownFromMonitor = v.downFromMonitor ? 1 : 0;
    ups.UpsOffEnabled = v.upsOff ? 1 : 0;
    // The field has 16 bits, so 1092 minutes (65520 seconds) is the largest delay that fits; the
    // page must not allow more.
    ups.UpsOffDelay = static_cast<uint16_t>(v.upsOffDelayMinutes * 60);
    ups.UpsOnEnabled = v.upsOn ? 1 : 0;
    ups.UpsOnDelay = static_cast<uint16_t>(v.upsOnDelay);
    s.LogEnabled = v.log ? 1 : 0;
    s.LogMaxSize = v.logSizeThousands * 1000;
    s.DataEnabled = v.data ? 1 : 0;
    s.DataMaxSize = v.dataSizeThousands * 1000;
    s.DataRate = static_cast<uint16_t>(v.dataRate);
    mail.EmailSender = v.mailSender;
    mail.EmailServer = v.mailServer;
    mail.EmailPort = static_cast<uint16_t>(v.smtpPort);
    mail.EmailUseAuth = v.smtpAuth ? 1 : 0;
    mail.EmailLogin = v.smtpLogin;
    password(mail.EmailPassword, v.smtpPassword);
    srv.SrvDownWarningTime = v.scheduleWarningMinutes * 60;
    // Stored in 8 bits, so the page has to keep this at 255 or below.
    srv.SrvPollingUps = static_cast<uint8_t>(v.polling);
    srv.RsAliveEnabled = v.aliveEnabled ? 1 : 0;
    srv.RsAlivePort = static_cast<uint16_t>(v.alivePort);
    srv.RsTimeoutConnection = v.rsClientTimeout;
    ups.UpsAutonomyTime = v.totalTime;
    ups.UpsLoadPercent = static_cast<float>(v.totalLoad);
    ups.UpsBatteryCapacity = static_cast<float>(v.battCap);
    (v.smartAutonomy ? srv.SrvDownTime : srv.UpsFixedTime) = v.downTimeMinutes * 60;
    // Derived from the device on each save, so the two cannot disagree.
    srv.UpsLinkType = LinkTypeOf(v.device);
    s.DataSeparator = v.dataSeparator.substr(0, 1);
    SetDataItems(s.DataColumns, v.dataItems);
    return s;
}

std::vector<RegChange> BuildSettingsChanges(const PageValues& v, const TSetupData& loaded, const EventLists& lists,
                                            SaveFlags flags, int32_t oldEventCounter) {
    // The page holds learned values as they were at loading. If the server was running it may have
    // newer ones, so they are written only when it was stopped or the user reset them.
    const bool withLearned = !flags.serverWasRunning || flags.learnedValuesReset;
    std::vector<RegChange> c = ServerSettingChanges(ApplyPageValues(v, loaded), withLearned);
    auto text = [&](std::string_view name, std::string value) {
        c.push_back(RegChange::Set(std::string(name), RegValue::String(std::move(value))));
    };
    auto number = [&](std::string_view name, int64_t value) {
        c.push_back(RegChange::Set(std::string(name), RegValue::Dword(static_cast<uint32_t>(value))));
    };

    // The deletions must come before the new values, or they would remove them again. Going from 5
    // events to 3 deletes Event0 to Event4 and then sets Event0 to Event2.
    for (int32_t n = 0; n < oldEventCounter; ++n) c.push_back(RegChange::Delete("Event" + std::to_string(n)));
    number("EventCounter", static_cast<int64_t>(lists.size()));
    for (size_t i = 0; i < lists.size(); ++i) text("Event" + std::to_string(i), JoinStrings(lists[i], '|'));
    return c;
}

// Works out how many old Event<n> values have to go, then writes everything in a single batch.
void SaveServerSettings(const PageValues& values, const TSetupData& loaded, const EventLists& lists, SaveFlags flags,
                        platform::Registry& registry) {
    int32_t oldCounter = 0;
    try {
        oldCounter = ReadRegInteger(kUpsServerKey, "EventCounter", 0, false, registry);
    } catch (const RegValueKindError&) {
        // A counter of the wrong type counts as 0; the scan of the value names below still finds
        // the old events.
        oldCounter = 0;
    }
    // Event<n> values beyond the counter (left by an older save or by hand)
    // are surplus too.
    oldCounter = std::clamp(oldCounter, 0, 255);
    for (const std::string& name : registry.ValueNames(kUpsServerKey)) {
        // Setting bit 0x20 makes the comparison ignore case. EventCounter passes this test too,
        // but its rest "Counter" is not a number and is skipped below.
        if (name.size() <= 5 || !std::equal(name.begin(), name.begin() + 5, "Event",
                                            [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            continue;
        }
        // Event9 raises the count to 10, because the deletion loop stops before it. The limit of
        // 4096 keeps one stray huge number from producing an enormous batch of deletions.
        if (std::optional<int32_t> n = TryParseInt32(std::string_view(name).substr(5)); n && *n >= 0 && *n < 4096) {
            oldCounter = std::max(oldCounter, *n + 1);
        }
    }
    registry.WriteBatch(kUpsServerKey, BuildSettingsChanges(values, loaded, lists, flags, oldCounter));
}

}  // namespace ondalink::config
