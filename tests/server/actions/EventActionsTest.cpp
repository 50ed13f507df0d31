/*
 * Checks what a list of event actions leads to: programs started, remote commands sent, lines
 * logged and shutdowns asked for. The fixture's Run puts the lists into a fake host and runs one
 * event, after which the test compares the records of the host, the platform and the remote
 * sender. A fixed clock and fixed settings make the expected strings exact. The records add up
 * within a test, so tests that loop over cases clear them first. Some tests keep remote commands
 * outstanding to show what a local shutdown waits for, and the last ones look at file paths and
 * the shipped language files.
 */
#include "server/actions/EventActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/NTEventLogger.h"
#include "platform/Registry.h"
#include "tests/server/actions/ActionTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::server {
namespace {

using test::Launch;
using Road = test::Launch::Road;
using Call = test::RecordingRsSender::Call;

// Log texts exist only for events 2, 6, 9 and 10; the test of event 21 relies on its text being
// absent. A "$" marks the place of an argument.
constexpr const char* kLanguage =
    "[LOGS]\n"
    "2=UPS identified: $\n"
    "6=Mains failure\n"
    "9=$ minutes left before the shutdown\n"
    "10=Shutdown of the computer\n";

// Popup texts, kept apart from the log texts: the same event reads differently in each. Event 7 is
// left out on purpose for the empty-box test, and "^" comes out as a carriage return.
constexpr const char* kMessages =
    "[Messages]\n"
    "2=UPS $ identified on #COMMDEVICE#\n"
    "6=#UPSNAME# on #COMPUTER# at #LOCATION#^#TIMELEFT# minutes left\n"
    "9=$ minutes left (port #LISTENPORT#, warning #DOWNWARNING#)\n";

// Day before month: the fake host's clock stands at 5 March 2026.
const std::string kStamp = "05/03/2026 14:07:09";

class EventActionsTest : public testing::Test {
protected:
    EventActionsTest() {
        // Runs after the actions member has been built, so these values count only because the
        // actions read the host at the time of an event, not at construction.
        host.WriteLanguage(kLanguage, kMessages);
        TSetupData& setup = host.Setup();
        setup.ServerSetup.SrvLocation = "Lab 2";
        setup.ServerSetup.UpsDevice = "/dev/ttyS0";
        setup.ServerSetup.UpsNetCardAddress = "10.0.0.9";
        setup.ServerSetup.SrvListenPort = 5769;
        setup.ServerSetup.SrvDownWarningTime = 300;
        // The password is full of marks that text expansion or quoting would alter, so the mail
        // test shows whether it passes through untouched.
        setup.EmailSetup = {"ups@example.org", "smtp.example.org", 0, "mailer", "pa$$^word\"'", 587};
        host.Ups().Info.ModelName = "Orion 1500";
    }

    // Replaces all earlier lists on each call, so a test that runs two events from one set has to
    // pass the set twice.
    bool Run(int event, const std::vector<std::string>& lists, const StringList& args = {}, bool flag = false) {
        host.SetActionLists(lists);
        return actions.RunEventActions(event, args, flag);
    }

    std::string Tolliver() { return host.Setup().InstallPath + "bin/Tolliver"; }
    std::string Quarvel() { return host.Setup().InstallPath + "bin/quarvel"; }

    test::FakeActionHost host;
    test::RecordingPlatform platform;
    test::RecordingRsSender remote;
    // Declared last because it is built from references to the three members above.
    EventActions actions{host, platform, remote};
};

TEST_F(EventActionsTest, ListsWithoutActionsOrForOtherEventsRunNothing) {
    // A list that holds only its event number is valid and does nothing.
    EXPECT_FALSE(Run(6, {"6"}));
    EXPECT_TRUE(Run(6, {"7|$LOG|$POPUP"}, {}, true));  // the flag comes back as it went in
    EXPECT_FALSE(Run(6, {}));
    EXPECT_TRUE(host.LogLines().empty());
    EXPECT_TRUE(platform.launches.empty());
}

TEST_F(EventActionsTest, TheFirstListOfTheEventRunsInOrderAndUnknownKeywordsAreSkipped) {
    Run(6, {"x|$LOG", "6|$popup|$LOG|$NOPE,1|$R_SHUT,10.1.1.1,6005|$LOG", "6|$R_SHELL_1,10.9.9.9,6005"});
    EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"Mains failure", "Mains failure"}));
    EXPECT_EQ(remote.calls, (std::vector<Call>{{"10.1.1.1", "6005", std::nullopt, 0}}));
    EXPECT_TRUE(platform.launches.empty());
}

