/*
 * Checks the logic behind the configuration program's windows without opening one: action and
 * event texts, events files, default events, and the step from shown values to registry changes.
 * An event is handled as a string list whose first entry is the event number and whose later
 * entries are actions, joined by '|' in files and in the registry. The save tests start from a
 * loaded setup, turn it into page values, edit those and look at the changes built from both. The
 * last two tests carry this through to a registry in a temporary folder. Language texts and model
 * data come from the source tree, the finished default events from the staged tree.
 */
#include "config/QuendaUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/DeCrypt.h"
#include "common/ModelDatabase.h"
#include "common/RegUtils.h"
#include "common/ServerSettings.h"
#include "platform/FileRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::config {
namespace {

using platform::RegValue;

// Path of a file in the source tree. The folder comes from the environment, so the tests do not
// depend on the directory they are started in.
std::string SourceFile(const std::string& relative) {
    return std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/" + relative;
}
// Path of a file in the staged tree, used for the default events file, which the build tool makes
// from its source form.
std::string StagedFile(const std::string& relative) {
    return std::string(std::getenv("ONDALINK_STAGE_DIR")) + "/" + relative;
}
// The language file of the sources (the test main names the folder).
std::string Lng() {
    return SourceFile("install/languages/English.lng");
}

// Turns the compact notation of the tests into an event list: "6|$LOG|$BEEP" gives "6" at index 0
// and the actions at 1 and 2.
StringList Split(const std::string& text) {
    StringList list;
    SplitStringByChar(text, '|', list, true);
    return list;
}

// ---- The keyword table and the check of an action list ---------------------

TEST(ActionKeywordsTest, TheKindsFollowTheActionsSectionOfTheLanguageFile) {
    // The language file numbers its action names by position in the keyword table. A keyword that
    // is added or moved therefore needs the same change in the ACTIONS section, including Count.
    EXPECT_EQ(ReadLangText(Lng(), "ACTIONS", "Count"), std::to_string(kActionKeywords.size()));
    for (size_t i = 0; i < kActionKeywords.size(); ++i) {
        EXPECT_FALSE(ReadLangText(Lng(), "ACTIONS", std::to_string(i)).empty()) << i;
        // Looking a keyword up must give back its own position. This also fails if one keyword
        // stands in the table twice, since a lookup can give only one of the two positions.
        EXPECT_EQ(ActionKindIndex(kActionKeywords[i].keyword), static_cast<int>(i));
    }
    // The third keyword of the table has index 2 as well, so the index alone does not tell an
    // unknown keyword from that one. Callers that must know the difference have to compare the
    // keyword itself.
    EXPECT_EQ(ActionKindIndex("$popup"), 2) << "keywords compare with case; unknown ones give 2";
}

// The table pins the limits of the check. Event numbers run from 0 to 21, and a number with no
// actions is sound. Actions and parameters are counted from 1 in the reasons. "$R_SHUT,,6005" has
// the right count of two parameters, so it gets past the count and is refused for the empty first
// one.
TEST(ActionKeywordsTest, EventTextsAreCheckedForNumberKeywordAndParameterCount) {
    struct Case {
        const char* text;
        const char* fault;  // a part of the reason; "" when sound
    } cases[] = {
        {"10|$LOG|$SHUTDOWN", ""},
        {"0", ""},
        {"21|$R_SHUT,10.0.0.7,6005|$MSLOG,2|$POPUP,*|$EMAIL,ops@example.org", ""},
        {"22|$LOG", "event number"},
        {"-1|$LOG", "event number"},
        {"x|$LOG", "event number"},
        {"", "event number"},
        {"6|$BEEP", "unknown keyword"},
        {"6|$log", "unknown keyword"},
        {"6|$LOG,extra", "takes 0 parameters, not 1"},
        {"6|$R_MSG,10.0.0.7", "takes 2 parameters, not 1"},
        {"6|$POPUP", "takes 1 parameter, not 0"},
        {"6|$R_SHUT,,6005", "parameter 1 is empty"},
        {"6||$LOG", "action 1 is empty"},
    };
    for (const Case& c : cases) {
        const std::string why = CheckEventText(c.text);
        // A sound text must give exactly the empty string. For a bad one only a part of the reason
        // is compared, so the wording around it may change without breaking the test.
        if (*c.fault == '\0') {
            EXPECT_EQ(why, "") << c.text;
        } else {
            EXPECT_NE(why.find(c.fault), std::string::npos) << c.text << " gave: " << why;
        }
    }
}

// '|' parts the actions, ',' parts the parameters and a line end closes the event in an events
// file. A parameter holding one of them would be read back as something else: "a,b" would count as
// two parameters. An empty parameter is refused too, in line with the check of a whole event text.
TEST(ActionKeywordsTest, ParametersHoldingTheSeparatorsOrLineEndsAreRefused) {
    for (const char* bad : {"", "a|b", "a,b", "a\rb", "a\nb"}) EXPECT_FALSE(IsValidActionParameter(bad)) << bad;
    for (const char* good : {"*", "10.0.0.7", "/opt/ondalink/script/x.sh", "ops@example.org"}) {
        EXPECT_TRUE(IsValidActionParameter(good)) << good;
    }
}

// The key list is kept by hand, and nothing here scans the program for the texts it asks for. A
// new text in the program needs its key added here as well as in the language file. An entry that
// reads back empty fails just as the check demands, with the key named in the message.
TEST(QuendaLanguageKeysTest, EveryTextTheProgramReadsIsInTheEnglishFile) {
    static const char* const kKeys[] = {
        "ActionsCfg",
        "ActionsList",
        "AdminRightsNeeded",
        "AdvancedPageMessage",
        "AliveCheckEnabled",
        "AliveCheckPort",
        "AutFixedType",
        "AutManager",
        "AutSmartType",
        "AutonomyTestAdvise",
        "AutonomyTestLoad",
        "AutonomyTestTime",
        "BatteryCapacity",
        "BatteryRechargeTime",
        "BroadcastInterval",
        "BrowseButton",
        "ButtonAutonomyTestReset",
        "CancelButton",
        "ConfirmMessage",
        "DataErrorMessage",
        "DataFileEnable",
        "DataItemAutonomyTime",
        "DataItemBattCharge",
        "DataItemPoutPhaseR",
        "DataItemPoutPhaseS",
        "DataItemPoutPhaseT",
        "DataItemVbatt",
        "DataItemVinPhaseR",
        "DataItemVinPhaseS",
        "DataItemVinPhaseT",
        "DataItemVoutPhaseR",
        "DataItemVoutPhaseS",
        "DataItemVoutPhaseT",
        "DataRate",
        "DataSelectButton",
        "DataSeparatorChar",
        "DefaultEventsMissing",
        "DomainMessageNote",
        "DownTime",
        "EditAction",
        "EmailSenderAddress",
        "EmailServerName",
        "EmailServerPort",
        "ErrorStartService",
        "EvDeleteButton",
        "EvDownButton",
        "EvEditButton",
        "EvFileBadLines",
        "EvFileLoadOk",
        "EvFileSaveOk",
        "EvInsertButton",
        "EvLoadButton",
        "EvResetButton",
        "EvSaveButton",
        "EvUpButton",
        "EventList",
        "FixedTime",
        "HelpButton",
        "InfoEventsReset",
        "InfoGlobalReset",
        "InfoRestart",
        "KeyParam",
        "KeyValue",
        "Location",
        "LogDataFileSize",
        "LogFileEnable",
        "MailAddress",
        "MainPassword",
        "MainPasswordRequest",
        "MessengerInactive",
        "MonitorPassword",
        "MsLogIdDescription",
        "MsLogNote",
        "MsLogTypeDescription",
        "MsLogTypeError",
        "MsLogTypeInfo",
        "MsLogTypeWarning",
        "NetCardAddress",
        "NetCardCfgButton",
        "NetCardFindButton",
        "NetCardGroup",
        "NewAction",
        "NewUpsSelect",
        "NoEditParams",
        "NoUpsSelected",
        "Parameters",
        "PasswordUnchanged",
        "PcAddress",
        "PcName",
        "RegistryDamaged",
        "RemotePort",
        "RsClientTimeout",
        "RunAsService",
        "SaveFailed",
        "ScheduleWarning",
        "ScriptName",
        "SelectButton",
        "SmtpLogin",
        "SmtpPassword",
        "SmtpUseAuth",
        "SysDownEnable",
        "SysDownFromMonitor",
        "TcpListenPort",
        "UnknownActionEdit",
        "UpsDevice",
        "UpsModel",
        "UpsOffDelay",
        "UpsOffEnable",
        "UpsOnDelay",
        "UpsOnEnable",
        "UpsPolling",
        "WrongPasswordMessage",
    };
    for (const char* key : kKeys) EXPECT_FALSE(ReadLangText(Lng(), "QUENDA", key).empty()) << "QUENDA/" << key;
    for (const char* key : {"100007", "100008"}) EXPECT_FALSE(ReadLangText(Lng(), "ERRORS", key).empty()) << key;
    // The marks the program fills in.
    EXPECT_NE(ReadLangText(Lng(), "QUENDA", "DomainMessageNote").find('$'), std::string::npos);
    EXPECT_NE(ReadLangText(Lng(), "QUENDA", "SaveFailed").find('$'), std::string::npos);
}

// ---- Action lines -----------------------------------------------------------

TEST(ActionLinesTest, EveryActionHasItsLineAndUnknownOnesCannotBeEdited) {
    // The leading "6" is the event number and gets no line, so seven actions give seven lines.
    // Line i therefore belongs to list entry i + 1.
    const StringList list = Split("6|$POPUP,SRV1|$LOG|$BEEP,3|$R_MSG,10.0.0.7,6005|$L_SHELL|$MSLOG,1|$SHUTDOWN");
    // hasParameters follows the kind of action and not the text at hand: "$L_SHELL" lacks its path
    // and still counts as having parameters, while the unknown "$BEEP,3" does not. An unknown
    // action is shown raw behind a question mark. "$MSLOG,1" has a parameter that its line leaves
    // out.
    const std::vector<ActionLine> lines = DescribeActions(list, Lng());
    struct Expected {
        const char* text;
        bool known, hasParameters;
    } expected[] = {
        {"- Popup message (SRV1)", true, true}, {"- Log line", true, false},
        {"- ? $BEEP,3", false, false},          {"- Remote message (10.0.0.7 : 6005)", true, true},
        {"- Local program ()", true, true},  // the path is missing from the list
        {"- System log entry", true, true},     {"- Shut down this computer", true, false},
    };
    // The loop indexes both arrays by the same i, so a differing length has to end the test here.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << i;
        EXPECT_EQ(lines[i].known, expected[i].known) << i;
        EXPECT_EQ(lines[i].hasParameters, expected[i].hasParameters) << i;
    }
}

