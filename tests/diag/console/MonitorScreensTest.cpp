// Whole screens of bin/Brenning on a pseudo-terminal against a scripted
// diagnostic server on loopback.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/hmac.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "common/GlobalUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDiagServer.h"
#include "tests/support/PtyMonitor.h"

namespace ondalink::console {
namespace {

using test::FakeDiagServer;
using test::PtyMonitor;

// An empty challenge means that the monitor asks for no password. With the defaults and family 1
// the reply ends in "|1|Office||>".
std::string Identity(int family, const std::string& modules = "1", const std::string& challenge = "") {
    return fmt::format("<|100|Model One|Family Name|{}|800|1000|1.2|SN42|Pirnet.so|{}|Office|{}|>", modules, family,
                       challenge);
}

// Compared letter for letter at the start of the first test's transcript, so a change of the
// program's banner must be repeated here.
const std::string kBanner =
    "Ondalink - Textual Teskal Monitor [Version 1.1.0.5]\n"
    "Reads and sets up the UPS of an Ondalink UPS server over its diagnostic port.\n";
const std::string kAddressPrompt = "\nHost IP address [default: localhost / Q=cancel]: ";
const std::string kPortPrompt = "Host IP port [default: 5769 / Q=cancel]: ";
const std::string kMainPrompt = "Selection [Q for exit]: ";
// The two menu prompts differ after the bracket, so waiting for one also tells which menu is open.
// All submenus share this one, whatever their depth.
const std::string kSubPrompt = "Selection [<blank> to return to Main Menu]: ";

// Each test has its own server and its own monitor process. server_ is declared first and so is
// destroyed last, after the monitor that talks to it.
class MonitorScreens : public testing::Test {
protected:
    // Replies 136 and 140 hold a count and then code,text pairs: "1|7,Fan fault" is one entry with
    // code 7. They are set for every family, but the monitor fetches them just for some, as the
    // request lists below show.
    void SetUpServer(int family, const std::string& modules = "1", const std::string& challenge = "") {
        server_.SetReply(100, {Identity(family, modules, challenge)});
        server_.SetReply(136, {"<|136|1|7,Fan fault|>"});
        server_.SetReply(140, {"<|140|1|12,Mains lost|>"});
    }

    std::string Port() const { return fmt::format("{}", server_.Port()); }

    // Answers the connect prompts and waits for the main menu.
    void Connect() {
        // Each answer waits for its prompt; ENTER alone takes the default address. A failed ASSERT
        // leaves this helper but not the test that called it, so the first failure reported is the
        // one to look at.
        ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
        monitor_.Type("\r");
        ASSERT_TRUE(monitor_.WaitFor(kPortPrompt));
        monitor_.Type(Port() + "\r");
        ASSERT_TRUE(monitor_.WaitFor(kMainPrompt));
    }
    // Chooses an entry and waits for the next prompt.
    void Choose(const std::string& answer, const std::string& nextPrompt) {
        // Marked before typing, so SinceMark() begins with the echo of the answer, such as "2\n",
        // and then holds the whole screen that followed.
        monitor_.MarkTranscript();
        monitor_.Type(answer + "\r");
        ASSERT_TRUE(monitor_.WaitFor(nextPrompt)) << monitor_.SinceMark();
    }
    // Types keys as they are (a key prompt, or ENTER alone) and waits.
    void Press(const std::string& keys, const std::string& nextPrompt) {
        // Adds no ENTER, unlike Choose(): a key prompt takes one key, and an ENTER behind it would
        // answer the next prompt.
        monitor_.MarkTranscript();
        monitor_.Type(keys);
        ASSERT_TRUE(monitor_.WaitFor(nextPrompt)) << monitor_.SinceMark();
    }
    // Works at the main menu, where q leaves the program; the exit code must be 0.
    void Quit() {
        monitor_.Type("q\r");
        EXPECT_EQ(monitor_.WaitForExit(), 0);
    }
    int RequestCount(int code) const {
        int count = 0;
        for (const auto& request : server_.Requests()) count += GetMessageCode(request) == code;
        return count;
    }

