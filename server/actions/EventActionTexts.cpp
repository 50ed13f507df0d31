/*
 * Finds the action list configured for an event and builds the event's log line from the language
 * file.
 */
#include "server/actions/EventActions.h"

#include "common/ServerSettings.h"

namespace ondalink::server {

const StringList* FindEventActionList(const TSetupData& setup, int eventNumber) {
    const auto& lists = setup.UpsSetup.EventActions;
    int index = -1;
    // The emptiness test comes first because the search is given size - 1 as its last index.
    if (lists.empty() || !FindEventActions(lists, static_cast<int>(lists.size()) - 1, eventNumber, index)) {
        return nullptr;
    }
    return &lists[static_cast<size_t>(index)];
}

std::string EventLogText(EventActionHost& host, int eventNumber, const StringList& arguments) {
    const TServerData& state = host.State();
    std::string text;
    // Only events 10 and 11 get the scheduler's prefix, and only while a scheduled shutdown or its
    // warning is due.
    if ((eventNumber == 10 || eventNumber == 11) && (state.SchedShutdownDue || state.SchedWarningDue)) {
        text = host.SchedulerPrefix();
    }
    text += ExpandTextArgs(ReadLangText(host.Setup().LanguagePath, "LOGS", std::to_string(eventNumber)), arguments);
    return text;
}

}  // namespace ondalink::server