// The result of an insert is the list index of the new action, with the event number at index 0.
// In "10|$LOG|$SHUTDOWN" a new "$POPUP,*" takes index 2 and pushes the shutdown to 3. Without a
// shutdown in the list, or when the shutdown itself is inserted, the action goes to the end.
TEST(ActionLinesTest, InsertKeepsTheShutdownLast) {
    struct Case {
        const char* before;
        const char* action;
        const char* after;
        size_t at;
    } cases[] = {
        {"10|$LOG|$SHUTDOWN", "$POPUP,*", "10|$LOG|$POPUP,*|$SHUTDOWN", 2},
        {"10|$SHUTDOWN", "$LOG", "10|$LOG|$SHUTDOWN", 1},
        {"6|$LOG", "$SHUTDOWN", "6|$LOG|$SHUTDOWN", 2},
        {"6", "$SHUTDOWN", "6|$SHUTDOWN", 1},
        {"6", "$LOG", "6|$LOG", 1},
    };
    for (const Case& c : cases) {
        StringList list = Split(c.before);
        EXPECT_EQ(InsertAction(list, c.action), c.at) << c.before;
        EXPECT_EQ(JoinStrings(list, '|'), c.after) << c.before;
    }
}

// The positions given to the moves count actions only, from 0, so position p is list entry p + 1.
// Moving position 1 of "6|A|B|C" up swaps B with A and gives "6|B|A|C". Positions outside the
// list, and moves past either end, return false and change nothing, which keeps the event number
// in front.
TEST(ActionLinesTest, MovesStopAtTheEndsOfTheList) {
    struct Case {
        bool up;
        int position;
        bool moved;
        const char* after;
    } cases[] = {
        {true, 0, false, "6|A|B|C"},  {true, 1, true, "6|B|A|C"},    {true, 2, true, "6|A|C|B"},
        {true, 3, false, "6|A|B|C"},  {false, 0, true, "6|B|A|C"},   {false, 1, true, "6|A|C|B"},
        {false, 2, false, "6|A|B|C"}, {false, -1, false, "6|A|B|C"},
    };
    for (const Case& c : cases) {
        StringList list = Split("6|A|B|C");
        EXPECT_EQ(c.up ? MoveActionUp(list, c.position) : MoveActionDown(list, c.position), c.moved)
            << c.up << " " << c.position;
        EXPECT_EQ(JoinStrings(list, '|'), c.after) << c.up << " " << c.position;
    }
    // Replace and delete take the list index instead, where 0 is the event number and is refused.
    // Index 2 of "6|A|B" is B, so the replacement gives "6|A|C", and deleting index 1 then leaves
    // "6|C". Passing a position meant for the moves would hit the entry before the intended one.
    StringList list = Split("6|A|B");
    EXPECT_TRUE(ReplaceAction(list, 2, "C"));
    EXPECT_FALSE(ReplaceAction(list, 0, "C"));
    EXPECT_FALSE(ReplaceAction(list, 3, "C"));
    EXPECT_TRUE(DeleteAction(list, 1));
    EXPECT_FALSE(DeleteAction(list, 0));
    EXPECT_EQ(JoinStrings(list, '|'), "6|C");
}