TEST_F(EventActionsTest, PopupStartsTheMessageBoxProgramWithTwoArgumentsPerPopup) {
    Run(6, {"6|$POPUP,*|$POPUP"});
    // The parameter "*" makes no difference here, so both popups have the same arguments. The 150
    // seconds left give 2 whole minutes, "^" has become "\r", and 48 is the icon of event 6.
    const std::vector<std::string> argv = {Tolliver(), "/M:Orion 1500 on PC-07 at Lab 2\r2 minutes left", "/I:48"};
    EXPECT_EQ(platform.launches, (std::vector<Launch>{{Road::ConsoleSession, argv}, {Road::ConsoleSession, argv}}));

    platform.launches.clear();
    platform.consoleUser = false;  // nobody at the console: the server's own session
    Run(2, {"2|$POPUP"}, {"Orion 1500"});
    EXPECT_EQ(platform.launches,
              (std::vector<Launch>{{Road::Own, {Tolliver(), "/M:UPS Orion 1500 identified on /dev/ttyS0", "/I:64"}}}));
}

TEST_F(EventActionsTest, PlaceholdersAndArgumentsAreFilledInOnePass) {
    // One pass means that inserted text is not scanned again. With the location "Room $5 ^
    // #UPSNAME#" and the template "#LOCATION# $", the argument goes to the template's own "$" and
    // the location stays as it is. Names must match exactly, so "#UPSNAME #" with its space is
    // left alone.
    struct Case {
        const char* name;
        const char* text;
        StringList args;
        const char* location;
        const char* model;
        uint8_t linkType;
        const char* expected;
    } cases[] = {
        {"every placeholder",
         "#COMPUTER#|#LOCATION#|#UPSNAME#|#COMMDEVICE#|#TIMELEFT#|#LISTENPORT#|#DOWNWARNING#",
         {},
         "Lab 2",
         "Orion",
         0,
         "PC-07|Lab 2|Orion|/dev/ttyS0|2|5769|5"},
        {"each occurrence", "#UPSNAME#, #UPSNAME#^#COMPUTER#", {}, "", "Orion", 0, "Orion, Orion\rPC-07"},
        {"device server address", "#COMMDEVICE#", {}, "", "", 2, "10.0.0.9"},
        {"arguments in order, extra marks stay", "$ of $, $", {"1", "2"}, "", "", 0, "1 of 2, $"},
        {"a location keeps its marks",
         "#LOCATION# $",
         {"arg"},
         "Room $5 ^ #UPSNAME#",
         "Orion",
         0,
         "Room $5 ^ #UPSNAME# arg"},
        {"a model name keeps its marks", "#UPSNAME#: $", {"arg"}, "", "X$^#COMPUTER#", 0, "X$^#COMPUTER#: arg"},
        {"an argument keeps its marks", "$ $", {"a$^#TIMELEFT#", "b"}, "", "", 0, "a$^#TIMELEFT# b"},
        {"unknown and broken placeholders stay", "#NOPE# #UPSNAME #", {}, "", "Orion", 0, "#NOPE# #UPSNAME #"},
    };
    for (const Case& c : cases) {
        host.Setup().ServerSetup.SrvLocation = c.location;
        // Link type 0 makes #COMMDEVICE# the serial device, and 2 makes it the network card
        // address 10.0.0.9.
        host.Setup().ServerSetup.UpsLinkType = c.linkType;
        host.Ups().Info.ModelName = c.model;
        EXPECT_EQ(ExpandEventText(c.text, actions.CurrentPlaceholderValues(), c.args), c.expected) << c.name;
    }
}

