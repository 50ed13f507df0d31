// bin/Brenning on a pseudo-terminal against bin/Varrow polling ups-sim:
// whole screens as a person at the terminal sees them, the answers the
// monitor sends, and what the server and the simulated UPS did with them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "common/DeCrypt.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/PtyMonitor.h"

namespace ondalink::test {
namespace {

// The texts below are compared with whole screens, so a changed blank or line end in the monitor
// fails the tests. The prompts also serve as the marks the helpers wait for, which is why each one
// has to be the last thing its screen writes.
const std::string kBanner =
    "Ondalink - Textual Teskal Monitor [Version 1.1.0.5]\n"
    "Reads and sets up the UPS of an Ondalink UPS server over its diagnostic port.\n";
const std::string kAddressPrompt = "\nHost IP address [default: localhost / Q=cancel]: ";
const std::string kPortPrompt = "Host IP port [default: 5769 / Q=cancel]: ";
const std::string kMainPrompt = "Selection [Q for exit]: ";
const std::string kSubPrompt = "Selection [<blank> to return to Main Menu]: ";
// This text ends without a blank, while kRefresh below ends with one. Both are part of
// whole-screen comparisons, so the difference counts.
const std::string kEnter = "< Press \"ENTER\" to continue >";
const std::string kRefresh = "< Press \"R\" to refresh or \"ENTER\" to continue > ";
const std::string kPasswordPrompt = "Password [<blank> to cancel]: ";
// The two UTF-8 bytes of the degree sign. They stay in a constant of their own because a "C"
// written directly after \xB0 would be read as one more hexadecimal digit of the escape.
const std::string kDegrees = "\xC2\xB0";

// A numbered menu as ShowMenu writes it.
std::string Menu(const std::string& title, const StringList& entries, const std::string& prompt) {
    // Entries are numbered from 1, so an entry's place in the list plus one is the answer that
    // selects it. An empty line separates the entries from the prompt.
    std::string text = "\n\n\n******** " + title + " ********\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += fmt::format(" {} - {}\n", i + 1, entries[i]);
    }
    return text + "\n" + prompt;
}

// A listed screen: its title, underlined, the lines, then the prompt after
// an empty line.
std::string Screen(const std::string& title, const StringList& lines, const std::string& prompt) {
    // The underline is as long as the title counted in bytes, which fits as long as titles are
    // plain ASCII.
    std::string text = "\n\n" + title + "\n" + std::string(title.size(), '-') + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + "\n" + prompt;
}

// The notice is built from kEnter, so it has to stand below it: constants of one source file that
// are set up at run time are set up in the order they are written.
const std::string kBroadcastLost =
    "\n\n*** Broadcast message from UPS Server ***\n Communication lost with ups\n\n\n" + kEnter;
const std::string kBroadcastRestored =
    "\n\n*** Broadcast message from UPS Server ***\n Communication restored with ups\n\n\n" + kEnter;

// A maker's-protocol frame as the server sends it to the UPS.
std::string KorvaneFrame(uint8_t command, std::initializer_list<uint8_t> params) {
    // A frame is the byte 2, the number of parameters plus 2, the command, the parameters and the
    // low byte of the sum of everything after the first byte. Command 20 with parameter 3 gives 2,
    // 3, 20, 3 and 3 + 20 + 3 = 26.
    std::string frame{'\x02', static_cast<char>(params.size() + 2), static_cast<char>(command)};
    unsigned sum = static_cast<unsigned>(params.size() + 2) + command;
    for (uint8_t p : params) {
        frame += static_cast<char>(p);
        sum += p;
    }
    return frame + static_cast<char>(sum & 0xFF);
}

// Holds the server's port and the monitor on its terminal. A test calls StartServer, then Connect,
// then walks the menus with Choose and Press, and ends with Quit at the main menu. Settings made
// with Set and SetText come before StartServer.
class BrenningE2E : public VarrowFixture {
protected:
    // Varrow on a free port against the simulated UPS, waited for until it
    // has identified the UPS. A port taken by someone else between the
    // choice and the server's start is chosen again.
    void StartServer(const std::string& model = "Brisa 1000", const std::string& protocol = "korvane") {
        // The model name is written before the server starts, and the wait below looks for the
        // same name in the log. A simulator that is already running is kept, so a test can give it
        // values before the first poll; the protocol argument then has no effect.
        SetText("UpsModelName", model);
        if (!sim) StartSim(protocol);
        for (int attempt = 0; attempt < 3; ++attempt) {
            // 0 means that no free port was found. The number goes into the settings before each
            // start, because a retry uses another one.
            port = FreeLoopbackPort();
            ASSERT_NE(port, 0);
            Set("SrvListenPort", port);
            Start();
            const std::string taken = fmt::format("The port {} is already in use", port);
            const std::string identified = "UPS identified: " + model;
            // The log keeps the lines of earlier attempts, so attempt 0 needs one identification,
            // attempt 1 needs two and attempt 2 needs three. Looking for the line alone would be
            // satisfied by the attempt before.
            ASSERT_TRUE(WaitUntil([&] { return LogCount(identified) > static_cast<size_t>(attempt); }, 30000)) << Log();
            if (!LogHas(taken)) break;
            // The old server has to be gone before the next start, or two of them would poll the
            // same simulated UPS.
            varrow->Signal(SIGTERM);
            ASSERT_TRUE(varrow->Wait(10000).has_value()) << Log();
        }
        // Identifying the UPS says nothing about the diagnostic port, so a short connection proves
        // that it answers before a monitor is started.
        ASSERT_TRUE(WaitUntil([&] { return DiagClient::Connect(port, 500) != nullptr; }, 15000)) << varrow->Stderr();
    }
    std::string Port() const { return fmt::format("{}", port); }
    std::string MainMenu(const StringList& entries) const {
        // The menu's first entry is the connection, so the entries given here are selected from 2
        // upwards.
        StringList all{fmt::format("Disconnect from UPS Server (127.0.0.1:{})", port)};
        all.insert(all.end(), entries.begin(), entries.end());
        return Menu("MAIN MENU", all, kMainPrompt);
    }
    std::string FullMainMenu() const { return MainMenu({"UPS Data Read", "Actions and Tests", "UPS Setup"}); }