TEST(EventNamesTest, EventElevenShowsTheWarningMinutes) {
    EventLists lists;
    AddEventList(lists, "6|$LOG");
    // An empty text adds no list, which is why three calls leave two events.
    AddEventList(lists, "");
    AddEventList(lists, "11|$LOG");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(GetEventName(lists, 6, Lng(), 300), ReadLangText(Lng(), "EVENTS", "6"));
    // The warning time is passed in seconds and shown in minutes: 600 / 60 puts "10" in place of
    // the mark in the text. For event 6 the same argument has no effect on the name.
    EXPECT_EQ(GetEventName(lists, 11, Lng(), 600), ExpandText(ReadLangText(Lng(), "EVENTS", "11"), "10"));
    EXPECT_EQ(GetEventName(lists, 11, Lng(), 600), "Scheduled shutdown in 10 minutes");
    // Event 7 has a name in no list here, and an event that is not among the lists gives an empty
    // name.
    EXPECT_EQ(GetEventName(lists, 7, Lng(), 300), "");
}

// ---- Events files -------------------------------------------------------------

class EventsFileTest : public testing::Test {
protected:
    // path_ is built from tmp_, and members are initialised in the order of their declaration, so
    // tmp_ has to stay first.
    test::TempDir tmp_{"evn"};
    std::string path_ = tmp_.File("site.evn");
    // The events held before a load. They differ from what the tests put in the files, so it shows
    // whether a load replaced them or left them alone.
    EventLists current_ = {Split("0|$LOG"), Split("10|$SHUTDOWN")};
};

