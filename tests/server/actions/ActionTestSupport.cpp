/*
 * Implements the host that event-action tests run against, with a fixed clock, paths in a temp
 * folder and a log kept in memory. Tests fill in the language files and action lists first, then
 * run events.
 */
#include "tests/server/actions/ActionTestSupport.h"

#include <filesystem>

#include "common/GlobalUtils.h"
#include "common/ServerSettings.h"

namespace ondalink::test {

FakeActionHost::FakeActionHost() {
    std::filesystem::create_directories(dir_.path() / "languages");
    setup_.InstallPath = dir_.path().string() + "/";
    setup_.LanguagePath = setup_.InstallPath + "languages/English.lng";
    platform::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    clock_.SetLocalTime(t);
}

void FakeActionHost::WriteLanguage(const std::string& lng, const std::string& msg) {
    WriteFile(setup_.LanguagePath, lng);
    WriteFile(setup_.InstallPath + "languages/English.msg", msg);
}

void FakeActionHost::SetActionLists(const std::vector<std::string>& values) {
    auto& lists = setup_.UpsSetup.EventActions;
    lists.clear();
    for (const std::string& value : values) {
        // "6|$LOG" becomes a list of "6" and "$LOG", with the event number first.
        StringList list;
        SplitStringByChar(value, '|', list, true);
        lists.push_back(list);
    }
}

bool FakeActionHost::AppendLogLine(std::string_view text) {
    std::lock_guard lock(mutex_);
    logLines_.emplace_back(text);
    return true;
}

void FakeActionHost::WriteLogLine(std::string_view text) {
    // The order is serverLock, then mutex_ in AppendLogLine. LogLines takes only mutex_, so
    // reading does not wait for the server lock.
    std::lock_guard lock(serverLock);
    AppendLogLine(text);
}

std::vector<std::string> FakeActionHost::LogLines() const {
    std::lock_guard lock(mutex_);
    return logLines_;
}

}  // namespace ondalink::test