TEST_F(EventActionsTest, PopupIconsByEvent) {
    // Goes past both ends of the event range 0 to 21 to show that numbers outside it, such as -1
    // and 22, give icon 0.
    for (int event = -1; event <= 23; ++event) {
        const bool warning = event == 3 || event == 4 || event == 6 || event == 8 || event == 9 || event == 12 ||
                             event == 14 || event == 16 || event == 18 || event == 20;
        const int expected = warning ? 48 : (event >= 0 && event <= 21 ? 64 : 0);
        EXPECT_EQ(PopupIcon(event), expected) << event;
    }
}

TEST_F(EventActionsTest, MissingPopupTextStillShowsAnEmptyBox) {
    // Event 7 has no text in kMessages, yet the program still starts with a bare "/M:".
    Run(7, {"7|$POPUP"});
    EXPECT_EQ(platform.launches, (std::vector<Launch>{{Road::ConsoleSession, {Tolliver(), "/M:", "/I:64"}}}));
}

TEST_F(EventActionsTest, OlderSystemsStampThePopupAndUseTheOlderProgram) {
    // On this path the popup starts in the server's own session although a console user is logged
    // on, and the text begins with a stamp and an empty line that the newer path leaves out.
    platform.vista = false;
    Run(9, {"9|$POPUP"}, {"4"});
    EXPECT_EQ(platform.launches,
              (std::vector<Launch>{{Road::Own,
                                    {host.Setup().InstallPath + "bin/drennel",
                                     "/M:" + kStamp + "\r\n\r\n4 minutes left (port 5769, warning 5)", "/I:48"}}}));
}

TEST_F(EventActionsTest, TheServiceSendsThePopupThroughARunningMessenger) {
    // Service mode is recognised by this program name, not by the host's ServiceMode(), which
    // returns false here.
    host.State().ServerInfo.OwnProgramName = std::string(kServiceWrapperProgram);
    platform.messenger = true;
    Run(9, {"9|$POPUP,OFFICE"}, {"4"});
    EXPECT_TRUE(platform.launches.empty());
    // The recipient comes from the action's parameter and the sender is the computer's own name.
    // The text carries no stamp.
    EXPECT_EQ(platform.netMessages,
              (std::vector<std::vector<std::string>>{{"OFFICE", "PC-07", "4 minutes left (port 5769, warning 5)"}}));

    platform.messenger = false;  // no messenger: the message box after all
    Run(9, {"9|$POPUP,OFFICE"}, {"4"});
    EXPECT_EQ(platform.launches.size(), 1u);
}

TEST_F(EventActionsTest, RemoteActionsSendTheirCommandNumbers) {
    // $R_SHUT sends 0, $R_MSG sends 1 and $R_SHELL_1 to $R_SHELL_3 send 2 to 4. Ports are handed
    // on as text, so "abc" is not rejected at this level, and missing parameters become empty
    // strings instead of cancelling the command.
    Run(6, {"6|$R_SHUT,10.0.0.1,6005|$R_MSG,pc2,7000|$R_SHELL_1,10.0.0.3,6005|$R_SHELL_2,10.0.0.4,6006|"
            "$R_SHELL_3,10.0.0.5,abc|$R_SHUT"});
    // Only $R_MSG carries a text; the other commands pass no value at all, which differs from an
    // empty one.
    const std::string message = kStamp + "\r\n\r\nOrion 1500 on PC-07 at Lab 2\r2 minutes left";
    EXPECT_EQ(remote.calls, (std::vector<Call>{
                                {"10.0.0.1", "6005", std::nullopt, 0},
                                {"pc2", "7000", message, 1},
                                {"10.0.0.3", "6005", std::nullopt, 2},
                                {"10.0.0.4", "6006", std::nullopt, 3},
                                {"10.0.0.5", "abc", std::nullopt, 4},
                                {"", "", std::nullopt, 0},
                            }));
}