TEST_F(EventsFileTest, SavedEventsLoadBackInTheirOrder) {
    // The numbers 10, 6, 3 are deliberately unsorted input: neither the save nor the load may
    // reorder events. "3" is an event without actions and must survive as a bare number.
    const EventLists saved = {Split("10|$LOG|$R_SHUT,10.0.0.7,6005|$SHUTDOWN"), Split("6|$POPUP,*"), Split("3")};
    ASSERT_EQ(SaveEventsFile(path_, saved), 0);
    EXPECT_EQ(test::ReadFile(path_), "10|$LOG|$R_SHUT,10.0.0.7,6005|$SHUTDOWN\r\n6|$POPUP,*\r\n3\r\n");
    // Loading starts from a list that already holds events, so the comparison also proves that a
    // good load replaces them and does not append.
    EventLists loaded = current_;
    ASSERT_TRUE(LoadEventsFile(path_, loaded).Ok());
    EXPECT_EQ(loaded, saved);

    // Having no events is a valid state to save: it succeeds and leaves an empty file, so events
    // of the earlier save cannot linger in it.
    ASSERT_EQ(SaveEventsFile(path_, {}), 0);
    EXPECT_EQ(test::ReadFile(path_), "");
}

TEST_F(EventsFileTest, EmptyLinesAreSkippedAndAnyLineEndIsRead) {
    // One text mixes CR LF, LF and CR, begins with an empty line, has another in the middle and
    // lacks a line end after the last event. Three events must come out.
    test::WriteFile(path_, "\r\n6|$LOG\n\n7|$LOG\r8|$LOG");
    ASSERT_TRUE(LoadEventsFile(path_, current_).Ok());
    EXPECT_EQ(current_, (EventLists{Split("6|$LOG"), Split("7|$LOG"), Split("8|$LOG")}));
}

TEST_F(EventsFileTest, EveryBadLineIsReportedAndNothingIsReplaced) {
    test::WriteFile(path_, "6|$LOG\r\n7|$BEEP\r\n\r\n23|$LOG\r\n8|$R_SHUT,10.0.0.7\r\n9|$LOG\r\n");
    const EventLists before = current_;
    const EventsFileResult result = LoadEventsFile(path_, current_);
    EXPECT_FALSE(result.Ok());
    ASSERT_EQ(result.badLines.size(), 3u);
    EXPECT_EQ(result.badLines[0].rfind("Line 2: ", 0), 0u) << result.badLines[0];
    EXPECT_EQ(result.badLines[1].rfind("Line 4: ", 0), 0u) << result.badLines[1];
    EXPECT_EQ(result.badLines[2].rfind("Line 5: ", 0), 0u) << result.badLines[2];
    EXPECT_EQ(current_, before);
}

TEST_F(EventsFileTest, AMissingFileGivesItsErrorAndKeepsTheEvents) {
    const EventLists before = current_;
    const EventsFileResult result = LoadEventsFile(tmp_.File("none.evn"), current_);
    // The error is an errno value, kept apart from the list of bad lines, so a file that cannot be
    // read is told from one with faulty content.
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(current_, before);
}

TEST_F(EventsFileTest, AFailedSaveLeavesTheOldFileWhole) {
    test::WriteFile(path_, "6|$LOG\r\n");
    // The save writes beside the target before it touches the target. A directory of that name
    // makes this first step fail, and the old events must then still be readable in full.
    std::filesystem::create_directory(path_ + ".tmp");  // the aside file cannot be made
    EXPECT_NE(SaveEventsFile(path_, {Split("7|$LOG")}), 0);
    EXPECT_EQ(test::ReadFile(path_), "6|$LOG\r\n");
}

// ---- Default event actions ----------------------------------------------------