    FakeDiagServer server_;
    PtyMonitor monitor_;
};

std::string MainMenu(const std::string& port, const StringList& entries) {
    std::string text = "\n\n\n******** MAIN MENU ********\n\n";
    text += fmt::format(" 1 - Disconnect from UPS Server (127.0.0.1:{})\n", port);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += fmt::format(" {} - {}\n", i + 2, entries[i]);
    }
    return text + "\n" + kMainPrompt;
}

// Compares the entire run, echoes included: the empty address answer leaves just a line end, the
// port is echoed in full. A single request shows that this family needs no text tables.
TEST_F(MonitorScreens, ConnectsIdentifiesAndOffersTheSingleUpsMenus) {
    SetUpServer(1);
    Connect();
    Quit();
    EXPECT_EQ(monitor_.Transcript(), kBanner + kAddressPrompt + "\n" + kPortPrompt + Port() + "\n" + " Wait..... \n" +
                                         MainMenu(Port(), {"UPS Data Read", "Actions and Tests", "UPS Setup"}) +
                                         "q\n\n\n");
    EXPECT_EQ(server_.Requests(), (StringList{"<|100|>"}));
}

// The modules entry comes third and moves the two after it down by one, so UPS Setup is entry 5
// here and entry 4 on a single UPS. Tests for such families choose accordingly.
TEST_F(MonitorScreens, ModularFamilyFetchesTheTextTablesAndGetsTheModulesMenu) {
    SetUpServer(4);
    Connect();
    EXPECT_NE(monitor_.Transcript().find(
                  MainMenu(Port(), {"UPS Data Read", "MODULES Data Read", "Actions and Tests", "UPS Setup"})),
              std::string::npos);
    EXPECT_EQ(server_.Requests(), (StringList{"<|100|>", "<|136|>", "<|140|>"}));
    Quit();
}

TEST_F(MonitorScreens, FamilyAboveSixOnlyReadsData) {
    SetUpServer(9);
    Connect();
    EXPECT_NE(monitor_.Transcript().find(MainMenu(Port(), {"UPS Data Read"})), std::string::npos);
    Quit();
}

// The reply's fields in order: 0 is Mains, 1 is Overload, 455 is 45.5 %, 35 is the temperature,
// 600 seconds are 10 minutes, 1000 is 100 % and 0 is a calibration that is done. The refresh must
// ask the server again, which the count of two requests proves.
TEST_F(MonitorScreens, MainDataScreenShowsTheDecodedTextsAndRefreshes) {
    SetUpServer(1);
    server_.SetReply(101, {"<|101|0|1|455|35|600|1000|0|>"});
    Connect();
    Choose("2", kSubPrompt);
    Choose("2", "continue > ");
    // The degree sign is written as its two UTF-8 bytes, and the literal is split before the C,
    // which would otherwise be read as a further hex digit.
    const std::string screen =
        "\n\nUPS MAIN DATA READ\n------------------\n"
        "UPS Status...............: Mains\n"
        "Current Anomaly..........: Overload\n"
        "Total Load...............: 45.5 %\n"
        "Autonomy Time............: 10 minutes 0 seconds \n"
        "Battery Capacity.........: 100 %\n"
        "Internal Temperature.....: 35 \xC2\xB0"
        "C\n"
        "Autonomy Calibration Test: Done\n"
        "\n< Press \"R\" to refresh or \"ENTER\" to continue > ";
    EXPECT_EQ(monitor_.SinceMark(), "2\n" + screen);
    monitor_.MarkTranscript();
    // A lower-case r refreshes too. It is not echoed, so the new output starts with a line end and
    // the screen.
    monitor_.Type("r");
    ASSERT_TRUE(monitor_.WaitFor("continue > "));
    EXPECT_EQ(monitor_.SinceMark(), "\n" + screen);
    EXPECT_EQ(RequestCount(101), 2);
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, ThreePhaseFamilyShowsEveryPhase) {
    SetUpServer(6);
    // Three loads in tenths of a percent, 100, 200 and 300, take the place of the one in reply
    // 101. The autonomy time comes in seconds and the reserve time in minutes, so 600 and 10 both
    // show as 10 minutes.
    server_.SetReply(131, {"<|131|0|0|100|200|300|30|600|10|900|>"});
    // Values come in groups of three, one for each phase. Currents are in tenths, so 11 is 1.1 A,
    // and frequencies in hundredths, so 5001 is 50.01 Hz. Of the last four, the third chooses the
    // nominal frequency, where 1 is 60 Hz; the others are yes or no.
    server_.SetReply(133, {"<|133|230|231|232|1|2|3|4|5|6|10|20|30|11|21|31|5000|5001|4999|1|0|1|1|>"});
    Connect();
    Choose("2", kSubPrompt);
    Choose("2", "continue > ");
    EXPECT_EQ(monitor_.SinceMark(),
              "2\n\n\nUPS MAIN DATA READ\n------------------\n"
              "UPS Status...............: Mains\n"
              "Current Anomaly..........: None\n"
              "Total Load (\"R\" phase)...: 10 %\n"
              "Total Load (\"S\" phase)...: 20 %\n"
              "Total Load (\"T\" phase)...: 30 %\n"
              "Autonomy Time............: 10 minutes 0 seconds \n"
              "Autonomy Reserve Time....: 10 minutes 0 seconds \n"
              "Battery Capacity.........: 90 %\n"
              "Internal Temperature.....: 30 \xC2\xB0"
              "C\n"
              "\n< Press \"R\" to refresh or \"ENTER\" to continue > ");
    Press("\r", kSubPrompt);
    Choose("3", "continue > ");
    EXPECT_EQ(monitor_.SinceMark(),
              "3\n\n\nUPS INPUT DATA READ\n-------------------\n"
              "Voltage (\"R\" phase)........: 230 V\n"
              "Voltage (\"S\" phase)........: 231 V\n"
              "Voltage (\"T\" phase)........: 232 V\n"
              "Active Power (\"R\" phase)...: 1 W\n"
              "Active Power (\"S\" phase)...: 2 W\n"
              "Active Power (\"T\" phase)...: 3 W\n"
              "Apparent Power (\"R\" phase) : 4 VA\n"
              "Apparent Power (\"S\" phase) : 5 VA\n"
              "Apparent Power (\"T\" phase) : 6 VA\n"
              "Current (\"R\" phase)........: 1 A\n"
              "Current (\"S\" phase)........: 2 A\n"
              "Current (\"T\" phase)........: 3 A\n"
              "Peak Current (\"R\" phase)...: 1.1 A\n"
              "Peak Current (\"S\" phase)...: 2.1 A\n"
              "Peak Current (\"T\" phase)...: 3.1 A\n"
              "Frequency (\"R\" phase)......: 50 Hz\n"
              "Frequency (\"S\" phase)......: 50.01 Hz\n"
              "Frequency (\"T\" phase)......: 49.99 Hz\n"
              "PLL enabled................: Yes\n"
              "PLL extended lock range....: No\n"
              "Nominal Frequency..........: 60 Hz\n"
              "Mains Frequency Autoselect : Yes\n"
              "\n< Press \"R\" to refresh or \"ENTER\" to continue > ");
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

// Entries that this family lacks leave no gap in the numbers: the server shutdown is 3 here and 4
// for family 1.
TEST_F(MonitorScreens, ReducedFamilyGetsFewerEntries) {
    SetUpServer(0);
    Connect();
    Choose("2", kSubPrompt);
    EXPECT_EQ(monitor_.SinceMark(),
              "2\n\n\n\n******** UPS DATA READ MENU ********\n\n"
              " 1 - Info Read\n 2 - Main Data Read\n 3 - Input Data Read\n"
              " 4 - Output Data Read\n 5 - Battery Data Read\n\n" +
                  kSubPrompt);
    Choose("", kMainPrompt);
    Choose("3", kSubPrompt);
    EXPECT_EQ(monitor_.SinceMark(),
              "3\n\n\n\n******** ACTIONS AND TESTS MENU ********\n\n"
              " 1 - Scheduler\n 2 - Battery Test\n 3 - Execute Server Shutdown\n\n" +
                  kSubPrompt);
    Choose("", kMainPrompt);
    Choose("4", kSubPrompt);
    // The empty line right after the entry shows that it is the last one, so the whole setup menu
    // has a single entry.
    EXPECT_NE(monitor_.SinceMark().find(" 1 - Buzzer Set\n\n"), std::string::npos);
    Choose("", kMainPrompt);
    Quit();
}

// A notice comes while a submenu waits for an answer. It prints over the prompt, takes its own
// ENTER and then gives the prompt back. With the UPS lost, the main menu keeps just the connection
// entry until the second notice reports it restored.
TEST_F(MonitorScreens, BroadcastsInterruptAPromptAndCloseTheMenus) {
    SetUpServer(1);
    Connect();
    Choose("2", kSubPrompt);
    monitor_.MarkTranscript();
    server_.Broadcast("<|500|>");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    EXPECT_EQ(monitor_.SinceMark(),
              "\n\n*** Broadcast message from UPS Server ***\n"
              " Communication lost with ups\n\n\n< Press \"ENTER\" to continue >");
    monitor_.MarkTranscript();
    monitor_.Type("\r");
    // The interrupted prompt comes back; the submenu closes at its next turn.
    ASSERT_TRUE(monitor_.WaitFor(kSubPrompt));
    Press("\r", kMainPrompt);
    EXPECT_NE(monitor_.SinceMark().find(" 1 - Disconnect from UPS Server (127.0.0.1:" + Port() + ")\n\n" + kMainPrompt),
              std::string::npos);
    server_.Broadcast("<|501|>");
    ASSERT_TRUE(monitor_.WaitFor("Communication restored with ups"));
    // This ENTER answers the notice, and the old prompt returns without its menu. The empty answer
    // after it makes the menu draw again, now with its entries.
    Press("\r", kMainPrompt);
    Choose("", kMainPrompt);
    EXPECT_NE(monitor_.SinceMark().find(" 2 - UPS Data Read\n"), std::string::npos) << monitor_.Transcript();
    Quit();
}

// 0 and 65536 lie just outside the range and abc is no number; each gives the same error and the
// prompt again. All answers are typed at once, so the error must not throw away input that is
// already waiting. Cancelling here ends the program, since no connection was made.
TEST_F(MonitorScreens, PortAnswersOutsideTheRangeAskAgain) {
    ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
    monitor_.Type("\r");
    ASSERT_TRUE(monitor_.WaitFor(kPortPrompt));
    monitor_.MarkTranscript();
    monitor_.Type("0\r65536\rabc\rq\r");
    EXPECT_EQ(monitor_.WaitForExit(), 0);
    const std::string error = "\a\n ERROR !  Number invalid or out of range (1 - 65535) !\n\n";
    EXPECT_EQ(monitor_.SinceMark(), "0\n" + error + kPortPrompt + "65536\n" + error + kPortPrompt + "abc\n" + error +
                                        kPortPrompt + "q\n\n\n\n\n\n");
}

TEST_F(MonitorScreens, ServerWithoutUpsAndMissingServerAskAgain) {
    // A server that runs but has no UPS: it answers with & in its fields. The monitor must tell
    // this apart from a host that does not answer, and both lead back to the address prompt.
    server_.SetReply(100, {"<|100|&|&|&|&|&|&|&|&|0|&||>"});
    ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
    monitor_.Type("\r" + Port() + "\r");
    ASSERT_TRUE(
        monitor_.WaitFor("ERROR !  Connected with 127.0.0.1 but no UPS found !\n\n\n"
                         "< Press \"ENTER\" to continue >"));
    monitor_.Type("\r");
    ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
    // A port where nobody listens: the server's own port after it is gone is
    // not safe to assume, so take a port of a socket that was just closed.
    int closedPort = 0;
    {
        FakeDiagServer gone;
        closedPort = gone.Port();
    }
    monitor_.Type(fmt::format("127.0.0.1\r{}\r", closedPort));
    ASSERT_TRUE(
        monitor_.WaitFor(fmt::format("ERROR !  Host 127.0.0.1 on port {} not found !\n\n\n< Press", closedPort)));
    monitor_.Type("\r");
    ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
    // The capital letter cancels as well, and at this prompt that ends the program.
    monitor_.Type("Q\r");
    EXPECT_EQ(monitor_.WaitForExit(), 0);
}

TEST_F(MonitorScreens, PasswordIsProvedWithTheChallengeBeforeActions) {
    const std::string challenge = "3f9a0c77e1d2b4a6";
    SetUpServer(1, "1", challenge);
    // The server's half of the proof: it computes HMAC-SHA256 with the password as key over the
    // challenge's text, not over the bytes its hex digits stand for, and compares it with the
    // first field in lower-case hex. It answers 1 for a match and 0 otherwise. The handler refers
    // to the test's local challenge, so the monitor must have quit before the test ends.
    server_.SetHandler(160, [&](const StringList& fields) -> StringList {
        unsigned char digest[32];
        unsigned int length = 0;
        const std::string key = "secret";
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
        return {fmt::format("<|160|{}|>", !fields.empty() && fields[0] == hex ? 1 : 0)};
    });
    Connect();
    Choose("3", "Password [<blank> to cancel]: ");
    monitor_.MarkTranscript();
    monitor_.Type("wrong\r");
    // A wrong password leads back to the main menu, not to a second try, so the entry has to be
    // chosen again.
    ASSERT_TRUE(monitor_.WaitFor(kMainPrompt));
    // The password is not echoed.
    EXPECT_EQ(monitor_.SinceMark().find("wrong"), std::string::npos);
    EXPECT_NE(monitor_.SinceMark().find("ERROR !  Wrong password !"), std::string::npos);
    Choose("3", "Password [<blank> to cancel]: ");
    // Blanks around the password do not count.
    Choose("  secret \r", kSubPrompt);
    EXPECT_NE(monitor_.SinceMark().find("ACTIONS AND TESTS MENU"), std::string::npos);
    Choose("", kMainPrompt);
    // Proved once for the connection: the setup menu opens without asking.
    Choose("4", kSubPrompt);
    EXPECT_NE(monitor_.SinceMark().find("UPS SETUP MENU"), std::string::npos);
    Choose("", kMainPrompt);
    // One request for the wrong password and one for the right one; opening the setup menu added
    // none.
    EXPECT_EQ(RequestCount(160), 2);
    Quit();
}

TEST_F(MonitorScreens, APromptInterruptedByANoticeStartsAgainAndNothingSecretIsShown) {
    SetUpServer(1, "1", "3f9a0c77e1d2b4a6");
    Connect();
    // "2" typed at the menu when a notice comes: the menu's prompt, shown
    // again empty, is empty.
    monitor_.Type("2");
    ASSERT_TRUE(monitor_.WaitFor("2"));
    server_.Broadcast("<|502|>");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    Press("\r", kMainPrompt);
    Choose("3", "Password [<blank> to cancel]: ");
    // Shows that the 2 typed before the notice is gone: had it stayed, the echo would read 23 and
    // the menu would refuse it.
    EXPECT_EQ(monitor_.SinceMark(), "3\n\nPassword [<blank> to cancel]: ");
    // Half the password typed when the notice comes, the rest after it.
    monitor_.Type("open ");
    ASSERT_TRUE(server_.WaitForRequest(100));
    monitor_.MarkTranscript();
    server_.Broadcast("<|502|>");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    // These keys belong to the notice, which waits for ENTER: they are dropped, and the ENTER
    // closes it.
    monitor_.Type("sesame\r");
    ASSERT_TRUE(monitor_.WaitFor("Password [<blank> to cancel]: "));
    // The password prompt starts again from nothing, and neither part of the typed text is on the
    // screen.
    EXPECT_EQ(monitor_.SinceMark(),
              "\n\n*** Broadcast message from UPS Server ***\n Unknown command\n\n\n"
              "< Press \"ENTER\" to continue >\nPassword [<blank> to cancel]: ");
    // The prompt still waits: an empty line cancels it.
    Choose("", kMainPrompt);
    EXPECT_EQ(monitor_.Transcript().find("sesame"), std::string::npos);
    EXPECT_EQ(monitor_.Transcript().find("open"), std::string::npos);
    // No proof was sent, so the two halves were not taken for an answer.
    EXPECT_EQ(RequestCount(160), 0);
    Quit();
}

TEST_F(MonitorScreens, SchedulerListsInsertsDeletesAndUploads) {
    SetUpServer(1);
    // The first reply gives the number of items, the one with @ ends the list. An item has number,
    // type, frequency, day and seconds since midnight, then day and seconds of the restart, or -1.
    // 79200 is 22:00:00 and 21600 is 06:00:00. The second item is bad because 90000 exceeds the
    // 86400 seconds of a day, the third because of its type.
    server_.SetReply(202, {"<|202|3|>", "<|202|1|SR|D|0|79200|0|21600|>", "<|202|2|BT|W|1|90000|-1|-1|>",
                           "<|202|3|XX|D|0|3600|-1|-1|>", "<|202|@|>"});
    server_.SetReply(203, {"<|203|1|>"});
    Connect();
    Choose("3", kSubPrompt);
    Choose("1", kSubPrompt);
    // The screen counts from 0, while the server's items count from 1.
    Choose("1", "< Press \"ENTER\" to continue >");
    EXPECT_EQ(monitor_.SinceMark(),
              "1\n\n\nUPS SCHEDULER - CONFIGURED ITEMS LIST\n"
              "-------------------------------------\n"
              "0 - Shutdown every day at 22:00:00 (restart every day at 06:00:00)\n"
              "1 - Bad item !\n"
              "2 - Bad item !\n"
              "\n< Press \"ENTER\" to continue >");
    Press("\r", kSubPrompt);
    // Insert a weekly battery test on Monday at 01:00:00.
    Choose("2", "Type (0=Shutdown; 1=Battery Test; 2=Autonomy Calibration): ");
    Choose("1", "Frequency (0=Once; 1=Daily; 2=Weekly): ");
    Choose("2", "Test day (0 = Sunday ... 6 = Saturday): ");
    Choose("1", "Test time [hh:mm:ss]: ");
    // Hour 25 does not exist, so the same question comes again and the answers given before it are
    // kept.
    Choose("25:00", "Test time [hh:mm:ss]: ");
    EXPECT_NE(monitor_.SinceMark().find("ERROR !  Invalid time !"), std::string::npos);
    Choose("1:00:00", "< Press \"ENTER\" to continue >");
    EXPECT_NE(monitor_.SinceMark().find("3 - Battery Test every Monday at 01:00:00\n"), std::string::npos);
    Press("\r", kSubPrompt);
    // Delete the two bad items.
    Choose("3", "Select item to delete [<blank> for cancel]: ");
    // The higher number goes first, because the items behind a deleted one move up. After deleting
    // 2 and then 1, the inserted test has moved from 3 to 1.
    Choose("2", "Select item to delete [<blank> for cancel]: ");
    Choose("1", "Select item to delete [<blank> for cancel]: ");
    EXPECT_NE(monitor_.SinceMark().find("1 - Battery Test every Monday at 01:00:00\n"), std::string::npos);
    Choose("", kSubPrompt);
    // Saving uploads the list as it now stands, without item numbers. The inserted test carries
    // 3600, the seconds of 01:00:00, and -1 twice for no restart.
    Choose("4", "< Press \"ENTER\" to continue >");
    EXPECT_NE(monitor_.SinceMark().find("\n Configuration properly saved\n"), std::string::npos);
    EXPECT_EQ(server_.UploadedLines(), (StringList{"SR|D|0|79200|0|21600", "BT|W|1|3600|-1|-1"}));
    Press("\r", kSubPrompt);
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, OutputSetupSendsTheFieldsInTheirOrder) {
    SetUpServer(1);
    server_.SetReply(301, {"<|301|230|0|1|0|2|0|0|0|>"});
    server_.SetReply(306, {"<|306|1|>"});
    Connect();
    Choose("4", kSubPrompt);
    Choose("3", "Voltage [V]: ");
    // Ten answers for nine values: 900 is above the limit of 800, so its prompt returns and takes
    // the final 0. All are typed ahead, so each answer has to meet its own prompt.
    monitor_.Type("230\r0\ry\ry\rn\r2\rn\rn\r900\r0\r");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    EXPECT_NE(monitor_.Transcript().find("Number invalid or out of range (0 - 800) !"), std::string::npos);
    EXPECT_NE(monitor_.Transcript().find("Mains Frequency Autoselect: Yes\n"
                                         "Bypass enabled............: Yes\n"
                                         "Forced Bypass enabled.....: No\n"
                                         "Bypass Dip Speed..........: Normal\n"),
              std::string::npos);
    const StringList requests = server_.Requests();
    // Guards the index two below the size. Three requests are the identity and the two that this
    // one screen sends, 301 with eight fields and then 306 with one.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2], "<|301|230|0|1|0|2|0|0|0|>");
    EXPECT_EQ(requests.back(), "<|306|1|>");
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

// Once the server has confirmed its shutdown, the ENTER after the result leads straight to the
// main menu, not to the submenu it came from. Entry 1 then offers to connect again.
TEST_F(MonitorScreens, ExecutedServerShutdownDisconnects) {
    SetUpServer(1);
    server_.SetReply(309, {"<|309|1|>"});
    Connect();
    Choose("3", kSubPrompt);
    Choose("4", "Are you sure [y/N] ? ");
    Choose("y", "< Press \"ENTER\" to continue >");
    EXPECT_NE(monitor_.SinceMark().find("\n Executed\n\n\n< Press"), std::string::npos);
    Press("\r", kMainPrompt);
    EXPECT_NE(monitor_.SinceMark().find(" 1 - Connect to UPS Server\n\n" + kMainPrompt), std::string::npos);
    Quit();
}

TEST_F(MonitorScreens, ModuleScreensAskTheModuleAmongSeveral) {
    SetUpServer(3, "4");
    // The handler gets the fields after the code, so fields[0] is the module asked for. The second
    // field of the reply tells whether the module answered: 0 for the others, 2 for module 2,
    // which gives the error. The rest follow the screen's order, and the 9 shows that a value
    // outside the known ones reads Unknown.
    server_.SetHandler(151, [](const StringList& fields) -> StringList {
        if (fields[0] == "2") return {"<|151|2|2|0|0|0|0|0|0|>"};
        return {fmt::format("<|151|{}|0|1|0|1|9|1|0|>", fields[0])};
    });
    Connect();
    Choose("3", kSubPrompt);
    // Four modules give the range 0-3. The prompt names "R" once a module has been shown, and it
    // loses it again after a module that did not answer.
    Choose("2", "< Press 0-3 for Modules or \"ENTER\" to exit >");
    Choose("1", "\"ENTER\" to exit >");
    EXPECT_EQ(monitor_.SinceMark(),
              "1\n\n\nMODULE MAIN DATA READ\n---------------------\n"
              "Work mode......: Battery\n"
              "Battery charger: Ok\n"
              "Inverter.......: Failure\n"
              "Booster........: Unknown\n"
              "Overload.......: Yes\n"
              "Overheat.......: No\n"
              "\n< Press \"R\" for refresh; 0-3 for Modules; \"ENTER\" to exit >");
    Choose("2", "< Press 0-3 for Modules or \"ENTER\" to exit >");
    EXPECT_NE(monitor_.SinceMark().find("ERROR !  No answer from Module"), std::string::npos);
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, ExtendedKeyDoesNotAnswerTheNextPrompt) {
    SetUpServer(1);
    server_.SetReply(101, {"<|101|0|1|455|35|600|1000|0|>"});
    Connect();
    Choose("2", kSubPrompt);
    Choose("2", "continue > ");
    // F1 at the refresh prompt ends the screen; nothing of it is left for
    // the menu's line prompt.
    monitor_.MarkTranscript();
    monitor_.Type("\x1bOP");
    ASSERT_TRUE(monitor_.WaitFor(kSubPrompt));
    Choose("", kMainPrompt);
    // Anything left of the key would join the empty answer and make it an invalid choice, which
    // the monitor rejects with a bell.
    EXPECT_EQ(monitor_.SinceMark().find('\a'), std::string::npos);
    Quit();
}

TEST_F(MonitorScreens, EndOfInputEndsTheMonitorAndRestoresTheTerminal) {
    SetUpServer(1);
    // The monitor has been running since the fixture was built and may have changed the terminal
    // already, so the mode to compare with is the one saved before.
    const termios before = monitor_.InitialTerminalMode();
    Connect();
    const termios during = monitor_.TerminalMode();
    // The monitor edits lines, echoes and handles Ctrl+C itself, so all three must be off while it
    // runs. Left off after the exit, the user's shell would show nothing of what is typed.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    Choose("2", kSubPrompt);
    // Ctrl+D in a submenu ends the whole program with code 0, not just the submenu.
    monitor_.Type("\x04");
    EXPECT_EQ(monitor_.WaitForExit(), 0);
    const termios after = monitor_.TerminalMode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

struct SignalCase {
    const char* name;
    int signal;  // 0: Ctrl+C typed
};

// The base is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test.
class MonitorSignals : public MonitorScreens, public testing::WithParamInterface<SignalCase> {};

TEST_P(MonitorSignals, RestoreTheTerminal) {
    const termios before = monitor_.InitialTerminalMode();
    // The prompt and the changed mode prove that the monitor has taken over the terminal; a signal
    // sent earlier would leave nothing to restore.
    ASSERT_TRUE(monitor_.WaitFor(kAddressPrompt));
    ASSERT_EQ(monitor_.TerminalMode().c_lflag & ICANON, 0u);
    if (GetParam().signal == 0) {
        // With ISIG off this is an ordinary byte that ends the input, so the exit code is 0,
        // unlike for a real SIGINT.
        monitor_.Type("\x03");
    } else {
        ::kill(monitor_.Pid(), GetParam().signal);
    }
    const auto status = monitor_.WaitForExit();
    ASSERT_TRUE(status.has_value());
    // A signal gives 128 plus its number, as shells report it: SIGINT, which is 2, gives 130, and
    // SIGTERM, which is 15, gives 143.
    EXPECT_EQ(*status, GetParam().signal == 0 ? 0 : 128 + GetParam().signal);
    EXPECT_EQ(monitor_.TerminalMode().c_lflag, before.c_lflag);
}

INSTANTIATE_TEST_SUITE_P(Exits, MonitorSignals,
                         testing::Values(SignalCase{"CtrlC", 0}, SignalCase{"Term", SIGTERM},
                                         SignalCase{"Hangup", SIGHUP}, SignalCase{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorScreens, SetupScreensSendTheAnswersInTheirFieldOrder) {
    SetUpServer(1);
    server_.SetReply(303, {"<|303|0|>"});
    server_.SetReply(307, {"<|307|26|3|14|10|5|9|6|>"});
    server_.SetReply(302, {"<|302|125|110|0|1|0|0|1|>"});
    Connect();
    Choose("4", kSubPrompt);
    Choose("1", "Selection (1 = mute; 2 = restore): ");
    // 3 is outside the choices: the bell rings and the screen starts again with its heading.
    Choose("3", "Selection (1 = mute; 2 = restore): ");
    EXPECT_EQ(monitor_.SinceMark(), "3\n\a\n\nUPS BUZZER SETUP\n----------------\nSelection (1 = mute; 2 = restore): ");
    Choose("1", "< Press \"ENTER\" to continue >");
    EXPECT_EQ(monitor_.SinceMark(), "1\n\n Mute\n\n< Press \"ENTER\" to continue >");
    Press("\r", kSubPrompt);

    Choose("5", "Year: ");
    // The weekday is typed fourth but sent last, and the year is cut to two digits: 2026, 3, 14,
    // 6, 10, 5, 9 goes out as 26|3|14|10|5|9|6.
    monitor_.Type("2026\r3\r14\r6\r10\r5\r9\r");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    EXPECT_NE(monitor_.SinceMark().find("\n\nUPS CLOCK SET\n-------------\n10:5:9 14/3/26 (Saturday)\n"),
              std::string::npos);
    Press("\r", kSubPrompt);

    Choose("4", "Automatic Battery Thresholds [y/N] ? ");
    // A comma works as the decimal sign, but ",5" without a digit before it is refused and asked
    // again. Voltages are sent in tenths, 12,5 as 125 and 11 as 110. The first answer, no
    // automatic thresholds, goes third in the message. A time of 0 means no limit.
    monitor_.Type("n\r,5\r12,5\r11\ry\r0\r0\ry\r");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    EXPECT_NE(monitor_.SinceMark().find("ERROR !  Number invalid !"), std::string::npos);
    EXPECT_NE(monitor_.SinceMark().find("Thresholds mode....................: Manual\n"
                                        "Reserve Threshold..................: 12.5 V\n"
                                        "Exhaust Threshold..................: 11 V\n"
                                        "Auto Battery Test enabled..........: Yes\n"
                                        "Max Time on Battery................: Not limited\n"
                                        "Max Time after Reserve.............: Not limited\n"
                                        "Autorestart enabled................: Yes\n"),
              std::string::npos);
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    const StringList requests = server_.Requests();
    // The last three requests must be these, in the order in which the screens were used, so the
    // refused answers sent nothing.
    EXPECT_EQ(StringList(requests.end() - 3, requests.end()),
              (StringList{"<|303|0|>", "<|307|26|3|14|10|5|9|6|>", "<|302|125|110|0|1|0|0|1|>"}));
    Quit();
}

TEST_F(MonitorScreens, RelayContactsAreSentOnlyWhenAllFourAreAnswered) {
    SetUpServer(3);
    server_.SetReply(314, {"<|314|1|0|0|1|>"});
    Connect();
    Choose("5", kSubPrompt);
    Choose("6", "Mains/Battery   (0 = nc;  1 = na): ");
    // The second contact is left blank. The monitor still asks for the other two, or the 0 and 1
    // typed ahead would land in the menu, and then it returns there without sending.
    monitor_.Type("1\r\r0\r1\r");
    ASSERT_TRUE(monitor_.WaitFor(kSubPrompt));
    EXPECT_EQ(RequestCount(314), 0);
    Choose("6", "Mains/Battery   (0 = nc;  1 = na): ");
    monitor_.Type("1\r0\r0\r1\r");
    ASSERT_TRUE(monitor_.WaitFor("< Press \"ENTER\" to continue >"));
    EXPECT_NE(monitor_.SinceMark().find("Mains/Battery..: Normally Opened\n"
                                        "Battery Reserve: Normally Closed\n"
                                        "General Alarm..: Normally Closed\n"
                                        "Overload.......: Normally Opened\n"),
              std::string::npos);
    EXPECT_EQ(server_.Requests().back(), "<|314|1|0|0|1|>");
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, AlarmListShowsTheActiveAlarmsByTheirTexts) {
    SetUpServer(4);
    // A count, then pairs of module and alarm code. The text comes from table 136, fetched on
    // connecting: code 7 is there, code 9 is not and leaves the text empty while its line still
    // shows.
    server_.SetReply(137, {"<|137|3|1,7|2,7|3,9|>"});
    Connect();
    Choose("2", kSubPrompt);
    Choose("9", "continue > ");
    EXPECT_EQ(monitor_.SinceMark(),
              "9\n\n\nUPS ALARMS LIST READ\n--------------------\n"
              "Total Count: 3\n"
              " Module ID: 1  -  Alarm: Fan fault\n"
              " Module ID: 2  -  Alarm: Fan fault\n"
              " Module ID: 3  -  Alarm: \n"
              "\n< Press \"R\" to refresh or \"ENTER\" to continue > ");
    // A changed reply shows at the next refresh. & means that the list is not available, which
    // must read differently from a list with no alarms.
    server_.SetReply(137, {"<|137|&|>"});
    Press("r", "continue > ");
    EXPECT_NE(monitor_.SinceMark().find("------\n- Not available\n"), std::string::npos);
    server_.SetReply(137, {"<|137|0|>"});
    Press("r", "continue > ");
    EXPECT_NE(monitor_.SinceMark().find("------\n- None\n"), std::string::npos);
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, LongEventListPages) {
    SetUpServer(1);
    std::string reply = "<|109|40";
    // Minutes serve as running numbers from 10:01 to 10:40, so each line shows its place in the
    // list. All carry code 6, which reads Long Overload.
    for (int i = 1; i <= 40; ++i) reply += fmt::format("|01/02/26,10:{:02},6", i);
    server_.SetReply(109, {reply + "|>"});
    Connect();
    Choose("2", kSubPrompt);
    Choose("8", "< more >");
    EXPECT_NE(monitor_.SinceMark().find("Total Count (most recent first): 40\n"), std::string::npos);
    // Thirteen events fit below the heading on the first page; the next page starts with the
    // fourteenth, so none is lost or repeated at the break.
    EXPECT_NE(monitor_.SinceMark().find("- 01/02/26 10:13  Long Overload\n\n< more >"), std::string::npos);
    Choose("", "< more >");
    EXPECT_NE(monitor_.SinceMark().find("\n\n- 01/02/26 10:14  Long Overload\n"), std::string::npos);
    Choose("", "continue > ");
    EXPECT_NE(monitor_.SinceMark().find("- 01/02/26 10:40  Long Overload\n"), std::string::npos);
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, BatteryAndAutonomyTestsShowTheirResults) {
    SetUpServer(1);
    // The result 255 stands for a battery that must be replaced; the screen shows it without
    // asking first, unlike the autonomy test below.
    server_.SetReply(400, {"<|400|255|>"});
    server_.SetReply(101, {"<|101|0|0|300|30|600|1000|0|>"});
    server_.SetReply(401, {"<|401|1|&|>"});
    Connect();
    Choose("3", kSubPrompt);
    Choose("2", "< Press \"ENTER\" to continue >");
    EXPECT_EQ(monitor_.SinceMark(),
              "2\n\n\nUPS BATTERY TEST\n----------------\n"
              " Wait..... Result: battery must be replaced !\n< Press \"ENTER\" to continue >");
    Press("\r", kSubPrompt);
    Choose("3", "Start test [y/N] ? ");
    Choose("y", "< Press \"ENTER\" to continue >");
    // The start is shown in the form of a broadcast, although the server sent none here: it comes
    // from the reply to 401.
    EXPECT_NE(monitor_.SinceMark().find("*** Broadcast message from UPS Server ***\n"
                                        " Autonomy Test started...\n"),
              std::string::npos);
    Press("\r", kSubPrompt);
    EXPECT_EQ(server_.Requests().back(), "<|401|1|>");
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(MonitorScreens, SavingAnEmptyScheduleSendsSizeZeroWithoutABlock) {
    SetUpServer(1);
    // With no items the reply is the count alone, without item lines or the @ that ends a list.
    server_.SetHandler(202, [](const StringList&) -> StringList { return {"<|202|0|>"}; });
    server_.SetReply(203, {"<|203|1|>"});
    Connect();
    Choose("3", kSubPrompt);
    Choose("1", kSubPrompt);
    // With nothing to delete, the monitor says so and waits for ENTER instead of asking for an
    // item.
    Choose("3", "< Press \"ENTER\" to continue >");
    EXPECT_NE(monitor_.SinceMark().find(" No items configured.\n"), std::string::npos);
    Press("\r", kSubPrompt);
    Choose("4", "< Press \"ENTER\" to continue >");
    EXPECT_NE(monitor_.SinceMark().find(" Configuration properly saved"), std::string::npos);
    // One request with size 0 is the entire upload. Saving an empty list still has to reach the
    // server, or its old items would stay.
    EXPECT_EQ(RequestCount(203), 1);
    EXPECT_NE(std::find(server_.Requests().begin(), server_.Requests().end(), "<|203|0|>"), server_.Requests().end());
    Press("\r", kSubPrompt);
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST(MonitorProgram, ClosedInputEndsTheMonitor) {
    // stdin from /dev/null: the address prompt reads the end of the input.
    const test::ProgramResult result =
        test::RunProgram({std::string(std::getenv("ONDALINK_STAGE_DIR")) + "/bin/Brenning"});
    EXPECT_EQ(result.exitCode, 0) << result.Output();
}

TEST(MonitorProgram, CreditsSwitchOnlyWritesTheCredits) {
    PtyMonitor credits({"-cr"});
    EXPECT_EQ(credits.WaitForExit(), 0);
    // Output may still be in the terminal's buffer after the exit. The result is not checked here
    // because the comparison below fails if text is missing.
    credits.WaitFor("\n\n", 2000);
    EXPECT_EQ(credits.Transcript(), "Textual Teskal Monitor - made by the Ondalink developers.\n\n");
    // The switch is case-sensitive: in capitals it does not count, and the monitor starts as
    // usual.
    PtyMonitor upper({"-CR"});
    EXPECT_TRUE(upper.WaitFor(kAddressPrompt));
}

}  // namespace
}  // namespace ondalink::console