TEST_F(EventActionsTest, LocalProgramsRunAsArgvScriptsInTheServersOwnContext) {
    namespace fs = std::filesystem;
    // Both file names contain a space, so a path wrongly split into words would show up in the
    // expected arguments.
    const std::string folder = host.Setup().InstallPath;
    test::WriteFile(folder + "my tools/notify", "#!/bin/sh\n");
    fs::permissions(folder + "my tools/notify", fs::perms::owner_all);
    test::WriteFile(folder + "script/warn users.sh", "#!/bin/sh\n");
    // An existing file is taken as one argument, while other text is split into words: quotes keep
    // 'a b' together, and "$HOME;x" stays literal because no shell sees it. The script goes
    // through /bin/sh in the server's own session even with a user at the console.
    struct Case {
        const char* name;
        std::string program;
        bool consoleUser;
        Launch expected;
    } cases[] = {
        {"a program file is taken whole",
         folder + "my tools/notify",
         true,
         {Road::ConsoleSession, {folder + "my tools/notify"}}},
        {"a script runs in the server's context",
         folder + "script/warn users.sh",
         true,
         {Road::Own, {"/bin/sh", folder + "script/warn users.sh"}}},
        {"a command line is split without a shell",
         "/usr/bin/logger 'a b' $HOME;x",
         true,
         {Road::ConsoleSession, {"/usr/bin/logger", "a b", "$HOME;x"}}},
        {"nobody at the console", folder + "my tools/notify", false, {Road::Own, {folder + "my tools/notify"}}},
    };
    for (const Case& c : cases) {
        platform.launches.clear();
        platform.consoleUser = c.consoleUser;
        Run(6, {"6|$L_SHELL," + c.program});
        EXPECT_EQ(platform.launches, std::vector<Launch>{c.expected}) << c.name;
    }
    platform.launches.clear();
    // Without a program there is nothing to start.
    Run(6, {"6|$L_SHELL"});
    EXPECT_TRUE(platform.launches.empty());
}

TEST_F(EventActionsTest, MailKeepsTheConfiguredSwitchesAndExpandsOnlyTheBody) {
    // The login and password switches appear only with authentication on; the rest are the same in
    // both cases. The vectors are compared whole, so the order of the switches counts too.
    struct Case {
        const char* name;
        uint8_t auth;
        std::vector<std::string> switches;
    } cases[] = {
        {"with authentication",
         1,
         {"-a:smtp.example.org", "-p:587", "-l:mailer", "-w:pa$$^word\"'", "-s:ups@example.org",
          "-r:ops$team^@example.org", "-o:Ondalink", "-b:" + kStamp + " - 7 minutes left (port 5769, warning 5)",
          "-z"}},
        {"without authentication",
         0,
         {"-a:smtp.example.org", "-p:587", "-s:ups@example.org", "-r:ops$team^@example.org", "-o:Ondalink",
          "-b:" + kStamp + " - 7 minutes left (port 5769, warning 5)", "-z"}},
    };
    for (const Case& c : cases) {
        platform.launches.clear();
        host.Setup().EmailSetup.EmailUseAuth = c.auth;
        // The recipient contains "$" and "^" as well, but the argument "7" goes only into the
        // body, so the address must come out unchanged.
        Run(9, {"9|$EMAIL,ops$team^@example.org"}, {"7"});
        std::vector<std::string> argv{Quarvel()};
        argv.insert(argv.end(), c.switches.begin(), c.switches.end());
        EXPECT_EQ(platform.launches, (std::vector<Launch>{{Road::ConsoleSession, argv}})) << c.name;
    }
    // Nothing of the mail settings reaches the log.
    EXPECT_TRUE(host.LogLines().empty());
}

// The members build on each other in declaration order: the folder gives the file path, the
// environment variable takes that path, and the registry exists before the log that refers to it.
class EventLogActionTest : public EventActionsTest {
protected:
    test::TempDir dir{"eventlog"};
    std::string file = dir.File("eventlog.txt");
    test::ScopedEnv env{"ONDALINK_EVENTLOG_FILE", file};
    std::unique_ptr<platform::Registry> registry = platform::MakeMemoryRegistry();
    TNTEventLog log{*registry};
};