TEST(DefaultEventsTest, EveryModelSectionLoadsAfterTheCommonOneWithTheShutdownOfEventTen) {
    const std::string file = StagedFile("bin/defevent.evn");
    std::set<std::string> sections;
    // Collects the section names that the model database refers to. Comments and empty lines are
    // passed over, and the set folds the many models that share a section into one name.
    ReadTextLines(SourceFile("install/upsdb.txt"), kMaxTextLineBytes, [&](std::string&& line) {
        if (!line.empty() && line[0] != '#') {
            if (auto parsed = ModelLine::Parse(line)) sections.insert(parsed->Field(kModelDefaultEventsSection));
        }
        return true;
    });
    // The names are compared as an exact set. A model line that brings in a new section needs this
    // list changed along with the default events.
    EXPECT_EQ(sections, (std::set<std::string>{"MEGATEC", "MODULAR", "SINGLE"}));
    const std::optional<EventLists> common = ReadDefaultEvents(file, "COMMON");
    ASSERT_TRUE(common);
    for (const std::string& section : sections) {
        const std::optional<EventLists> lists = LoadModelDefaultEvents(file, section);
        ASSERT_TRUE(lists) << section;
        // The common events come first and in their own order, and the section's own events
        // follow. The size check below makes sure that the section adds at least one.
        EXPECT_TRUE(std::equal(common->begin(), common->end(), lists->begin())) << section;
        EXPECT_GT(lists->size(), common->size()) << section;
        int index = -1;
        ASSERT_TRUE(FindEventActions(*lists, static_cast<int>(lists->size()) - 1, 10, index)) << section;
        // Event ten has to end in the shutdown whichever section the model uses; the insert of
        // actions relies on the same last place.
        EXPECT_EQ((*lists)[static_cast<size_t>(index)].back(), "$SHUTDOWN") << section;
        std::set<std::string> numbers;
        // An insert into the set fails for a number already seen. A section therefore may not
        // repeat an event of the common part, which would leave two action lists for one number.
        for (const StringList& list : *lists) EXPECT_TRUE(numbers.insert(list[0]).second) << section << list[0];
    }
}

TEST(DefaultEventsTest, TheBuildToolRefusesABadLineWithItsNumber) {
    test::TempDir tmp("defsrc");
    const std::string source = tmp.File("defevent.evn");
    const std::string output = tmp.File("out.evn");
    // The source form lists bare event lines under a section, with comments and empty lines
    // allowed. The tool drops those, numbers the events from Ev0 anew in each section, and writes
    // their count as EvCounter in front: two events under COMMON give EvCounter=2, Ev0 and Ev1.
    test::WriteFile(source, "# comment\n[COMMON]\n0|$LOG\n10|$LOG|$SHUTDOWN\n\n[SINGLE]\n6|$LOG\n");
    auto run = test::RunProgram({ONDALINK_MAKE_DEFEVENTS, source, output}, test::ProcessEnvironment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::ReadFile(output),
              "[COMMON]\r\nEvCounter=2\r\nEv0=0|$LOG\r\nEv1=10|$LOG|$SHUTDOWN\r\n\r\n"
              "[SINGLE]\r\nEvCounter=1\r\nEv0=6|$LOG\r\n\r\n");

    // The faulty event stands on the third line of the source, and the message must name that line
    // together with the reason of the event check.
    test::WriteFile(source, "[COMMON]\n0|$LOG\n10|$SHUTDOWN,now\n");
    run = test::RunProgram({ONDALINK_MAKE_DEFEVENTS, source, output}, test::ProcessEnvironment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("defevent.evn:3: action 1: $SHUTDOWN takes 0 parameters, not 1"), std::string::npos)
        << run.err;
    // This second source has no SINGLE section, so finding its one event proves that the output is
    // still the one of the first run.
    EXPECT_EQ(ReadDefaultEvents(output, "SINGLE")->size(), 1u) << "the old output stays";
}

TEST(DefaultEventsTest, AMissingFileSectionOrCounterGivesNothing) {
    test::TempDir tmp("defevn");
    const std::string file = tmp.File("defevent.evn");
    // Each bad section fails in its own way: NOCOUNT has an event but no counter, BAD has a good
    // counter but an unknown keyword, and the counter of TEXT is not a number.
    test::WriteFile(file,
                    "[COMMON]\r\nEvCounter=2\r\nEv0=0|$LOG\r\nEv1=10|$SHUTDOWN\r\n"
                    "[NOCOUNT]\r\nEv0=6|$LOG\r\n[BAD]\r\nEvCounter=1\r\nEv0=6|$BEEP\r\n"
                    "[TEXT]\r\nEvCounter=two\r\n");
    EXPECT_EQ(ReadDefaultEvents(file, "COMMON")->size(), 2u);
    for (const char* section : {"NOCOUNT", "BAD", "TEXT", "MISSING"}) {
        EXPECT_FALSE(ReadDefaultEvents(file, section)) << section;
        // The COMMON section of this file is sound, yet the model's load gives nothing either. It
        // does not fall back to the common events alone, so a caller never gets a partial set
        // unnoticed.
        EXPECT_FALSE(LoadModelDefaultEvents(file, section)) << section;
    }
    EXPECT_FALSE(LoadModelDefaultEvents(tmp.File("none.evn"), "SINGLE"));
}

// ---- Shown values and the save -----------------------------------------------

