/*
 * Tests the decisions behind the RS configuration program without opening a window. They follow a
 * settings record into the controls and back, edit the address list, and check what OK verifies,
 * in which order, and which steps it then takes. Facts from outside, such as whether a file
 * exists, its version or the state of the service, are passed in as functions, so these tests can
 * supply their own answers. The last tests read the English language file and work on a registry
 * held in memory.
 */
#include "rs/pelmira/PelmiraCore.h"

#include <gtest/gtest.h>

#include <set>

#include "common/RegUtils.h"

namespace ondalink::rs {
namespace {

TEST(PelmiraControls, TheRecordShowsInMinutesAndThousandsAndStoresBack) {
    TRsSetupData data;
    data.InstallPath = "/opt/o/";
    // Comes after InstallPath, from which the default script path is built, and before the fields
    // that differ from the defaults, which it could overwrite.
    LoadRsDefaults(data);
    data.AddressList = {"10.0.0.1", "ups-two"};
    data.AliveCheck.AliveTimeOut = 7;
    data.MsLogEnabled = true;

    const PelmiraControls shown = ShowRsSettings(data, true);
    EXPECT_EQ(shown.addresses, data.AddressList);
    EXPECT_EQ(shown.port, 6005);
    EXPECT_FALSE(shown.aliveCheck);
    // 1800 s in the record are shown as 30 minutes, and a log size of 10000000 as 10000 thousands.
    EXPECT_EQ(shown.frequencyMinutes, 30);
    EXPECT_EQ(shown.retries, 3);
    EXPECT_EQ(shown.alivePort, 65000);
    EXPECT_EQ(shown.aliveDelay, 1);
    EXPECT_EQ(shown.scriptShutdown, "/opt/o/script/system/rsdown.sh");
    EXPECT_TRUE(shown.logEnabled);
    EXPECT_EQ(shown.logSizeThousands, 10000);
    EXPECT_TRUE(shown.msLogVisible);
    EXPECT_TRUE(shown.msLogEnabled);

    struct Case {
        int minutes;
        int thousands;
        bool isNt;
        int32_t frequency;
        int32_t logMaxSize;
        bool msLog;
    };
    // The second row takes large values: 255 minutes are 15300 s, and 99999 thousands are
    // 99999000, which still fits into 32 bits. In the last row the box is ticked below, but off
    // the NT family it is stored as off.
    const Case cases[] = {
        {1, 1, true, 60, 1000, true},
        {255, 99999, true, 15300, 99999000, true},
        {30, 10000, false, 1800, 10000000, false},
    };
    for (const Case& c : cases) {
        PelmiraControls controls = ShowRsSettings(data, c.isNt);
        controls.frequencyMinutes = c.minutes;
        controls.logSizeThousands = c.thousands;
        controls.msLogEnabled = true;
        // The program is trimmed when stored, whereas a custom script keeps its spaces exactly as
        // typed.
        controls.execute = "  /opt/o/bin/alarm.sh ";
        controls.scriptCustom[1] = "   ";
        TRsSetupData stored = data;
        stored.AliveCheck.AliveTimeOut = 7;
        // Writes over a loaded record rather than a fresh one, so a value the controls do not
        // carry, such as the time-out of 7, is kept. It is not told the platform family and has to
        // rely on what ShowRsSettings put into the controls.
        StoreControls(controls, stored);
        EXPECT_EQ(stored.AliveCheck.AliveFrequency, c.frequency);
        EXPECT_EQ(stored.LogMaxSize, c.logMaxSize);
        EXPECT_EQ(stored.MsLogEnabled, c.msLog);
        EXPECT_EQ(stored.AliveCheck.AliveTimeOut, 7);
        EXPECT_EQ(stored.AliveCheck.AliveExecute, "/opt/o/bin/alarm.sh");
        EXPECT_EQ(stored.ScriptCustom_2, "   ");
        EXPECT_EQ(stored.AddressList, data.AddressList);
    }
    // On 9x the box is hidden and cleared.
    EXPECT_FALSE(ShowRsSettings(data, false).msLogVisible);
    EXPECT_FALSE(ShowRsSettings(data, false).msLogEnabled);
}

TEST(PelmiraAddresses, DuplicatesAreRefusedCaseSensitivelyEditsReplaceInPlace) {
    // Without an index the text is added, and with one it replaces that entry. The duplicate check
    // runs on the trimmed text and leaves out the edited entry itself, so " ups-b " over ups-b is
    // Replaced, but ups-a over ups-b is Duplicate. A refused text leaves the list as it was. Blank
    // text is not refused here and is added as an empty address.
    struct Case {
        StringList list;
        std::optional<size_t> edited;
        const char* text;
        AddressEdit result;
        StringList after;
    };
    const Case cases[] = {
        {{}, std::nullopt, " 10.0.0.1 ", AddressEdit::Added, {"10.0.0.1"}},
        {{"ups-a"}, std::nullopt, "ups-a", AddressEdit::Duplicate, {"ups-a"}},
        {{"ups-a"}, std::nullopt, "UPS-A", AddressEdit::Added, {"ups-a", "UPS-A"}},
        {{"ups-a", "ups-b"}, 1, "ups-a", AddressEdit::Duplicate, {"ups-a", "ups-b"}},
        {{"ups-a", "ups-b"}, 1, " ups-b ", AddressEdit::Replaced, {"ups-a", "ups-b"}},
        {{"ups-a", "ups-b"}, 0, "ups-c", AddressEdit::Replaced, {"ups-c", "ups-b"}},
        {{"ups-a"}, std::nullopt, "  ", AddressEdit::Added, {"ups-a", ""}},
    };
    for (const Case& c : cases) {
        StringList list = c.list;
        EXPECT_EQ(ApplyAddressEdit(list, c.edited, c.text), c.result) << c.text;
        EXPECT_EQ(list, c.after) << c.text;
    }
}

TEST(PelmiraAddresses, UpAndDownStopAtTheEnds) {
    StringList list = {"a", "b", "c"};
    // The index is updated along with the entry. It follows "a" from 0 to 1 to 2, where a further
    // move down returns false and changes neither list nor index, and then back to 1.
    size_t index = 0;
    EXPECT_FALSE(MoveAddress(list, index, -1));
    EXPECT_TRUE(MoveAddress(list, index, +1));
    EXPECT_EQ(list, (StringList{"b", "a", "c"}));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(MoveAddress(list, index, +1));
    EXPECT_FALSE(MoveAddress(list, index, +1));
    EXPECT_EQ(list, (StringList{"b", "c", "a"}));
    EXPECT_TRUE(MoveAddress(list, index, -1));
    EXPECT_EQ(list, (StringList{"b", "a", "c"}));
    EXPECT_FALSE(AddressControlsEnabled({}));
    EXPECT_TRUE(AddressControlsEnabled({"a"}));
}

TEST(PelmiraOk, TheChecksRunInOrderAndStopAtTheFirstFailure) {
    const std::set<std::string> existing = {"/s/rsdown.sh", "/s/alarm", "/s/custom.sh"};
    // Stands in for the disk, so only the three names above exist.
    auto exists = [&](const std::string& f) { return existing.count(f) > 0; };
    // This record passes all checks, and each case below spoils a copy of it, so a failure can
    // only come from the change. The program is padded to show that it is trimmed before the
    // lookup, and the blank custom script to show that it is skipped.
    PelmiraControls good;
    good.addresses = {"ups-a"};
    good.scriptShutdown = "/s/rsdown.sh";
    good.aliveCheck = true;
    good.execute = " /s/alarm ";
    good.scriptCustom[0] = "/s/custom.sh";
    good.scriptCustom[1] = "   ";
    EXPECT_EQ(CheckOk(good, exists), std::nullopt);

    // The expected failure names the page and the field, then either a text key or an error
    // number, and last the file concerned. The first two cases also break something on a later
    // page, which shows that the earlier check wins. An empty shutdown script is a failure,
    // although a blank custom script is not.
    struct Case {
        const char* what;
        std::function<void(PelmiraControls&)> change;
        OkFailure failure;
    };
    const Case cases[] = {
        {"empty list, everything else wrong too",
         [](PelmiraControls& c) {
             c.addresses.clear();
             c.execute.clear();
             c.scriptShutdown = "/nope";
         },
         {0, OkField::AddressList, "AdrEmptyListMsg", 0, ""}},
        {"alive on, execute empty",
         [](PelmiraControls& c) {
             c.execute = "  ";
             c.scriptShutdown = "/nope";
         },
         {1, OkField::Execute, "", 100008, ""}},
        {"alive on, execute missing",
         [](PelmiraControls& c) { c.execute = "/s/gone"; },
         {1, OkField::Execute, "", 100008, "/s/gone"}},
        {"shutdown script missing",
         [](PelmiraControls& c) {
             c.scriptShutdown = "/nope";
             c.scriptCustom[2] = "/also-nope";
         },
         {2, OkField::ScriptShutdown, "ScriptNotFound", 0, "/nope"}},
        {"shutdown script empty",
         [](PelmiraControls& c) { c.scriptShutdown.clear(); },
         {2, OkField::ScriptShutdown, "ScriptNotFound", 0, ""}},
        {"third custom script missing",
         [](PelmiraControls& c) { c.scriptCustom[2] = "/also-nope"; },
         {2, OkField::ScriptCustom3, "ScriptNotFound", 0, "/also-nope"}},
    };
    for (const Case& c : cases) {
        PelmiraControls controls = good;
        c.change(controls);
        EXPECT_EQ(CheckOk(controls, exists), c.failure) << c.what;
    }
    // With the alive check off its program is not looked at.
    PelmiraControls off = good;
    off.aliveCheck = false;
    off.execute = "/s/gone";
    EXPECT_EQ(CheckOk(off, exists), std::nullopt);
}

TEST(PelmiraOk, WhatOkDoesByFirstUseAndAnswer) {
    struct Case {
        bool firstUse;
        RestartAnswer answer;
        OkPlan plan;
    };
    // The four flags stand for install, stop, save and start, in this order. First use decides the
    // install, and the answer decides stop and start together. Both Yes and No save, while Cancel
    // gives an empty plan.
    const Case cases[] = {
        {true, RestartAnswer::Yes, {true, true, true, true}},
        {true, RestartAnswer::No, {true, false, true, false}},
        {false, RestartAnswer::Yes, {false, true, true, true}},
        {false, RestartAnswer::No, {false, false, true, false}},
        {true, RestartAnswer::Cancel, {}},
        {false, RestartAnswer::Cancel, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlanOk(c.firstUse, c.answer), c.plan);
    // The first function answers for the NT family and the second for 9x. They give opposite
    // answers, so asking the wrong one would turn the result round.
    EXPECT_TRUE(IsRsServerInstalled(
        true, [] { return true; }, [] { return false; }));
    EXPECT_FALSE(IsRsServerInstalled(
        false, [] { return true; }, [] { return false; }));
}

TEST(PelmiraBrowse, ScriptsAndExtensionlessExecutablesAreAccepted) {
    // The known script endings are accepted in any case and without the execute permission. A file
    // without an ending needs that permission, and any other ending is refused even with it. The
    // last row has its dot in the folder name, which must not be taken for an ending.
    struct Case {
        const char* path;
        bool executable;
        bool accepted;
    };
    const Case cases[] = {
        {"/opt/o/script/system/rsdown.sh", false, true},
        {"/x/RUN.SH", false, true},
        {"/x/old.bat", false, true},
        {"/x/old.CMD", false, true},
        {"/usr/bin/logger", true, true},
        {"/usr/bin/logger", false, false},
        {"/x/notes.txt", true, false},
        {"/x/tool.exe", true, false},
        {"/x.d/tool", true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptedProgram(c.path, c.executable), c.accepted) << c.path;
}

TEST(PelmiraGrids, ResultRowsAboutRowsAndHelpPages) {
    // The three lists are joined by position, so they have to be in the same order and of the same
    // length.
    EXPECT_EQ(AliveResultRows({"127.0.0.1", "192.0.2.1"}, {"ok", "KO"}, {"1", "3"}),
              (std::vector<AliveResultRow>{{"127.0.0.1", "1", true}, {"192.0.2.1", "3", false}}));
    // Returns the path it was asked about, so the rows show which file was looked up.
    auto version = [](const std::string& f) { return "v(" + f + ")"; };
    EXPECT_EQ(PelmiraAboutRows("/o/", true, "/o/bin/Pelmira", version),
              (std::vector<AboutRow>{{"RS System", "v(/o/bin/Carrowby)"}, {"RS System Setup", "v(/o/bin/Pelmira)"}}));
    // Off the NT family the first row asks for the tray program instead of the service.
    EXPECT_EQ(PelmiraAboutRows("/o/", false, "/p", version)[0].version, "v(/o/bin/Fennwick)");
    // The context is the page plus one, and 0 stands for a page without help.
    const int contexts[] = {HelpContextOfPage(0), HelpContextOfPage(3), HelpContextOfPage(4)};
    EXPECT_EQ(contexts[0], 1);
    EXPECT_EQ(contexts[1], 4);
    EXPECT_EQ(contexts[2], 0);
    auto only2 = [](const std::string& f) { return f == "/o/help/pelmira/2.html"; };
    EXPECT_EQ(HelpPageOf("/o/", 2, only2), "/o/help/pelmira/2.html");
    EXPECT_EQ(HelpPageOf("/o/", 3, only2), "/o/help/pelmira/index.html");
}

TEST(PelmiraEnablingRules, AddressesAndCheckBoxesDecideWhatIsEnabled) {
    // The three flags cover the address controls, the alive check fields and the log fields. The
    // last row shows that they are independent: an empty address list leaves the other two on.
    struct Case {
        size_t addresses;
        bool aliveCheck;
        bool logEnabled;
        PelmiraEnabling enabling;
    } cases[] = {
        {0, false, false, {false, false, false}},
        {1, false, false, {true, false, false}},
        {3, true, false, {true, true, false}},
        {0, true, true, {false, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnablingOf(c.addresses, c.aliveCheck, c.logEnabled), c.enabling)
            << c.addresses << " " << c.aliveCheck << " " << c.logEnabled;
    }
}

TEST(PelmiraEnablingRules, PagesOneToThreeNeedAnAddressAndAboutHasNoHelp) {
    // Pages 0 and 4 open with an empty list, and a single address opens them all.
    struct Case {
        int page;
        bool reachableWithout;
        bool help;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, true}, {3, false, true}, {4, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(PageReachable(c.page, 0), c.reachableWithout) << c.page;
        EXPECT_TRUE(PageReachable(c.page, 1)) << c.page;
        EXPECT_EQ(HelpContextOfPage(c.page) != 0, c.help) << c.page;
    }
}

TEST(PelmiraTexts, TheEnglishFileHoldsEveryKeyTheProgramReads) {
    const std::string lng = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng";
    // An empty text counts as a missing key here, so a key added to the list needs its line in the
    // language file as well.
    for (const char* key : kPelmiraTextKeys) EXPECT_FALSE(GetPelmiraText(lng, key).empty()) << key;
    EXPECT_FALSE(ReadLangText(lng, "ERRORS", "100008").empty());
}

}  // namespace
}  // namespace ondalink::rs

namespace ondalink::rs {
namespace {

TEST(PelmiraServerSteps, On9xTheServerIsTheRunServicesValueOfTheTrayProgram) {
    // A registry of its own in memory keeps the test away from the machine settings and starts
    // without the value.
    auto reg = platform::MakeMemoryRegistry();
    EXPECT_FALSE(IsRsServerInstalledHere(false, *reg));
    PelmiraServer server = MakePelmiraServer(false, "/opt/o/", *reg);
    // Installing here only writes the program path under the service name, and that value is what
    // the check below finds.
    ASSERT_TRUE(server.install("/opt/o/bin/Fennwick"));
    EXPECT_EQ(ReadRegString(kRunServicesKey, kRsServiceName, "", false, *reg), "/opt/o/bin/Fennwick");
    EXPECT_TRUE(IsRsServerInstalledHere(false, *reg));
    // The NT family asks the service manager, not the value.
    EXPECT_FALSE(IsRsServerInstalledHere(true, *reg));
}

}  // namespace
}  // namespace ondalink::rs