TEST_F(EventLogActionTest, EntryTypeFollowsTheParameterAndOnlyOnTheNtFamily) {
    log.SetAppName("UPS Server");
    log.Open();
    host.eventLog = &log;
    // Parameters 0, 1 and 2 give information, warning and error. The 3 and the missing parameter
    // write nothing, so five actions leave three entries. The text is the one from the log
    // section, not the popup text.
    Run(9, {"9|$MSLOG,0|$MSLOG,1|$MSLOG,2|$MSLOG,3|$MSLOG"}, {"12"});
    EXPECT_EQ(test::ReadFile(file),
              "UPS Server\tinformation\t0x0002006D\t12 minutes left before the shutdown\n"
              "UPS Server\twarning\t0x0002006D\t12 minutes left before the shutdown\n"
              "UPS Server\terror\t0x0002006D\t12 minutes left before the shutdown\n");
    // The writer is still open here, so the platform test alone has to stop the entry.
    platform.nt = false;
    Run(9, {"9|$MSLOG,0"}, {"12"});
    host.eventLog = nullptr;  // the writer is not open
    platform.nt = true;
    Run(9, {"9|$MSLOG,0"}, {"12"});
    const std::string entries = test::ReadFile(file);
    // Still the three lines of the first run: neither of the two later runs added one.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 3);
}

TEST_F(EventActionsTest, LogLineCarriesTheSchedulerPrefixOnlyForScheduledShutdowns) {
    Run(10, {"10|$LOG"});
    // The flag stays set for the rest of the test, yet events 2 and 21 get no prefix: it takes
    // both the flag and event 10.
    host.State().SchedShutdownDue = true;
    Run(10, {"10|$LOG"});
    Run(2, {"2|$LOG"}, {"Orion"});
    Run(21, {"21|$LOG"});  // no text: an empty line
    EXPECT_EQ(host.LogLines(),
              (std::vector<std::string>{"Shutdown of the computer", "[Scheduler] Shutdown of the computer",
                                        "UPS identified: Orion", ""}));
}

TEST_F(EventActionsTest, ShutdownActionMarksTheStartAndAsksForEventTenOrRunsIt) {
    // Only an enabled $SHUTDOWN in an event other than 10 returns true, which asks the caller to
    // run event 10. Event 10 itself shuts down and returns false, handing on whether the schedule
    // caused it. When shutdown is disabled nothing follows, but the start is marked all the same.
    struct Case {
        const char* name;
        int event;
        bool enabled;
        bool scheduled;
        bool wanted;
        std::vector<bool> shutdowns;
    } cases[] = {
        {"another event asks for event 10 after its other actions", 6, true, false, true, {}},
        {"disabled: only marked", 6, false, false, false, {}},
        {"event 10 shuts down", 10, true, false, false, {false}},
        {"event 10 of the schedule", 10, true, true, false, {true}},
        {"event 10 disabled", 10, false, false, false, {}},
    };
    for (const Case& c : cases) {
        host.shutdowns.clear();
        // Reset for each case, so that a mark left by the case before cannot make this one pass.
        host.State().ShutdownStarted = false;
        host.State().SchedShutdownDue = c.scheduled;
        host.Setup().ServerSetup.SrvDownEnabled = c.enabled;
        const bool wanted = Run(c.event, {std::to_string(c.event) + "|$SHUTDOWN|$LOG"});
        EXPECT_EQ(wanted, c.wanted) << c.name;
        EXPECT_TRUE(host.State().ShutdownStarted) << c.name;
        EXPECT_EQ(host.shutdowns, c.shutdowns) << c.name;
    }
}