class SaveTest : public testing::Test {
protected:
    // The three passwords are set to differing texts, so a test can tell whether a stored one was
    // kept and whether it ended up under the right name.
    SaveTest() {
        loaded_.UpsSetup.UpsModelName = "Brisa 1000";
        loaded_.ServerSetup.SrvMainPassword = "Main";
        loaded_.ServerSetup.SrvMonitorPassword = "Mon";
        loaded_.EmailSetup.EmailPassword = "Mail";
    }
    // The value the save writes under name; nothing when it does not write it.
    std::optional<RegValue> Saved(const std::vector<platform::RegChange>& changes, const std::string& name) {
        // The first change of that name counts. A change without a value is a deletion and gives
        // nothing too, the same as a name that does not occur.
        for (const auto& change : changes) {
            if (change.name == name) return change.value;
        }
        return std::nullopt;
    }
    bool Deletes(const std::vector<platform::RegChange>& changes, const std::string& name) {
        for (const auto& change : changes) {
            if (change.name == name && !change.value) return true;
        }
        return false;
    }
    TSetupData loaded_;
};

// Pages show sizes in thousands and most delays in minutes, while the registry keeps single units
// and seconds. A shown off delay of 3 is saved as 180, and a shown size of 2147483 as 2147483000.
// The on delay is the exception: it is edited in seconds, so 125 stays 125.
TEST_F(SaveTest, ShownValuesAreSavedInTheirStoredUnits) {
    PageValues v = ShowSettings(loaded_);
    // Defaults as the pages show them.
    EXPECT_EQ(v.logSizeThousands, 2147483);
    EXPECT_EQ(v.dataSizeThousands, 2147483);
    EXPECT_EQ(v.rechargeTime, 1) << "a recharge time never set (-1) shows as the spin's minimum";
    EXPECT_EQ(v.upsOffDelayMinutes, 3);
    EXPECT_EQ(v.scheduleWarningMinutes, 5);
    EXPECT_EQ(v.downTimeMinutes, 5) << "fixed mode shows UpsFixedTime";
    EXPECT_EQ(v.totalLoad, -1);
    EXPECT_EQ(v.mainPassword, "") << "passwords are never shown";
    // The device text decides the saved link type: "DIGI" gives 2, and the serial path used in a
    // later test gives 0. Of the separator ";;" only the first character is kept.
    v.device = "DIGI";
    v.upsOnDelay = 125;
    v.dataSeparator = ";;";

    // The arguments after the setup are the event lists, the state of the server and the number of
    // events stored so far. With no events given, EventCounter is still written, as 0.
    const auto changes = BuildSettingsChanges(v, loaded_, {}, {}, 0);
    struct Case {
        const char* name;
        RegValue value;
    } cases[] = {
        {"UpsModelName", RegValue::String("Brisa 1000")},
        {"UpsRechargeTime", RegValue::Dword(1)},
        {"LogMaxSize", RegValue::Dword(2147483000)},
        {"DataMaxSize", RegValue::Dword(2147483000)},
        {"UpsOffDelay", RegValue::Dword(180)},
        {"UpsOnDelay", RegValue::Dword(125)},
        {"SrvDownWarningTime", RegValue::Dword(300)},
        {"UpsFixedTime", RegValue::Dword(300)},
        {"SrvDownTime", RegValue::Dword(180)},
        {"UpsLinkType", RegValue::Dword(2)},
        {"UpsDevice", RegValue::String("DIGI")},
        {"SrvListenPort", RegValue::Dword(5769)},
        {"SrvDownEnabled", RegValue::Dword(1)},
        {"UpsSmartAutonomy", RegValue::Dword(0)},
        {"DataSeparator", RegValue::String(";")},
        {"DataReadAutTime", RegValue::Dword(1)},
        {"SrvMainPassword", RegValue::String(ScrambleText("Main"))},
        {"SrvMonitorPassword", RegValue::String(ScrambleText("Mon"))},
        {"EmailPassword", RegValue::String(ScrambleText("Mail"))},
        {"UpsAutonomyTime", RegValue::Dword(300)},
        {"UpsLoadPercent", RegValue::String("-1")},
        {"UpsBatteryCapacity", RegValue::String("100")},
        {"EventCounter", RegValue::Dword(0)},
    };
    // A name that the save does not write gives an empty optional, which is unequal to the
    // expected value, so a forgotten setting fails here as well.
    for (const Case& c : cases) EXPECT_EQ(Saved(changes, c.name), c.value) << c.name;
}