    // Starts the monitor and answers its connect prompts with the server's
    // address and port.
    // After a failed wait the helpers do nothing, so a broken screen ends
    // the test at once instead of after every later wait.
    void Connect() {
        if (HasFatalFailure()) return;
        monitor = std::make_unique<PtyMonitor>();
        ASSERT_TRUE(monitor->WaitFor(kAddressPrompt));
        // A bare ENTER takes the default address. The port has to be typed, since the server does
        // not listen on the default one.
        monitor->Type("\r");
        ASSERT_TRUE(monitor->WaitFor(kPortPrompt));
        monitor->Type(Port() + "\r");
        ASSERT_TRUE(monitor->WaitFor(kMainPrompt, 45000)) << monitor->Transcript();
    }
    // Types an answer and its ENTER, then waits for the next prompt; the
    // screen in between is SinceMark().
    void Choose(const std::string& answer, const std::string& nextPrompt) {
        if (HasFatalFailure()) return;
        // The mark is set before the typing so that the terminal's echo belongs to the screen:
        // expected texts start with the answer and a line end, such as "2\n". At the password
        // prompt the echo is missing, and the text starts with the line end alone.
        monitor->MarkTranscript();
        monitor->Type(answer + "\r");
        ASSERT_TRUE(monitor->WaitFor(nextPrompt, 45000)) << monitor->SinceMark();
    }
    // Types keys as they are (a key prompt) and waits.
    void Press(const std::string& keys, const std::string& nextPrompt) {
        // The keys go out without an added ENTER, because a key prompt reacts to the key itself.
        // An "r" typed this way is not echoed, so the refreshed screen starts with a line end.
        if (HasFatalFailure()) return;
        monitor->MarkTranscript();
        monitor->Type(keys);
        ASSERT_TRUE(monitor->WaitFor(nextPrompt, 45000)) << monitor->SinceMark();
    }
    // Refreshes the screen until it shows part, at most 50 times 200 ms
    // apart: the server answers a read from what the UPS said at most one
    // poll (1 s) ago. The last screen.
    std::string RefreshUntil(const std::string& part, const std::string& nextPrompt) {
        std::string screen;
        // The pauses add up to 10 seconds, about ten polls. A failed wait ends the loop as well.
        // If the part does not turn up, the last screen is still returned, so the caller's
        // comparison fails and prints it.
        for (int i = 0; i < 50 && !HasFatalFailure(); ++i) {
            Press("r", nextPrompt);
            screen = monitor->SinceMark();
            if (screen.find(part) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return screen;
    }
    void Quit() {
        if (HasFatalFailure()) return;
        // "q" leaves the monitor from the main menu, so each test goes back there first. The exit
        // code 0 is checked as part of the test.
        monitor->Type("q\r");
        EXPECT_EQ(monitor->WaitForExit(), 0);
    }
    bool SimReceived(const std::string& bytes) const {
        // Searches everything the simulator has received so far, so the frame may be older than
        // the call. The wait covers bytes still on their way.
        return WaitUntil([&] { return sim->ReceivedBytes().find(bytes) != std::string::npos; }, 5000);
    }

    // 0 until StartServer has chosen a port; Port and the first entry of MainMenu are built from
    // it.
    uint16_t port = 0;
    std::unique_ptr<PtyMonitor> monitor;
};

TEST_F(BrenningE2E, IdentifiesTheUpsAndShowsTheSimulatorsValues) {
    // Started here and not by StartServer, so that the values below are in place when the server
    // polls for the first time.
    StartSim("korvane");
    for (const char* line :
         {"set input 221", "set output 229", "set batteryvoltage 26.8", "set temperature 41", "load 45"}) {
        sim->Ok(line);
    }
    SetText("SrvLocation", "Rack 4");
    // An ASSERT inside a helper ends the helper and not the test, so the calls that everything
    // else needs are wrapped. Choose and Press go unwrapped because they do nothing after a fatal
    // failure.
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    // This is the one comparison with everything since the monitor's start. The address was
    // answered with ENTER alone, so its echo is an empty line, while the port shows up as typed.
    EXPECT_EQ(monitor->Transcript(),
              kBanner + kAddressPrompt + "\n" + kPortPrompt + Port() + "\n" + " Wait..... \n" + FullMainMenu());
    Choose("2", kSubPrompt);
    EXPECT_EQ(monitor->SinceMark(),
              "2\n" + Menu("UPS DATA READ MENU",
                           {"Info Read", "Main Data Read", "Input Data Read", "Output Data Read", "Battery Data Read",
                            "Hardware Data Read", "History Read", "Events List Read"},
                           kSubPrompt));
    Choose("1", kEnter);
    EXPECT_EQ(monitor->SinceMark(),
              "1\n" + Screen("UPS INFO DATA READ",
                             {"Model Name.................: Brisa 1000", "Family Name................: Brisa",
                              "Apparent Nominal Power.....: 1000 VA", "Active Nominal Power.......: 700 W",
                              "Number of Installed Modules: 1", "Firmware Version...........: 1.05",
                              "Serial Number..............: SIM000000001", "UPS/Computer Location......: Rack 4"},
                             kEnter));
    Choose("", kSubPrompt);
    Choose("2", kRefresh);
    // The duration ends with a blank after "seconds", here and on the other screens that show one.
    EXPECT_EQ(monitor->SinceMark(),
              "2\n" + Screen("UPS MAIN DATA READ",
                             {"UPS Status...............: Mains", "Current Anomaly..........: None",
                              "Total Load...............: 45 %", "Autonomy Time............: 5 minutes 0 seconds ",
                              "Battery Capacity.........: 100 %", "Internal Temperature.....: 41 " + kDegrees + "C",
                              "Autonomy Calibration Test: Not available"},
                             kRefresh));
    Press("\r", kSubPrompt);
    Choose("3", kRefresh);
    // 331 W in, at 221 V: 1.5 A, its peak 1.4 times as much.
    EXPECT_EQ(monitor->SinceMark(),
              "3\n" + Screen("UPS INPUT DATA READ",
                             {"Voltage....................: 221 V", "Apparent Power.............: 331 VA",
                              "Active Power...............: 331 W", "Current....................: 1.5 A",
                              "Peak Current...............: 2.1 A", "Stabiliser level...........: 230 V",
                              "Neutral Sense enabled......: No", "Neutral Sense while running: No",
                              "PLL enabled................: No", "PLL extended lock range....: No"},
                             kRefresh));
    Press("\r", kSubPrompt);
    Choose("4", kRefresh);
    // Voltage and apparent power are the parts that differ between the two screens. 45 % of 700 W
    // is 315 W. At 229 V that is 1.38 A, shown as 1.4 A, and 1.4 times 229 gives 320 VA. At 225 V
    // it is exactly 1.4 A and 315 VA, so the currents stay the same.
    const auto output = [](const std::string& volts, const std::string& apparent) {
        return Screen(
            "UPS OUTPUT DATA READ",
            {"Voltage...................: " + volts + " V", "Apparent Power............: " + apparent + " VA",
             "Active Power..............: 315 W", "Current...................: 1.4 A",
             "Peak Current..............: 1.9 A", "Frequency.................: 50 Hz",
             "Mains Frequency Autoselect: Yes", "Bypass enabled............: Yes", "Forced Bypass enabled.....: No",
             "Bypass Dip Speed..........: Normal", "OFF Line Mode enabled.....: No", "Load Waiting Mode.........: No",
             "Load Waiting Threshold....: 0 W"},
            kRefresh);
    };
    EXPECT_EQ(monitor->SinceMark(), "4\n" + output("229", "320"));
    // A refresh shows what the UPS says, at most a poll later.
    sim->Ok("set output 225");
    EXPECT_EQ(RefreshUntil("Voltage...................: 225 V", kRefresh), "\n" + output("225", "315"));
    // 350 W at 230 V: the UPS reports 1.6 A, never less apparent than active
    // power.
    sim->Ok("load 50");
    sim->Ok("set output 230");
    // 350 W at 230 V is 1.52 A. Rounding down to 1.5 A would give 345 VA, less than the active
    // power, so the current goes up to 1.6 A, which gives 368 VA. Its peak is 1.4 times as much,
    // 2.24, shown as 2.2 A.
    const std::string half = RefreshUntil("Active Power..............: 350 W", kRefresh);
    EXPECT_NE(half.find("Apparent Power............: 368 VA\nActive Power..............: 350 W\n"
                        "Current...................: 1.6 A\nPeak Current..............: 2.2 A\n"),
              std::string::npos)
        << half;
    Press("\r", kSubPrompt);
    Choose("5", kRefresh);
    EXPECT_EQ(
        monitor->SinceMark(),
        "5\n" + Screen("UPS BATTERY DATA READ",
                       {"Battery Voltage....................: 26.8 V", "Reserve Threshold..................: 33 V",
                        "Exhaust Threshold..................: 30 V", "Thresholds mode....................: Manual",
                        "Auto Battery Test enabled..........: Yes", "Max Time on Battery................: Not limited",
                        "Max Time after Reserve.............: Not limited", "Autorestart enabled................: Yes"},
                       kRefresh));
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(BrenningE2E, ThePasswordIsProvedToTheServerBeforeTestsAndSetupWrites) {
    // The setting holds the scrambled text, while the monitor is given the plain password below.
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    // With a password set, the tests menu asks before it opens. Without one, as in the other
    // tests, the same choice leads straight to the menu.
    Choose("3", kPasswordPrompt);
    EXPECT_EQ(monitor->SinceMark(), "3\n\n" + kPasswordPrompt);
    // A wrong password leads back to the main menu and not to a second prompt, so the next try has
    // to choose an entry again.
    Choose("open says me", kMainPrompt);
    // Nothing of the password is shown.
    EXPECT_EQ(monitor->SinceMark(), "\n\a\n ERROR !  Wrong password !\n\n" + FullMainMenu());
    Choose("4", kPasswordPrompt);
    // Blanks around the password do not count.
    Choose("  open sesame ", kSubPrompt);
    EXPECT_EQ(monitor->SinceMark(), "\n" + Menu("UPS SETUP MENU",
                                                {"Buzzer Set", "Input Data Set", "Output Data Set", "Battery Data Set",
                                                 "UPS Clock Set", "UPS History Reset", "Events List Reset"},
                                                kSubPrompt));
    // The buzzer write reaches the UPS.
    ASSERT_EQ(sim->Command("get buzzer"), "ok on");
    Choose("1", "Selection (1 = mute; 2 = restore): ");
    Choose("1", kEnter);
    EXPECT_EQ(monitor->SinceMark(), "1\n\n Mute\n\n" + kEnter);
    // Read at once and without a wait, so the UPS must have taken the command by the time the
    // monitor shows its result.
    EXPECT_EQ(sim->Command("get buzzer"), "ok off");
    Press("\r", kSubPrompt);
    // So does the input setup, read back from the UPS.
    Choose("2", "Stabiliser level (1=220V; 2=230V; 3=240V): ");
    // All five answers are typed ahead and the monitor takes them one prompt at a time. No new
    // mark is set, so the comparison below covers the whole dialogue from the "2" that opened it
    // to the values read back.
    monitor->Type("3\ry\rn\rn\rn\r");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << monitor->SinceMark();
    EXPECT_EQ(monitor->SinceMark(),
              "2\n\n\nUPS INPUT DATA SET\n------------------\n"
              "Stabiliser level (1=220V; 2=230V; 3=240V): 3\n"
              "Enable Neutral Sense [y/N] ? y\n"
              "Ignore Neutral Sense while running [y/N] ? n\n"
              "Enable PLL [y/N] ? n\n"
              "Extend PLL lock range [y/N] ? n\n" +
                  Screen("UPS INPUT DATA SET",
                         {"Stabiliser level...........: 240 V", "Neutral Sense enabled......: Yes",
                          "Neutral Sense while running: No", "PLL enabled................: No",
                          "PLL extended lock range....: No"},
                         kEnter));
    // The screen shows values that came back through the server; the frames prove separately that
    // the writes went out to the UPS.
    EXPECT_TRUE(SimReceived(KorvaneFrame(20, {3}))) << "stabiliser level 3";
    EXPECT_TRUE(SimReceived(KorvaneFrame(11, {1, 0}))) << "neutral sense";
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    // Proved once for the connection: the tests open without asking.
    Choose("3", kSubPrompt);
    EXPECT_EQ(monitor->SinceMark(),
              "3\n" + Menu("ACTIONS AND TESTS MENU",
                           {"Scheduler", "Battery Test", "Autonomy Calibration Test", "Execute Server Shutdown"},
                           kSubPrompt));
    Choose("2", kEnter);
    // The result follows "Wait....." on the same line, and the ENTER prompt comes directly below
    // it without the empty line that listed screens have.
    EXPECT_EQ(monitor->SinceMark(), "2\n\n\nUPS BATTERY TEST\n----------------\n Wait..... Result: 100 %\n" + kEnter);
    EXPECT_TRUE(SimReceived(KorvaneFrame(14, {0}))) << "battery test";
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

// An autonomy test started and stopped on mains measured nothing: the end
// the server tells every client carries no autonomy, and the monitor shows it
// as unknown rather than as the autonomy learned before.
TEST_F(BrenningE2E, AnAutonomyTestStoppedOnMainsShowsTheAutonomyAsUnknown) {
    // 300 seconds is the "5 minutes" that must not appear at the end of this test. It is stored
    // before the server starts, so there is an older autonomy that could be shown by mistake.
    Set("UpsAutonomyTime", 300);
    StartSim("korvane");
    // A UPS that leaves the time left to the server: the monitor offers the
    // test only then.
    sim->Ok("autonomy none");
    ASSERT_NO_FATAL_FAILURE(StartServer("Brisa 2000 XR"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("3", kSubPrompt);
    // The same menu entry starts and stops the test. Which question it asks depends on whether a
    // test is running, so the "Stop test" prompt further down also proves that the start was
    // taken.
    Choose("3", "Start test [y/N] ? ");
    Choose("y", "Autonomy Test started...");
    Press("\r", kSubPrompt);
    Choose("3", "Stop test [y/N] ? ");
    Choose("y", kEnter);
    const std::string stopped = monitor->SinceMark();
    // The notice is searched for and not compared as a whole screen, so text around it does not
    // matter to this test.
    EXPECT_NE(stopped.find("\n\n*** Broadcast message from UPS Server ***\n"
                           " Autonomy Test stopped by user - new autonomy: Unknown\n"),
              std::string::npos)
        << stopped;
    EXPECT_EQ(stopped.find("5 minutes"), std::string::npos) << stopped;
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(BrenningE2E, SchedulerListsInsertsDeletesAndUploadsToTheServer) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("3", kSubPrompt);
    Choose("1", kSubPrompt);
    // Kept in a variable because the scheduler's menu is the expected screen when it is opened,
    // after the echo of the "1" that chose it.
    const std::string schedulerMenu = Menu(
        "UPS SCHEDULER", {"View Configured Items", "Insert New Item", "Delete Item", "Save configuration"}, kSubPrompt);
    EXPECT_EQ(monitor->SinceMark(), "1\n" + schedulerMenu);
    Choose("1", kEnter);
    EXPECT_EQ(monitor->SinceMark(),
              "1\n\n\nUPS SCHEDULER - CONFIGURED ITEMS LIST\n-------------------------------------\n"
              " No items configured.\n\n\n" +
                  kEnter);
    Choose("", kSubPrompt);
    // A daily shutdown at 22:00 with restart at 06:00.
    Choose("2", "Type (0=Shutdown; 1=Battery Test; 2=Autonomy Calibration): ");
    Choose("0", "Frequency (0=Once; 1=Daily; 2=Weekly): ");
    Choose("1", "Down time [hh:mm:ss]: ");
    Choose("22:00:00", "Restart UPS [y/N] ? ");
    Choose("y", "Restart time [hh:mm:ss]: ");
    Choose("06:00:00", kEnter);
    Choose("", kSubPrompt);
    // A weekly battery test on Monday at 01:00.
    Choose("2", "Type (0=Shutdown; 1=Battery Test; 2=Autonomy Calibration): ");
    Choose("1", "Frequency (0=Once; 1=Daily; 2=Weekly): ");
    // The days count from 0 for Sunday, so the answer 1 is the Monday that the list shows.
    Choose("2", "Test day (0 = Sunday ... 6 = Saturday): ");
    Choose("1", "Test time [hh:mm:ss]: ");
    // The hour is typed with one digit and listed with two, as 01:00:00.
    Choose("1:00:00", kEnter);
    Choose("", kSubPrompt);
    // An autonomy test once, on the last day of 2099.
    Choose("2", "Type (0=Shutdown; 1=Battery Test; 2=Autonomy Calibration): ");
    Choose("2", "Frequency (0=Once; 1=Daily; 2=Weekly): ");
    Choose("0", "Test date [dd/MM/yyyy]: ");
    Choose("31/12/2099", "Test time [hh:mm:ss]: ");
    Choose("12:30:15", kEnter);
    const std::string listTitle = "UPS SCHEDULER - CONFIGURED ITEMS LIST";
    const StringList three{"0 - Shutdown every day at 22:00:00 (restart every day at 06:00:00)",
                           "1 - Battery Test every Monday at 01:00:00", "2 - Autonomy Test on 31/12/2099 at 12:30:15"};
    // After an insert the monitor shows the whole list, so one comparison covers all three entries
    // and their order. They are numbered from 0, unlike the menus.
    EXPECT_EQ(monitor->SinceMark(), "12:30:15\n" + Screen(listTitle, three, kEnter));
    Choose("", kSubPrompt);
    // Delete the battery test.
    Choose("3", "Select item to delete [<blank> for cancel]: ");
    Choose("1", "Select item to delete [<blank> for cancel]: ");
    // The entries behind a deleted one move up: the autonomy test was number 2 and is now 1. The
    // same question follows, so another entry could be deleted at once.
    EXPECT_EQ(monitor->SinceMark(),
              "1\n" + Screen(listTitle,
                             {"0 - Shutdown every day at 22:00:00 (restart every day at 06:00:00)",
                              "1 - Autonomy Test on 31/12/2099 at 12:30:15"},
                             "Select item to delete [<blank> for cancel]: "));
    Choose("", kSubPrompt);
    Choose("4", kEnter);
    EXPECT_EQ(monitor->SinceMark(), "4\n\n Configuration properly saved\n\n\n" + kEnter);
    // Times are seconds since midnight: 79200 is 22:00, 21600 is 06:00 and 45015 is 12:30:15.
    // 73050 is 31 December 2099 counted in days from 30 December 1899. The autonomy test has no
    // restart, so its last two fields are -1. Each line ends with CR and LF.
    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), "SR|D|0|79200|0|21600\r\nAT|O|73050|45015|-1|-1\r\n");
    // The file shows what was stored; the log line shows that it came from this client's upload.
    EXPECT_TRUE(WaitLog("[Scheduler] New schedule received from 127.0.0.1")) << Log();
    Choose("", kSubPrompt);
    Choose("", kSubPrompt);
    // Opening the scheduler again reads the server's list.
    Choose("1", kSubPrompt);
    Choose("1", kEnter);
    EXPECT_EQ(monitor->SinceMark(),
              "1\n" + Screen(listTitle,
                             {"0 - Shutdown every day at 22:00:00 (restart every day at 06:00:00)",
                              "1 - Autonomy Test on 31/12/2099 at 12:30:15"},
                             kEnter));
    Choose("", kSubPrompt);
    // Deleting every entry and saving removes the server's file.
    Choose("3", "Select item to delete [<blank> for cancel]: ");
    Choose("0", "Select item to delete [<blank> for cancel]: ");
    // The remaining entry has moved up to 0, so the same number is typed twice. With the list
    // empty there is nothing more to select, and the ENTER prompt comes instead of the question.
    Choose("0", kEnter);
    Choose("", kSubPrompt);
    Choose("4", kEnter);
    EXPECT_EQ(monitor->SinceMark(), "4\n\n Configuration properly saved\n\n\n" + kEnter);
    EXPECT_FALSE(std::filesystem::exists(tree.Path("data/sch_data.dat")));
    Choose("", kSubPrompt);
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

// The two answers the server can give to a shutdown request, with the setting that decides between
// them.
struct ShutdownCase {
    const char* name;
    bool fromMonitor;    // SrvDownFromMonitor
    const char* result;  // the result line the monitor shows
};

class BrenningShutdown : public BrenningE2E, public testing::WithParamInterface<ShutdownCase> {};

TEST_P(BrenningShutdown, ServerShutdownFromTheMonitor) {
    // The server reads the permission from its settings, so it has to be set before the start.
    Set("SrvDownFromMonitor", GetParam().fromMonitor ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("3", kSubPrompt);
    Choose("4", "Are you sure [y/N] ? ");
    Choose("y", kEnter);
    // The result stands alone with one blank before it. The same screen shape serves both cases,
    // and what follows it is what differs.
    EXPECT_EQ(monitor->SinceMark(), "y\n\n" + std::string(" ") + GetParam().result + "\n\n\n" + kEnter);
    if (GetParam().fromMonitor) {
        // The server goes down: the monitor closes the connection.
        Choose("", kMainPrompt);
        // Without a connection the main menu has a single entry, so the "1" typed below now
        // connects and does not disconnect.
        EXPECT_EQ(monitor->SinceMark(), "\n" + Menu("MAIN MENU", {"Connect to UPS Server"}, kMainPrompt));
        ASSERT_TRUE(WaitLog("  Shutdown of the computer\r\n")) << Log();
        // The content is compared and not just the file's presence, because a file can exist
        // before its text has been written.
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(tree.Path("data/lcldown-ran")) == "ran\n"; }, 10000));
        // The shutdown only ran a marker script: the server still answers a
        // new connection from the main menu.
        Choose("1", kAddressPrompt);
        Choose("127.0.0.1", kPortPrompt);
        Choose(Port(), kMainPrompt);
        EXPECT_EQ(monitor->SinceMark(), Port() + "\n" + FullMainMenu());
    } else {
        // A refused shutdown leaves the connection open, so the monitor returns to the submenu and
        // the full main menu is still there.
        Choose("", kSubPrompt);
        Choose("", kMainPrompt);
        EXPECT_EQ(monitor->SinceMark(), "\n" + FullMainMenu());
        EXPECT_FALSE(std::filesystem::exists(tree.Path("data/lcldown-ran")));
    }
    Quit();
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenningShutdown,
                         testing::Values(ShutdownCase{"Allowed", true, "Executed"},
                                         ShutdownCase{"NotAllowed", false, "Not executed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrenningE2E, LinkNoticesInterruptTheMainMenuAndChangeItsEntries) {
    // Waiting 1 for a reply makes the server give up on a silent UPS sooner, which keeps the test
    // short. Like other settings it comes before the start.
    ASSERT_TRUE(SetReplyTimeout("Brisa 1000", 1));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Nothing is typed here: the notice arrives by itself while the menu waits for an answer, so
    // the mark is set by hand and before the simulator falls silent.
    monitor->MarkTranscript();
    sim->Ok("silence on");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << Log();
    EXPECT_EQ(monitor->SinceMark(), kBroadcastLost);
    // ENTER takes the notice; the menu's prompt comes back.
    Press("\r", kMainPrompt);
    // The prompt alone comes back and not the menu, so this screen does not yet show which entries
    // are left.
    EXPECT_EQ(monitor->SinceMark(), "\n" + kMainPrompt);
    // Without the UPS only the connection entry is left.
    Choose("", kMainPrompt);
    // An empty answer is not a valid selection: the monitor rings the bell and writes the whole
    // menu again. That is how the test gets to see the entries as they are now.
    EXPECT_EQ(monitor->SinceMark(), "\n\a" + MainMenu({}));
    monitor->MarkTranscript();
    sim->Ok("silence off");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << Log();
    EXPECT_EQ(monitor->SinceMark(), kBroadcastRestored);
    Press("\r", kMainPrompt);
    // Again an empty answer, to have the menu written anew with the entries that the returned UPS
    // brings back.
    Choose("", kMainPrompt);
    EXPECT_EQ(monitor->SinceMark(), "\n\a" + FullMainMenu());
    Quit();
}

TEST_F(BrenningE2E, ModularUpsGetsTheModulesMenuAndTheServersTextTables) {
    StartSim("pantor");
    // The alarms are set before the server starts. Each is given as a module and a number: 4 is
    // listed further down as "Battery low" and 0 as "Overload".
    for (const char* line : {"load 45", "alarm add 1 4", "alarm add 2 0"}) {
        sim->Ok(line);
    }
    ASSERT_NO_FATAL_FAILURE(StartServer("Pantor 10", "pantor"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The modules menu is inserted as entry 3, so on this UPS the tests and the setup move to 4
    // and 5. The search starts at "Wait....." because the prompts before it are compared in
    // another test.
    EXPECT_NE(monitor->Transcript().find(
                  " Wait..... \n" + MainMenu({"UPS Data Read", "MODULES Data Read", "Actions and Tests", "UPS Setup"})),
              std::string::npos)
        << monitor->Transcript();
    Choose("2", kSubPrompt);
    Choose("2", kRefresh);
    EXPECT_EQ(monitor->SinceMark(),
              "2\n" + Screen("UPS MAIN DATA READ",
                             {"UPS Status...............: Mains", "Current Anomaly..........: None",
                              "Total Load...............: 45 %", "Autonomy Time............: 20 minutes 0 seconds ",
                              "Autonomy Reserve Time....: 3 minutes 0 seconds ", "Battery Capacity.........: 100 %",
                              "Internal Temperature.....: 30 " + kDegrees + "C"},
                             kRefresh));
    Press("\r", kSubPrompt);
    // The active alarms are named by the table read when the monitor started.
    Choose("9", kRefresh);
    EXPECT_EQ(monitor->SinceMark(), "9\n" + Screen("UPS ALARMS LIST READ",
                                                   {"Total Count: 2", " Module ID: 1  -  Alarm: Battery low",
                                                    " Module ID: 2  -  Alarm: Overload"},
                                                   kRefresh));
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Choose("3", kSubPrompt);
    // Modules count from 0, so three of them give the range 0-2. This first prompt offers no
    // refresh, since no module has been shown yet.
    Choose("1", "< Press 0-2 for Modules or \"ENTER\" to exit >");
    const std::string modulePrompt = "< Press \"R\" for refresh; 0-2 for Modules; \"ENTER\" to exit >";
    Choose("1", modulePrompt);
    EXPECT_EQ(monitor->SinceMark(),
              "1\n" + Screen("MODULE INFO DATA READ",
                             {"Module ID..............: 1", "Installed on Phase.....: \"R\" or \"L1\"",
                              "Active Nominal Power...: 2700 W", "Apparent Nominal Power : 3000 VA",
                              "Battery charger Current: 1.5 A", "Firmware Version.......: 1.02.03",
                              "Hardware Version.......: 1.00", "Serial Number..........: MOD01"},
                             modulePrompt));
    // A module number outside the UPS's modules, then a module that went away.
    Choose("4", modulePrompt);
    // A number outside the range keeps the prompt of the module already shown, while an absent
    // module, below, goes back to the first prompt.
    EXPECT_NE(monitor->SinceMark().find("Number invalid or out of range (0 - 2) !"), std::string::npos);
    sim->Ok("module 2 absent");
    Choose("2", "< Press 0-2 for Modules or \"ENTER\" to exit >");
    // There is one more line end before the bell than in PantorValuesAreShownInTheirUnits, where
    // the error follows the first prompt and not a module's screen.
    EXPECT_EQ(monitor->SinceMark(),
              "2\n\n\a\n ERROR !  Module is not present\n\n\n< Press 0-2 for Modules or \"ENTER\" to exit >");
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

TEST_F(BrenningE2E, SetupWritesAreReadBackFromTheUps) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("4", kSubPrompt);
    Choose("3", "Voltage [V]: ");
    // Nine answers typed ahead, in the order of the questions echoed below. Frequency 1 is read
    // back as 60 Hz and dip speed 3, called slow in the question, as "Low".
    monitor->Type("230\r1\ry\ry\rn\r3\rn\rn\r0\r");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << monitor->SinceMark();
    EXPECT_EQ(monitor->SinceMark(),
              "3\n\n\nUPS OUTPUT DATA SET\n-------------------\n"
              "Voltage [V]: 230\n"
              "Frequency (0 = 50Hz; 1 = 60Hz): 1\n"
              "Mains Frequency Autoselect [y/N] ? y\n"
              "Enable Bypass [y/N] ? y\n"
              "Forced Bypass [y/N] ? n\n"
              "Bypass Dip Speed [1 = fast; 2 = normal; 3 = slow]: 3\n"
              "OFF Line Mode [y/N] ? n\n"
              "Load Waiting Mode [y/N] ? n\n"
              "Load Waiting Threshold [W]: 0\n" +
                  Screen("UPS OUTPUT DATA SET",
                         {"Voltage...................: 230 V", "Frequency.................: 60 Hz",
                          "Mains Frequency Autoselect: Yes", "Bypass enabled............: Yes",
                          "Forced Bypass enabled.....: No", "Bypass Dip Speed..........: Low",
                          "OFF Line Mode enabled.....: No", "Load Waiting Mode.........: No",
                          "Load Waiting Threshold....: 0 W"},
                         kEnter));
    Press("\r", kSubPrompt);
    // Thresholds typed with a comma and with a point.
    Choose("4", "Automatic Battery Thresholds [y/N] ? ");
    // The answers are automatic mode, reserve and exhaust thresholds, battery test, time on
    // battery, time after reserve and autorestart. The times are typed in seconds: 600 comes back
    // as 10 minutes and 120 as 2 minutes.
    monitor->Type("n\r22,5\r20.4\ry\r600\r120\rn\r");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << monitor->SinceMark();
    // Listed in the order of the data screen, which is compared further down. The screen after the
    // write puts the mode before the two thresholds, so that comparison picks the lines by index.
    const StringList battery{"Reserve Threshold..................: 22.5 V",
                             "Exhaust Threshold..................: 20.4 V",
                             "Thresholds mode....................: Manual",
                             "Auto Battery Test enabled..........: Yes",
                             "Max Time on Battery................: 10 minutes 0 seconds ",
                             "Max Time after Reserve.............: 2 minutes 0 seconds ",
                             "Autorestart enabled................: No"};
    EXPECT_NE(monitor->SinceMark().find(
                  Screen("UPS BATTERY DATA SET",
                         {battery[2], battery[0], battery[1], battery[3], battery[4], battery[5], battery[6]}, kEnter)),
              std::string::npos)
        << monitor->SinceMark();
    Press("\r", kSubPrompt);
    Choose("5", "Year: ");
    // Year, month, day, weekday, hour, minute and second. The weekday is typed and not worked out:
    // 6 is the Saturday shown below, which 14 March 2026 is.
    monitor->Type("2026\r3\r14\r6\r10\r5\r9\r");
    ASSERT_TRUE(monitor->WaitFor(kEnter, 45000)) << monitor->SinceMark();
    EXPECT_NE(monitor->SinceMark().find(Screen("UPS CLOCK SET", {"10:05:09 14/03/26 (Saturday)"}, kEnter)),
              std::string::npos)
        << monitor->SinceMark();
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    // The data screens read the same values back from the UPS.
    Choose("2", kSubPrompt);
    Choose("5", kRefresh);
    StringList batteryRead{"Battery Voltage....................: 27.4 V"};
    // The data screen starts with the measured voltage, which cannot be set; the lines behind it
    // have to match what the write showed.
    batteryRead.insert(batteryRead.end(), battery.begin(), battery.end());
    EXPECT_EQ(monitor->SinceMark(), "5\n" + Screen("UPS BATTERY DATA READ", batteryRead, kRefresh));
    Press("\r", kSubPrompt);
    Choose("6", kRefresh);
    // The time is compared to the second although several screens have passed, so this holds as
    // long as the simulated clock stays where it was set.
    EXPECT_NE(monitor->SinceMark().find("UPS Clock (hh:mm:ss dd/mm/yy)....: 10:05:09 14/03/26 (Saturday)\n"),
              std::string::npos)
        << monitor->SinceMark();
    Press("\r", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

// Every value the monitor shows, in its unit, for the Megatec and Pantor
// protocols (the maker's protocol is checked above): the simulated UPS runs
// at 230 V with a 27.4 V battery.
TEST_F(BrenningE2E, MegatecValuesAreShownInTheirUnits) {
    StartSim("megatec1");
    sim->Ok("load 45");
    ASSERT_NO_FATAL_FAILURE(StartServer("Vela 650", "megatec1"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("2", kSubPrompt);
    // A value this UPS does not give keeps its line and shows this text, so the screens have the
    // same lines as for the maker's protocol.
    const std::string na = "Not available";
    // One row is a menu choice, the title of its screen and its lines. The choice is also the echo
    // that the screen starts with.
    struct Case {
        const char* choice;
        const char* title;
        StringList lines;
    } cases[] = {
        {"2",
         "UPS MAIN DATA READ",
         {"UPS Status...............: Mains", "Current Anomaly..........: None", "Total Load...............: 45 %",
          "Autonomy Time............: 5 minutes 0 seconds ", "Battery Capacity.........: 100 %",
          "Internal Temperature.....: " + na, "Autonomy Calibration Test: " + na}},
        {"3",
         "UPS INPUT DATA READ",
         {"Voltage....................: 230 V", "Apparent Power.............: " + na,
          "Active Power...............: " + na, "Current....................: " + na,
          "Peak Current...............: " + na, "Stabiliser level...........: " + na,
          "Neutral Sense enabled......: " + na, "Neutral Sense while running: " + na,
          "PLL enabled................: " + na, "PLL extended lock range....: " + na}},
        {"4",
         "UPS OUTPUT DATA READ",
         {"Voltage...................: 230 V", "Apparent Power............: " + na, "Active Power..............: " + na,
          "Current...................: " + na, "Peak Current..............: " + na, "Frequency.................: 50 Hz",
          "Mains Frequency Autoselect: " + na, "Bypass enabled............: " + na, "Forced Bypass enabled.....: " + na,
          "Bypass Dip Speed..........: " + na, "OFF Line Mode enabled.....: " + na, "Load Waiting Mode.........: " + na,
          "Load Waiting Threshold....: " + na}},
        {"5",
         "UPS BATTERY DATA READ",
         {"Battery Voltage....................: 27.4 V", "Reserve Threshold..................: " + na,
          "Exhaust Threshold..................: " + na, "Thresholds mode....................: " + na,
          "Auto Battery Test enabled..........: " + na, "Max Time on Battery................: " + na,
          "Max Time after Reserve.............: " + na, "Autorestart enabled................: " + na}},
    };
    for (const Case& c : cases) {
        Choose(c.choice, kRefresh);
        EXPECT_EQ(monitor->SinceMark(), std::string(c.choice) + "\n" + Screen(c.title, c.lines, kRefresh));
        // Each screen is left again before the next choice, because its prompt takes single keys
        // and not a menu number.
        Press("\r", kSubPrompt);
    }
    Choose("", kMainPrompt);
    Quit();
}

// Three modules of 3000 VA / 2700 W share the load: 45 % is 3645 W out, and
// 3837 W in at an efficiency of 95 %.
TEST_F(BrenningE2E, PantorValuesAreShownInTheirUnits) {
    StartSim("pantor");
    // The frequency is moved off 50 Hz so that the measured 49.9 Hz can be told from the nominal
    // 50 Hz on the input screen.
    for (const char* line : {"load 45", "set frequency 49.9"}) sim->Ok(line);
    ASSERT_NO_FATAL_FAILURE(StartServer("Pantor 10", "pantor"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    Choose("2", kSubPrompt);
    // The three modules make 9000 VA and 8100 W, so 45 % is 4050 VA and 3645 W. 4050 VA at 230 V
    // is 17.61 A, shown as 17.7 A, with a peak 1.4 times as high, 24.8 A. On the input side 3876
    // VA gives 16.85 A, shown as 16.9 A.
    struct Case {
        const char* choice;
        const char* title;
        StringList lines;
    } ups[] = {
        {"2",
         "UPS MAIN DATA READ",
         {"UPS Status...............: Mains", "Current Anomaly..........: None", "Total Load...............: 45 %",
          "Autonomy Time............: 20 minutes 0 seconds ", "Autonomy Reserve Time....: 3 minutes 0 seconds ",
          "Battery Capacity.........: 100 %", "Internal Temperature.....: 30 " + kDegrees + "C"}},
        {"3",
         "UPS INPUT DATA READ",
         {"Voltage....................: 230 V", "Active Power...............: 3837 W",
          "Apparent Power.............: 3876 VA", "Current....................: 16.9 A",
          "Peak Current...............: 23.7 A", "Frequency..................: 49.9 Hz",
          "PLL enabled................: Yes", "PLL extended lock range....: Yes", "Nominal Frequency..........: 50 Hz",
          "Mains Frequency Autoselect : Yes"}},
        {"4",
         "UPS OUTPUT DATA READ",
         {"Voltage...................: 230 V", "Active Power..............: 3645 W",
          "Apparent Power............: 4050 VA", "Current...................: 17.7 A",
          "Peak Current..............: 24.8 A", "Frequency.................: 49.9 Hz",
          "Bypass enabled............: Yes", "Bypass Dip Speed..........: Normal", "Turn On Load With Bypass..: No",
          "Forced Bypass enabled.....: No", "OFF Line Mode enabled.....: No", "EPS Mode..................: No"}},
        // Three chargers keep the full battery at 0.1 A each.
        {"5",
         "UPS BATTERY DATA READ",
         {"Battery Voltage....................: 27.4 V", "Autonomy Reserve Time..............: 3 minutes 0 seconds ",
          "Number of KB Installed.............: 2", "KB Capacity........................: 9 Ah",
          "Current on Batteries...............: 0.3 A", "Charger Status.....................: Running",
          "Charger enabled with UPS Off.......: Yes", "Min. Battery Charge for UPS Restart: 20 %",
          "Autorestart enabled................: Yes", "Startup On Battery enabled.........: No"}},
    };
    for (const Case& c : ups) {
        Choose(c.choice, kRefresh);
        EXPECT_EQ(monitor->SinceMark(), std::string(c.choice) + "\n" + Screen(c.title, c.lines, kRefresh));
        Press("\r", kSubPrompt);
    }
    Choose("", kMainPrompt);

    // Module 0 carries a third of the load.
    Choose("3", kSubPrompt);
    // The prompt without a module on screen. It appears when a module screen is chosen and again
    // after a module that could not be read, so the checks at the end wait for it twice.
    const std::string pick = "< Press 0-2 for Modules or \"ENTER\" to exit >";
    const std::string modulePrompt = "< Press \"R\" for refresh; 0-2 for Modules; \"ENTER\" to exit >";
    // A third of the UPS's values: 3645 / 3 is 1215 W, 4050 / 3 is 1350 VA and 3837 / 3 is 1279 W.
    // Currents have two decimals here and one for the whole UPS: 1350 VA at 230 V is 5.87 A, and
    // 1.4 times that is 8.22 A.
    const Case module[] = {
        {"2",
         "MODULE MAIN DATA READ",
         {"Work mode......: Mains", "Battery charger: Ok", "Inverter.......: Ok", "Booster........: Ok",
          "Overload.......: No", "Overheat.......: No"}},
        {"3",
         "MODULE INPUT DATA READ",
         {"Module ID.....: 0", "Bypass Voltage: 230 V", "Voltage.......: 230 V", "Active Power..: 1279 W",
          "Apparent Power: 1292 VA", "Current.......: 5.62 A", "Peak Current..: 7.87 A"}},
        {"4",
         "MODULE OUTPUT DATA READ",
         {"Module ID.....: 0", "Voltage.......: 230 V", "Active Power..: 1215 W", "Apparent Power: 1350 VA",
          "Current.......: 5.87 A", "Peak Current..: 8.22 A"}},
        {"5",
         "MODULE HARDWARE DATA READ",
         {"Module ID.....................: 0", "Battery voltage...............: 27 V",
          "Charger status................: Running", "Battery current...............: 0.1 A",
          "Positive BUS voltage..........: 400 V", "Negative BUS voltage..........: -400 V",
          "Inverter heat sink temperature: 45 " + kDegrees + "C",
          "Booster heat sink temperature : 40 " + kDegrees + "C", "Fan speed.....................: 60 %"}},
    };
    for (const Case& c : module) {
        Choose(c.choice, pick);
        // The screen is chosen first and the module second, so the comparison starts with the echo
        // of the "0" and not with the menu choice.
        Choose("0", modulePrompt);
        EXPECT_EQ(monitor->SinceMark(), "0\n" + Screen(c.title, c.lines, modulePrompt)) << c.title;
        Choose("", kSubPrompt);
    }
    // A module that failed does not answer; an empty slot has no module.
    sim->Ok("module 1 fault");
    // The modules are changed after the value checks, because the totals above count on three of
    // them sharing the load.
    sim->Ok("module 2 absent");
    Choose("2", pick);
    Choose("1", pick);
    // The two errors differ on purpose: a module that is there but silent, and a place with no
    // module in it. After either one the prompt takes another number at once, without going back
    // to the menu.
    EXPECT_EQ(monitor->SinceMark(), "1\n\a\n ERROR !  No answer from Module\n\n\n" + pick);
    Choose("2", pick);
    EXPECT_EQ(monitor->SinceMark(), "2\n\a\n ERROR !  Module is not present\n\n\n" + pick);
    Choose("", kSubPrompt);
    Choose("", kMainPrompt);
    Quit();
}

}  // namespace
}  // namespace ondalink::test