TEST_F(EventActionsTest, LocalShutdownComesOnceTheRemoteCommandsBeforeItHaveEnded) {
    // Commands now stay open until Complete is called with their index in remote.calls: here pc1
    // is 0, pc2 is 1 and pc3 is 2.
    remote.completeAtOnce = false;
    host.Setup().ServerSetup.SrvDownEnabled = true;
    host.State().SchedShutdownDue = true;
    host.Setup().UpsSetup.UpsOnEnabled = 0;  // held off by a client's shutdown
    Run(10, {"10|$LOG|$R_SHUT,pc1,6005|$R_MSG,pc2,6005|$SHUTDOWN|$R_SHUT,pc3,6005|$LOG"});
    // Everything else ran at once, the actions after "$SHUTDOWN" too.
    EXPECT_EQ(remote.calls.size(), 3u);
    // One line from each side of "$SHUTDOWN", which shows that the open commands hold back neither
    // of them.
    EXPECT_EQ(host.LogLines().size(), 2u);
    EXPECT_TRUE(host.State().ShutdownStarted);
    EXPECT_TRUE(host.shutdowns.empty());
    // The flags as they were at "$SHUTDOWN" (the evaluation clears the one
    // and restores the other after event 10).
    host.State().SchedShutdownDue = false;
    // Both flags are now the opposite of what they were when the list ran, so a shutdown that read
    // them late would report the wrong values.
    host.Setup().UpsSetup.UpsOnEnabled = 1;
    struct Step {
        size_t completed;
        std::vector<bool> shutdowns;
    } steps[] = {
        {2, {}},      // the command after "$SHUTDOWN" is not waited for
        {0, {}},      // one of the two before it
        {1, {true}},  // the last one before it
    };
    // Completing pc3 and then pc1 changes nothing, as pc2 is still open. Completing pc2 releases
    // the shutdown with the scheduled flag it had at the start.
    for (const Step& step : steps) {
        remote.Complete(step.completed);
        EXPECT_EQ(host.shutdowns, step.shutdowns) << step.completed;
    }
    // The value 0 from the time of the list, not the 1 set since.
    EXPECT_EQ(host.upsOnAtShutdowns, std::vector<bool>{false});
}

TEST_F(EventActionsTest, EventTenWaitsForTheRemoteCommandsOfTheListThatAskedForIt) {
    remote.completeAtOnce = false;
    host.Setup().ServerSetup.SrvDownEnabled = true;
    const std::vector<std::string> lists = {"6|$R_SHUT,pc1,6005|$SHUTDOWN|$R_SHUT,pc2,6005",
                                            "10|$R_SHUT,pc3,6005|$SHUTDOWN"};
    // The result true is the request for event 10, which the test then runs itself in the caller's
    // place.
    EXPECT_TRUE(Run(6, lists));
    Run(10, lists);
    EXPECT_EQ(remote.calls.size(), 3u);
    // Index 2 is pc3, event 10's own command, and index 1 is pc2, which follows "$SHUTDOWN" in the
    // first list. With both ended, pc1 alone still holds the shutdown back, although it belongs to
    // the list of event 6.
    remote.Complete(2);
    remote.Complete(1);
    EXPECT_TRUE(host.shutdowns.empty());
    remote.Complete(0);
    EXPECT_EQ(host.shutdowns, std::vector<bool>{false});
    // Carried once: a later event 10 waits only for its own commands.
    host.shutdowns.clear();
    // This list has no remote command and nothing is carried over, so the shutdown comes within
    // the call.
    Run(10, {"10|$SHUTDOWN"});
    EXPECT_EQ(host.shutdowns, std::vector<bool>{false});
}

TEST(PopupFilePathTest, TheLanguageFileWithTheMsgExtension) {
    EXPECT_EQ(PopupFilePath("/opt/ondalink/languages/English.lng"), "/opt/ondalink/languages/English.msg");
    // The name has no extension, so ".msg" is added; the dot in the folder "v1.2" must not be
    // taken for the start of one.
    EXPECT_EQ(PopupFilePath("/opt/v1.2/languages/Italiano"), "/opt/v1.2/languages/Italiano.msg");
}

TEST(ShippedLanguageTest, HoldsThePopupTextsAndTheRemoteClientTexts) {
    const std::string folder = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/";
    // A missing text would not stop a popup or a log line: they would just come out empty, as the
    // tests above show. So each event's two texts are looked up here.
    for (int event = 0; event <= 21; ++event) {
        EXPECT_FALSE(ReadLangText(folder + "English.msg", "Messages", std::to_string(event)).empty()) << event;
        EXPECT_FALSE(ReadLangText(folder + "English.lng", "LOGS", std::to_string(event)).empty()) << event;
    }
    for (const char* key : {"RsCommandOk", "RsCommandKo", "RsTcpIpNotInstalled", "RsTcpIpPortUsed", "RsHostNotFound",
                            "RsCommandDropped"}) {
        EXPECT_FALSE(ReadLangText(folder + "English.lng", "LOGS", key).empty()) << key;
    }
}

}  // namespace
}  // namespace ondalink::server