TEST_F(SaveTest, EveryValueIsWrittenInTheOrderOfTheSave) {
    // The last argument says that two events are stored, while only one is saved. Event0 and
    // Event1 are both deleted first and Event0 is then written anew. With the order turned round,
    // the deletion would remove the new event.
    const auto changes = BuildSettingsChanges(ShowSettings(loaded_), loaded_, {Split("10|$SHUTDOWN")}, {}, 2);
    std::vector<std::string> names;
    // Deletions get a leading minus, so one list of names pins both the order and the kind of
    // change.
    for (const auto& change : changes) names.push_back(change.value ? change.name : "-" + change.name);
    const std::vector<std::string> expected = {"UpsModelName",
                                               "UpsRechargeTime",
                                               "SrvLocation",
                                               "UpsDevice",
                                               "UpsNetCardAddress",
                                               "SrvListenPort",
                                               "SrvBroadcast",
                                               "SrvMainPassword",
                                               "SrvMonitorPassword",
                                               "SrvAsService",
                                               "SrvDownEnabled",
                                               "UpsSmartAutonomy",
                                               "SrvDownFromMonitor",
                                               "UpsOffEnabled",
                                               "UpsOffDelay",
                                               "UpsOnEnabled",
                                               "UpsOnDelay",
                                               "LogEnabled",
                                               "LogMaxSize",
                                               "DataEnabled",
                                               "DataMaxSize",
                                               "DataRate",
                                               "EmailSender",
                                               "EmailServer",
                                               "EmailPort",
                                               "EmailUseAuth",
                                               "EmailLogin",
                                               "EmailPassword",
                                               "SrvDownWarningTime",
                                               "SrvPollingUps",
                                               "RsAliveEnabled",
                                               "RsAlivePort",
                                               "RsTimeoutConnection",
                                               "UpsAutonomyTime",
                                               "UpsLoadPercent",
                                               "UpsBatteryCapacity",
                                               "UpsFixedTime",
                                               "SrvDownTime",
                                               "UpsLinkType",
                                               "DataSeparator",
                                               "DataReadVinPhaseR",
                                               "DataReadVinPhaseS",
                                               "DataReadVinPhaseT",
                                               "DataReadVoutPhaseR",
                                               "DataReadVoutPhaseS",
                                               "DataReadVoutPhaseT",
                                               "DataReadPoutPhaseR",
                                               "DataReadPoutPhaseS",
                                               "DataReadPoutPhaseT",
                                               "DataReadVbatt",
                                               "DataReadBattChg",
                                               "DataReadAutTime",
                                               "-Event0",
                                               "-Event1",
                                               "EventCounter",
                                               "Event0"};
    EXPECT_EQ(names, expected);
}

// One field on the page serves two stored values, and the mode picks which of them it stands for.
// With 7 minutes in smart mode SrvDownTime becomes 420 and UpsFixedTime keeps its loaded 600; in
// fixed mode UpsFixedTime becomes 420 and SrvDownTime keeps 240.
TEST_F(SaveTest, TheDownTimeGoesToTheModeShownAndTheOtherStaysAsLoaded) {
    loaded_.ServerSetup.SrvDownTime = 240;
    loaded_.ServerSetup.UpsFixedTime = 600;
    struct Case {
        bool smart;
        int minutes;
        uint32_t srvDownTime, upsFixedTime;
    } cases[] = {{true, 7, 420, 600}, {false, 7, 240, 420}};
    for (const Case& c : cases) {
        PageValues v = ShowSettings(loaded_);
        v.smartAutonomy = c.smart;
        v.downTimeMinutes = c.minutes;
        const auto changes = BuildSettingsChanges(v, loaded_, {}, {}, 0);
        EXPECT_EQ(Saved(changes, "SrvDownTime"), RegValue::Dword(c.srvDownTime)) << c.smart;
        EXPECT_EQ(Saved(changes, "UpsFixedTime"), RegValue::Dword(c.upsFixedTime)) << c.smart;
    }
}

