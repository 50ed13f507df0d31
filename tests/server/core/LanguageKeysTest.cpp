/*
 * Reads the shipped English language files through ReadLangText and requires a text under the keys
 * listed here, so that a key lost or misspelt in either file fails by its name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/GlobalUtils.h"

namespace ondalink {
namespace {

std::string Languages(const char* file) {
    // ONDALINK_SOURCE_DIR must be set: getenv gives a null pointer for an unset variable, and a
    // std::string cannot be built from that.
    return std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/" + file;
}

TEST(ServerLanguageKeysTest, EveryTextTheServerReadsIsInTheEnglishFiles) {
    const std::string lng = Languages("English.lng");
    const std::string msg = Languages("English.msg");
    // Event numbers 0 to 21 need three texts each, two in the .lng file and one in the .msg file.
    // A higher event number is covered only once this bound is raised.
    for (int event = 0; event <= 21; ++event) {
        std::string key = std::to_string(event);
        EXPECT_FALSE(ReadLangText(lng, "LOGS", key).empty()) << "LOGS/" << key;
        EXPECT_FALSE(ReadLangText(lng, "EVENTS", key).empty()) << "EVENTS/" << key;
        EXPECT_FALSE(ReadLangText(msg, "Messages", key).empty()) << "Messages/" << key;
    }
    for (const char* key :
         {"NewSessionStart", "SchedulerName", "BatteryHistoryReset", "EventListReset", "BatteryTestExecuted",
          "BatteryTestImpossible", "BatteryToReplace", "AutonomyTestStart", "AutonomyTestStop", "AutonomyTestEnd",
          "SchedulerRestartDateTime", "SchedulerNoRestart", "UpsOffImpossible", "AutonomyTestNoResult",
          "ReplyTextCleaned", "ThreadRefused", "RsCommandNoThread"}) {
        EXPECT_FALSE(ReadLangText(lng, "LOGS", key).empty()) << "LOGS/" << key;
    }
    for (const char* key : {"100001", "100002", "100003", "100004", "100005", "100006", "100007", "100010"}) {
        EXPECT_FALSE(ReadLangText(lng, "ERRORS", key).empty()) << "ERRORS/" << key;
    }
    EXPECT_FALSE(ReadLangText(lng, "VARROW", "StopServerQuest").empty());
    // The texts with a port or device carry the mark for it.
    for (const char* key : {"100004", "100006", "100010"}) {
        EXPECT_NE(ReadLangText(lng, "ERRORS", key).find('$'), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace ondalink