// A running server goes on updating its learned values, so those loaded when the program started
// may be out of date and writing them would undo newer ones. They are written if the server was
// stopped or the user reset them; the four cases cover all combinations.
TEST_F(SaveTest, LearnedValuesAreSavedOnlyWhenTheServerWasStoppedOrTheyWereReset) {
    struct Case {
        bool wasRunning, reset, written;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
    for (const Case& c : cases) {
        const auto changes = BuildSettingsChanges(ShowSettings(loaded_), loaded_, {}, {c.wasRunning, c.reset}, 0);
        for (const char* name : {"UpsAutonomyTime", "UpsLoadPercent", "UpsBatteryCapacity"}) {
            EXPECT_EQ(Saved(changes, name).has_value(), c.written) << name << c.wasRunning << c.reset;
        }
    }
}

// Since the pages never show a stored password, an empty field means unchanged and not deleted.
// The monitor password is left empty here and has to keep "Mon".
TEST_F(SaveTest, TypedPasswordsReplaceTheStoredOnes) {
    PageValues v = ShowSettings(loaded_);
    v.mainPassword = "New";
    v.smtpPassword = "Smtp";
    const auto changes = BuildSettingsChanges(v, loaded_, {}, {}, 0);
    EXPECT_EQ(Saved(changes, "SrvMainPassword"), RegValue::String(ScrambleText("New")));
    EXPECT_EQ(Saved(changes, "SrvMonitorPassword"), RegValue::String(ScrambleText("Mon")));
    EXPECT_EQ(Saved(changes, "EmailPassword"), RegValue::String(ScrambleText("Smtp")));
}

TEST_F(SaveTest, SavedSettingsLoadBackAndSurplusEventsAreDeleted) {
    test::TempDir tmp("quendasave");
    platform::FileRegistry reg(tmp.File("registry"));
    // The counter covers Event0 to Event2, and Event7 lies outside it. The save must find such
    // leftovers by their names, as counting up to the stored counter would miss it.
    WriteRegInteger(kUpsServerKey, "EventCounter", 3, reg);
    for (int n = 0; n < 3; ++n) WriteRegString(kUpsServerKey, "Event" + std::to_string(n), "6|$LOG", reg);
    WriteRegString(kUpsServerKey, "Event7", "7|$LOG", reg);  // beyond the counter

    PageValues v = ShowSettings(loaded_);
    v.device = "/dev/ttyS0";
    v.listenPort = 6001;
    v.logSizeThousands = 500;
    v.mainPassword = "Secret";
    const EventLists lists = {Split("10|$LOG|$SHUTDOWN")};
    SaveServerSettings(v, loaded_, lists, {}, reg);

    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "EventCounter", -1, false, reg), 1);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "Event0", "", false, reg), "10|$LOG|$SHUTDOWN");
    for (const char* gone : {"Event1", "Event2", "Event7"}) EXPECT_FALSE(RegValueExists(kUpsServerKey, gone, reg));

    // Reading into a fresh setup makes the stored data the only source of the values compared. It
    // covers both directions of a conversion: 500 thousand is stored as 500000 and shown as 500
    // again, and the password comes back in plain form.
    TSetupData back;
    LoadServerSettings(back, reg);
    EXPECT_EQ(back.ServerSetup.UpsDevice, "/dev/ttyS0");
    EXPECT_EQ(back.ServerSetup.UpsLinkType, 0);
    EXPECT_EQ(back.ServerSetup.SrvListenPort, 6001);
    EXPECT_EQ(back.LogMaxSize, 500000);
    EXPECT_EQ(back.ServerSetup.SrvMainPassword, "Secret");
    EXPECT_EQ(back.UpsSetup.EventActions, lists);
    const PageValues again = ShowSettings(back);
    EXPECT_EQ(again.logSizeThousands, 500);
    EXPECT_EQ(again.listenPort, 6001);
}

// The server writes its learned battery charge while the configuration is
// saved: each write is one locked read-modify-write of the hive, so both land
// and no reader ever sees a half-written file.
TEST_F(SaveTest, ASaveBesideAnotherProcessWritingTheBatteryChargeKeepsBoth) {
    test::TempDir tmp("quendarace");
    const std::string dir = tmp.File("registry");
    platform::FileRegistry reg(dir);
    WriteRegString(kUpsServerKey, "UpsBatteryCapacity", "0", reg);
    // As a constant expression it can be used inside the child's lambda without being captured.
    constexpr int kServerWrites = 200;

    // The child opens its own registry object on the same folder. The two writers share nothing
    // but the files, so the locking has to work between processes and not just between threads.
    test::ForkedChild serverWrites([&dir] {
        platform::FileRegistry server(dir);
        int status = 0;
        for (int i = 1; i <= kServerWrites; ++i) {
            try {
                WriteRegString(kUpsServerKey, "UpsBatteryCapacity", std::to_string(i), server);
            } catch (...) {
                // An exception must not leave the child's function; it is turned into the exit
                // status, which the parent checks at the end. The loop goes on, so the two sides
                // keep competing.
                status = 1;
            }
        }
        return status;
    });
    PageValues v = ShowSettings(loaded_);
    int saves = 0;
    // Saves go on for as long as the child writes, and for at least 20 rounds should it finish
    // early.
    do {
        // The port changes from round to round, from 6000 to 6099 and over again, so a read that
        // returned the round before would be noticed. saves has already been raised when the port
        // is compared, hence the minus one.
        v.listenPort = 6000 + saves % 100;
        // The state says that the server was running and nothing was reset, so the save leaves the
        // learned values out. Otherwise it would write the loaded capacity over the child's
        // number, and the final check for 200 could fail even with perfect locking.
        SaveServerSettings(v, loaded_, {Split("10|$SHUTDOWN")}, {true, false}, reg);
        ++saves;
        TSetupData seen;
        LoadServerSettings(seen, reg);  // a whole file at every moment
        ASSERT_EQ(seen.ServerSetup.SrvListenPort, 6000 + (saves - 1) % 100);
    } while (serverWrites.Running() || saves < 20);
    EXPECT_EQ(serverWrites.Wait(), 0);
    // Read after the child has ended, so its last write, 200, must be what is stored. A save that
    // put back an older copy of the hive would show up as a smaller number.
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, reg), std::to_string(kServerWrites));
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "SrvListenPort", 0, false, reg), 6000 + (saves - 1) % 100);
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "EventCounter", 0, false, reg), 1);
}

}  // namespace
}  // namespace ondalink::config
