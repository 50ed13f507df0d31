/*
 * Checks the logic of the configuration program without a window: loading, choosing a model, the
 * rules between the delays, the checks before OK, saving and restarting the server. The
 * QuendaCoreTest cases write settings into a staged registry, start a QuendaCore on it, edit its
 * values as the window would and then look at the core, the registry or both. Settings must be
 * written before Start, because FormCreate loads them there. A recording server shows the order of
 * the save and the server calls, and a refusing registry makes the save fail. The other suites
 * call free functions directly, for rights, help, input syntax and action texts.
 */
#include "config/QuendaCore.h"

#include <gtest/gtest.h>

#include "common/HtmlHelp.h"

#include <filesystem>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "config/ActionEditor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"

namespace ondalink::config {
namespace {

namespace fs = std::filesystem;

// Records what the window asks of the server, with the model name stored at
// that moment (to tell whether the save came first).
class RecordingServer final : public ServerControl {
public:
    explicit RecordingServer(platform::Registry& reg) : reg_(reg) {}
    // The tests set these flags to describe the machine before the core starts. The calls below do
    // not change them, so a stop leaves running as it was.
    bool running = false;
    bool serviceInstalled = false;
    bool serviceStarts = true;
    std::vector<std::string> calls;

    bool IsUpsServerRunning() override { return running; }
    bool ServiceExists() override { return serviceInstalled; }
    // The name recorded tells which way was taken: a service is stopped as one, a plain program is
    // asked to close its window.
    void StopUpsServer(bool asService) override { Record(asService ? "StopService" : "CloseWindow"); }
    bool SetServerAutostart(bool on) override {
        Record(on ? "InstallService" : "RemoveService");
        return true;
    }
    bool RestartUpsServer(bool asService) override {
        Record(asService ? "StartService" : "RunVarrow");
        // Only a service can fail to start here; running the plain program always succeeds.
        return !asService || serviceStarts;
    }

private:
    void Record(const std::string& call) {
        // The suffix is the location stored at the time of the call. A test that has "old" in the
        // registry and "new" in the core sees "CloseWindow:new" only if the save came before the
        // call.
        calls.push_back(call + ":" + ReadRegString(kUpsServerKey, "SrvLocation", "", false, reg_));
    }
    platform::Registry& reg_;
};

// A store whose writes are refused, as a full disk or a lost right would.
class RefusingRegistry final : public platform::Registry {
public:
    // Reading passes through to the inner registry, so a core starts on it as usual and meets the
    // trouble only when it saves.
    explicit RefusingRegistry(platform::Registry& inner) : inner_(inner) {}
    bool KeyExists(std::string_view key) const override { return inner_.KeyExists(key); }
    std::optional<platform::RegValue> Read(std::string_view key, std::string_view name) const override {
        return inner_.Read(key, name);
    }
    // Single writes and batches both throw, so the save fails whichever of them it uses.
    void Write(std::string_view, std::string_view, const platform::RegValue&) override { Refuse(); }
    bool CreateKey(std::string_view) override { return false; }
    bool DeleteValue(std::string_view, std::string_view) override { return false; }
    void WriteBatch(std::string_view, const std::vector<platform::RegChange>&) override { Refuse(); }
    bool DeleteKey(std::string_view) override { return false; }
    std::vector<std::string> ValueNames(std::string_view key) const override { return inner_.ValueNames(key); }
    std::vector<std::string> SubKeys(std::string_view key) const override { return inner_.SubKeys(key); }

private:
    // The text is thrown so that a test can find "disk full" again in the message handed to the
    // user.
    [[noreturn]] static void Refuse() { throw platform::RegistryError("registry file refused: disk full"); }
    platform::Registry& inner_;
};

class QuendaCoreTest : public testing::Test {
protected:
    // The body runs after the members are set up, so sys_ already points into the tree.
    QuendaCoreTest() {
        // Two serial ports with a device behind them and one without.
        for (const char* name : {"ttyS1", "ttyUSB0", "tty5"}) fs::create_directories(sys_ / name);
        // A port counts as present when its folder has a "device" entry. The link may point
        // anywhere that exists, and "/" always does; tty5 gets none and must not be offered.
        fs::create_directory_symlink("/", sys_ / "ttyS1" / "device");
        fs::create_directory_symlink("/", sys_ / "ttyUSB0" / "device");
    }
    void Set(std::string_view name, std::string_view text) { WriteRegString(kUpsServerKey, name, text, Reg()); }
    void SetInt(std::string_view name, int32_t value) { WriteRegInteger(kUpsServerKey, name, value, Reg()); }
    platform::Registry& Reg() { return tree_.Registry(); }
    // Every call builds a new core from what the registry holds now, so calling it again stands
    // for the next start of the program. A registry passed in replaces that of the tree for the
    // core only; server_ goes on reading the tree's.
    std::unique_ptr<QuendaCore> Start(platform::Registry* reg = nullptr) {
        auto core = std::make_unique<QuendaCore>(
            QuendaCore::Environment{reg ? *reg : Reg(), server_, (tree_.Root() / "sys").string()});
        EXPECT_EQ(core->FormCreate(), QuendaCore::StartResult::Ready);
        return core;
    }

    test::StagedTree tree_;
    // Both members below take their value from tree_, which therefore has to stay declared above
    // them.
    fs::path sys_ = tree_.Root() / "sys";
    RecordingServer server_{tree_.Registry()};
};

TEST_F(QuendaCoreTest, WithoutAModelOnlyTheModelCanBeChosen) {
    // A name missing from the database must behave like no name: no devices to offer and no way
    // past OK.
    Set("UpsModelName", "No Such UPS");
    auto core = Start();
    EXPECT_FALSE(core->ModelChosen());
    EXPECT_EQ(core->ModelLabel(), core->Text("NoUpsSelected"));
    EXPECT_TRUE(core->Devices().empty());
    EXPECT_FALSE(core->CheckOk().ok);
}

TEST_F(QuendaCoreTest, TheStoredModelOffersItsDevicesAndKeepsTheStoredOne) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "/dev/ttyUSB0");
    auto core = Start();
    ASSERT_TRUE(core->ModelChosen());
    // The serial ports come first and the device server last; tty5 is left out for want of a
    // device.
    EXPECT_EQ(core->Devices(), (StringList{"/dev/ttyS1", "/dev/ttyUSB0", "DIGI"}));
    EXPECT_EQ(core->Values().device, "/dev/ttyUSB0");
    EXPECT_EQ(core->Values().rechargeTime, 1) << "a recharge time never set shows as 1";
    EXPECT_TRUE(core->CheckOk().ok);

    // The stored device is dropped when the model does not offer it, and the field comes up empty
    // instead of showing a choice that cannot work.
    Set("UpsDevice", "USB");  // not offered by this model
    EXPECT_EQ(Start()->Values().device, "");
}

TEST_F(QuendaCoreTest, ChoosingAModelTakesItsDefaultsAndSelectsNoDevice) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "/dev/ttyS1");
    Set("UpsBatteryCapacity", "42");
    // Stored as off, so that finding it on after the change shows the model's defaults at work and
    // not the old setting.
    SetInt("DataReadVinPhaseR", 0);
    SetInt("EventCounter", 1);
    Set("Event0", "6|$LOG");
    auto core = Start();
    EXPECT_EQ(core->Values().battCap, 42);
    // 0 means success; other results are error numbers, such as kErrModelDatabase.
    ASSERT_EQ(core->ChooseModel("Vela 650"), 0);
    EXPECT_EQ(core->ModelLabel(), "Vela 650");
    EXPECT_EQ(core->Values().device, "");
    EXPECT_EQ(core->Values().battCap, 100);
    // The recharge time is counted in seconds: 6 hours are 21600.
    EXPECT_EQ(core->Values().rechargeTime, 6 * 3600);
    EXPECT_TRUE(core->Values().dataItems[0]) << "a new model turns the first ten items on";
    EXPECT_FALSE(core->Values().dataItems[1]) << "the model cannot log phase S";
    EXPECT_EQ(core->Devices(), (StringList{"/dev/ttyS1", "/dev/ttyUSB0", "USB", "DIGI"}));
    // The expected events are read from the defaults file itself, with the section the new model
    // names, so the test need not repeat that file's content.
    const std::optional<EventLists> defaults =
        LoadModelDefaultEvents(tree_.Path("bin/defevent.evn"), core->Capabilities().DefaultEventsSection);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(core->Events(), *defaults);
    const OkCheck check = core->CheckOk();
    EXPECT_FALSE(check.ok);
    // The old device was valid for the old model, yet it must be chosen anew, and OK points at
    // that field.
    EXPECT_EQ(check.field, "cmbDevice");
}

TEST_F(QuendaCoreTest, AModelWhoseLineFailsLeavesTheOldModel) {
    // A database with a line that lists but does not apply (38 fields).
    std::string db;
    // The two lines differ in the name and in the last field, which is empty in the second. That
    // is enough to appear in the list of models but not to be applied.
    for (const char* line : {"Brisa 1000|Brisa|Pirnet.so|1|0|1|9600,8,N,1|1|0||700|1000|1|6|0|1|60|3600|3|60|32700|"
                             "60|1|0|SINGLE|3|30|1|0|0|1|0|0|1|0|0|1|1|1",
                             "Broken|Brisa|Pirnet.so|1|0|1|9600,8,N,1|1|0||700|1000|1|6|0|1|60|3600|3|60|32700|60|"
                             "1|0|SINGLE|3|30|1|0|0|1|0|0|1|0|0|1|1|"}) {
        // Each line is scrambled by itself and the line ends stay plain, so the file can be split
        // into lines before it is read.
        db += ScrambleText(line) + "\r\n";
    }
    test::WriteFile(tree_.Path("bin/upsdb.ups"), db);
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "DIGI");
    auto core = Start();
    // A copy taken before the attempt, to compare with afterwards.
    const EventLists events = core->Events();
    EXPECT_EQ(core->ModelNames(), (StringList{"Brisa 1000", "Broken"}));
    EXPECT_EQ(core->ChooseModel("Broken"), kErrModelDatabase);
    // A failed choice must leave nothing half done: label, device and events all still belong to
    // the old model.
    EXPECT_EQ(core->ModelLabel(), "Brisa 1000");
    EXPECT_EQ(core->Values().device, "DIGI");
    EXPECT_EQ(core->Events(), events);
}

TEST_F(QuendaCoreTest, MissingDefaultsKeepTheEventsAndSaySo) {
    Set("UpsModelName", "Brisa 1000");
    SetInt("EventCounter", 1);
    Set("Event0", "10|$SHUTDOWN");
    // Removed before the start. The model itself can still be chosen; only its default events are
    // lacking.
    fs::remove(tree_.Path("bin/defevent.evn"));
    auto core = Start();
    bool missing = false;
    ASSERT_EQ(core->ChooseModel("Vela 650", &missing), 0);
    // Reported through the flag and not as an error, because the new model is in force and the
    // user only has to know that the events are still the old ones.
    EXPECT_TRUE(missing);
    EXPECT_EQ(core->Events(), (EventLists{{"10", "$SHUTDOWN"}}));
    EXPECT_FALSE(core->ResetEventsToDefaults());
    EXPECT_EQ(core->Events(), (EventLists{{"10", "$SHUTDOWN"}}));
}

TEST_F(QuendaCoreTest, ShutdownPageRulesCoupleTheDelays) {
    // Brisa 1000: UPS off optional (1 to 60 min), UPS on with the on delay
    // kept above the off delay (mode 3, 60 to 32700 s), smart autonomy.
    Set("UpsModelName", "Brisa 1000");
    // Registry times are seconds, the page shows minutes: 240 is 4 minutes for the smart mode and
    // 600 is 10 for the fixed one. Both are stored so that switching the mode shows a difference.
    SetInt("UpsSmartAutonomy", 1);
    SetInt("SrvDownTime", 240);
    SetInt("UpsFixedTime", 600);
    SetInt("UpsOffEnabled", 1);
    SetInt("UpsOnEnabled", 1);
    auto core = Start();
    EXPECT_EQ(core->Values().downTimeMinutes, 4);
    EXPECT_EQ(core->Values().upsOffDelayMinutes, 4) << "the off delay follows the down time";
    // 4 x 60 + 5 = 245.
    EXPECT_EQ(core->Values().upsOnDelay, 245) << "on delay at least off x 60 + 5";
    ShutdownControls s = core->Shutdown();
    EXPECT_EQ(s.downTimeMax, 60);
    EXPECT_TRUE(s.autTypeEnabled);
    EXPECT_TRUE(s.upsOffBoxEnabled);
    EXPECT_TRUE(s.upsOnDelayEnabled);

    // Asks for 2 minutes while the down time is 4, so the value stays at 4.
    core->SetUpsOffDelay(2);
    EXPECT_EQ(core->Values().upsOffDelayMinutes, 4) << "in the smart mode not below the down time";
    // The fixed mode brings its own time of 10 minutes and lifts that lower limit, so the same 2
    // minutes are taken below.
    core->SetAutType(false);
    EXPECT_EQ(core->Values().downTimeMinutes, 10);
    core->SetUpsOffDelay(2);
    EXPECT_EQ(core->Values().upsOffDelayMinutes, 2);
    // 60 seconds lie within the model's range but under the off delay, so the value is raised to 2
    // x 60 + 5 = 125.
    core->SetUpsOnDelay(60);
    EXPECT_EQ(core->Values().upsOnDelay, 125);
    core->SetAutType(true);
    EXPECT_EQ(core->Values().downTimeMinutes, 4) << "each mode shows its loaded time again";

    // The controls depend on each other in a chain: without UPS off there is no UPS on, and
    // without the system shutdown none of them can be used.
    core->SetUpsOff(false);
    s = core->Shutdown();
    EXPECT_FALSE(s.upsOffDelayEnabled);
    EXPECT_FALSE(s.upsOnBoxEnabled);
    EXPECT_FALSE(s.upsOnDelayEnabled);
    core->SetSysDown(false);
    s = core->Shutdown();
    EXPECT_FALSE(s.downTimeEnabled);
    EXPECT_FALSE(s.autTypeEnabled);
    EXPECT_FALSE(s.upsOffBoxEnabled);
}

TEST_F(QuendaCoreTest, DelaysOfAForcedModeFollowTheirOwnRule) {
    // Brisa 3000 RT: the UPS always goes off (mode 2), its on is optional
    // (mode 1). Brisa 6000 T: the off is optional (mode 1), the on forced
    // (mode 2).
    struct Case {
        const char* model;
        // The first pair is what the user ticks, the second what must then be enabled. A forced
        // off keeps its delay even without the system shutdown, while an optional one loses it.
        // The on delay needs the system shutdown in both models, and a forced on still goes grey
        // when the UPS is not switched off.
        bool sysDown, upsOff;
        bool offDelayEnabled, onDelayEnabled;
    } cases[] = {
        {"Brisa 3000 RT", true, true, true, true},   {"Brisa 3000 RT", false, true, true, false},
        {"Brisa 6000 T", true, true, true, true},    {"Brisa 6000 T", true, false, false, false},
        {"Brisa 6000 T", false, true, false, false},
    };
    // Ticks the UPS on box for the models where it is optional, so a grey on delay comes from the
    // rule under test and not from an empty box.
    SetInt("UpsOnEnabled", 1);
    for (const Case& c : cases) {
        Set("UpsModelName", c.model);
        // The core is started anew for each case, since it reads the model when it starts.
        auto core = Start();
        core->SetUpsOff(c.upsOff);
        core->SetSysDown(c.sysDown);
        const ShutdownControls s = core->Shutdown();
        EXPECT_EQ(s.upsOffDelayEnabled, c.offDelayEnabled) << c.model << " sysDown " << c.sysDown;
        EXPECT_EQ(s.upsOnDelayEnabled, c.onDelayEnabled) << c.model << " sysDown " << c.sysDown;
    }
}

TEST_F(QuendaCoreTest, OnDelaysOfProtocolTypeOneAreRoundedToTheStep) {
    Set("UpsModelName", "Vela 650");  // type 1, step 60, on mode 1
    auto core = Start();
    // The delay goes to the nearest multiple of 60, and a value halfway goes to the even multiple:
    // 90 is 1.5 steps and becomes 2, 150 is 2.5 steps and also becomes 2. 65520 is exactly 1092
    // steps and stays.
    struct Case {
        int typed, shown;
    } cases[] = {{89, 60}, {90, 120}, {150, 120}, {151, 180}, {65520, 65520}};
    for (const Case& c : cases) {
        core->SetUpsOnDelay(c.typed);
        EXPECT_EQ(core->Values().upsOnDelay, c.shown) << c.typed;
    }
}

TEST_F(QuendaCoreTest, OkChecksNameThePageAndField) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "DIGI");
    auto core = Start();
    // An empty field name marks the case that must pass. Cases for later checks first fill in a
    // good address, because under DIGI the empty one would be refused before them.
    struct Case {
        const char* name;
        void (*edit)(PageValues&);
        const char* field;
        QuendaPage page;
    } cases[] = {
        {"no device", [](PageValues& v) { v.device.clear(); }, "cmbDevice", QuendaPage::System},
        {"blank address", [](PageValues& v) { v.netCardAddress = "  "; }, "edtNetCardAddress", QuendaPage::System},
        {"bad address", [](PageValues& v) { v.netCardAddress = "10.0.0.300"; }, "edtNetCardAddress",
         QuendaPage::System},
        {"login missing",
         [](PageValues& v) {
             v.netCardAddress = "digi.local";
             v.smtpAuth = true;
             v.smtpPassword = "x";
         },
         "edtSmtpLogin", QuendaPage::Mail},
        {"password missing",
         [](PageValues& v) {
             v.netCardAddress = "10.0.0.9";
             v.smtpAuth = true;
             v.smtpLogin = "ops";
         },
         "edtSmtpPasswd", QuendaPage::Mail},
        {"bad server",
         [](PageValues& v) {
             v.netCardAddress = "10.0.0.9";
             v.mailServer = "smtp server";
         },
         "edtMailServer", QuendaPage::Mail},
        {"bad sender",
         [](PageValues& v) {
             v.netCardAddress = "10.0.0.9";
             v.mailSender = "ups";
         },
         "edtMailSender", QuendaPage::Mail},
        {"port 0",
         [](PageValues& v) {
             v.netCardAddress = "10.0.0.9";
             v.listenPort = 0;
         },
         "spnListenPort", QuendaPage::Advanced},
        {"sound",
         [](PageValues& v) {
             // Blanks around the address are no reason to refuse it.
             v.netCardAddress = " 10.0.0.9 ";
             v.mailSender = "ups@example.org";
             v.mailServer = "smtp.example.org";
         },
         "", QuendaPage::System},
    };
    // Kept so that every case starts from the loaded values and no edit carries over into the
    // next.
    const PageValues start = core->Values();
    for (const Case& c : cases) {
        core->Values() = start;
        c.edit(core->Values());
        const OkCheck check = core->CheckOk();
        EXPECT_EQ(check.ok, *c.field == '\0') << c.name;
        EXPECT_EQ(check.field, c.field) << c.name;
        EXPECT_EQ(check.page, c.page) << c.name;
    }
}

// OK refuses a bad device-server address only while "DIGI" is chosen; once
// another device is chosen the address is no longer checked, and must still
// not be saved.
TEST_F(QuendaCoreTest, AnAddressRefusedUnderDigiIsNeverSaved) {
    Set("UpsModelName", "Brisa 1000");
    // Three outcomes: a bad address leaves the old one in the registry, a good one is saved
    // without the blanks around it, and a blank one is saved as empty although DIGI would have
    // refused it.
    struct Case {
        const char* typed;
        const char* saved;
        bool refusedUnderDigi;
    } cases[] = {
        {"10.0.0.300", "10.0.0.9", true},      {"digi box", "10.0.0.9", true},  {"digi|box", "10.0.0.9", true},
        {" digi.local ", "digi.local", false}, {"10.0.0.7", "10.0.0.7", false}, {"   ", "", true},
    };
    for (const Case& c : cases) {
        Set("UpsDevice", "DIGI");
        Set("UpsNetCardAddress", "10.0.0.9");
        auto core = Start();
        core->Values().netCardAddress = c.typed;
        // Asked while DIGI is still chosen. The device is changed only afterwards, which is what
        // makes the address escape the check.
        const bool refused = !core->CheckOk().ok;
        core->Values().device = "/dev/ttyS1";
        ASSERT_TRUE(core->CheckOk().ok) << c.typed;
        EXPECT_EQ(core->SaveAndApply(false), "") << c.typed;
        // The default "?" tells a value that is missing from one stored empty, which the last case
        // expects.
        EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsNetCardAddress", "?", false, Reg()), c.saved) << c.typed;
        EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsDevice", "", false, Reg()), "/dev/ttyS1");
        EXPECT_EQ(refused, c.refusedUnderDigi) << c.typed;
    }
}

TEST_F(QuendaCoreTest, ALocationThatWouldSplitTheServersReplyIsRefused) {
    // The server sends the location as one field of its identification
    // reply: a "|" would add a field there, CR, LF or NUL end its line.
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "DIGI");
    Set("UpsNetCardAddress", "10.0.0.9");
    auto core = Start();
    struct Case {
        // A std::string and not a C string, because one case holds a NUL in the middle and gives
        // its length of 5 itself.
        std::string location;
        bool ok;
    } cases[] = {
        {"Lab|7 #x", false},
        {"Lab 7\r", false},
        {"Lab\n7", false},
        {std::string("Lab\0"
                     "7",
                     5),
         false},
        {"|", false},
        {"Lab 7 #x", true},
        {"", true},
        {"Rack 4, row 2 (A&B) 100%", true},
    };
    for (const Case& c : cases) {
        // Only the location changes from case to case, so one core can serve them all.
        core->Values().location = c.location;
        const OkCheck check = core->CheckOk();
        EXPECT_EQ(check.ok, c.ok) << c.location;
        if (!c.ok) {
            EXPECT_EQ(check.field, "edtLocation") << c.location;
            EXPECT_EQ(check.page, QuendaPage::System) << c.location;
        }
    }
}

TEST_F(QuendaCoreTest, TheServerIsStoppedOnlyAfterTheSaveAndRestartedAfterIt) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "DIGI");
    Set("UpsNetCardAddress", "10.0.0.9");
    Set("SrvLocation", "old");
    Set("UpsBatteryCapacity", "55");
    // The server counts as running in every case, which is why a restart always begins with a
    // stop.
    server_.running = true;
    // How the server was running decides how it is stopped, and the box decides how it starts
    // again. The service is installed or removed only when the box differs from what was found,
    // and that happens even without a restart, as the fourth case shows.
    struct Case {
        bool restart, serviceAtStart, serviceBox;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, false, {}},
        {true, false, false, {"CloseWindow:new", "RunVarrow:new"}},
        {true, false, true, {"CloseWindow:new", "InstallService:new", "StartService:new"}},
        {false, true, false, {"RemoveService:new"}},
        {true, true, true, {"StopService:new", "StartService:new"}},
    };
    for (const Case& c : cases) {
        // The round before has saved "new", so the old location has to be put back or the suffix
        // would prove nothing.
        Set("SrvLocation", "old");
        server_.calls.clear();
        // Set before Start, which reads it into the service box.
        server_.serviceInstalled = c.serviceAtStart;
        auto core = Start();
        EXPECT_EQ(core->Values().asService, c.serviceAtStart);
        core->Values().location = "new";
        core->Values().asService = c.serviceBox;
        // Edited on purpose: while the server runs, its battery capacity must not be overwritten,
        // so the stored 55 has to survive this 10.
        core->Values().battCap = 10;
        EXPECT_EQ(core->SaveAndApply(c.restart), "");
        EXPECT_EQ(server_.calls, c.calls) << c.restart << c.serviceAtStart << c.serviceBox;
        EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, Reg()), "55")
            << "the running server's learned value is left alone";
    }
}

TEST_F(QuendaCoreTest, AFailedSaveLeavesTheServerRunning) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "/dev/ttyS1");
    server_.running = true;
    RefusingRegistry refusing(Reg());
    auto core = Start(&refusing);
    // Ticked so that a core going on after the failed save would have a service to install as well
    // as a server to restart.
    core->Values().asService = true;
    const std::string error = core->SaveAndApply(true);
    EXPECT_NE(error.find("disk full"), std::string::npos) << error;
    // Stopping the server before the failure is known would leave the UPS unwatched with the old
    // settings, so no call at all may be made.
    EXPECT_TRUE(server_.calls.empty());
}

TEST_F(QuendaCoreTest, AServiceThatDoesNotStartIsReportedAfterTheSave) {
    Set("UpsModelName", "Brisa 1000");
    Set("UpsDevice", "/dev/ttyS1");
    server_.serviceInstalled = true;
    server_.serviceStarts = false;
    auto core = Start();
    core->Values().location = "saved";
    bool failed = false;
    // The returned text is about the save alone and stays empty. The failed start has its own
    // flag, so the caller can tell the user that the settings are stored all the same.
    EXPECT_EQ(core->SaveAndApply(true, &failed), "");
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "SrvLocation", "", false, Reg()), "saved");
}

// Run by a user, the program would read defaults and save into that user's
// overlay; it must see that it cannot do its work.
TEST(QuendaRightsTest, OnlyWhoMayWriteTheServerHiveMayConfigure) {
    ondalink::test::TempDir tmp("quendarights");
    const std::string dir = tmp.File("registry");
    platform::FileRegistry store(dir);
    // Writes one value so that the hive file exists when the other user tries it.
    WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", store);
    EXPECT_TRUE(HasAdministratorRights(store));
    // The other user must be able to pass through the temp folder; otherwise a refusal would come
    // from the folder and not from the rights on the hive.
    fs::permissions(tmp.path(), fs::perms(0755));
    if (!ondalink::test::CanSwitchToOtherUser() || !ondalink::test::OtherUserCanReach(dir)) {
        GTEST_SKIP() << "needs root and a temp folder another user can reach";
    }
    // The change of user happens in a child process, because the test process has to keep its own
    // rights for the tests that follow.
    const int code = ondalink::test::RunInChild([&] {
        if (!ondalink::test::BecomeOtherUser()) return ondalink::test::kChildSkip;
        // The registry is opened again inside the child, so that the file is accessed with the
        // other user's rights. The exit code is 1 for rights found and 0 for none.
        return HasAdministratorRights(platform::FileRegistry(dir)) ? 1 : 0;
    });
    if (code == ondalink::test::kChildSkip) GTEST_SKIP() << "cannot become the other user";
    EXPECT_EQ(code, 0) << "a user without rights on the 0600 hive";
}

// A damaged "UPS Server.reg" is no matter of rights: the program names the
// file and what is wrong with it, and leaves it as it is.
TEST(QuendaRightsTest, ADamagedServerHiveIsNamedAndLeftAlone) {
    struct Case {
        // The reason is the start of the expected text and not all of it, since more detail may
        // follow.
        const char* name;
        std::string content;  // empty: a folder in place of the file
        const char* reason;
    } cases[] = {
        {"not a registry file", "Ups Model = Vela 650\n", "line 1: missing header"},
        {"NUL bytes", std::string("Windows Registry Editor Version 5.00\r\n\0\0", 40), "holds NUL bytes"},
        {"too large", std::string(platform::FileRegistry::kMaxFileSize + 1, ';'), "too large"},
        {"a folder", "", "not a regular file"},
    };
    for (const Case& c : cases) {
        ondalink::test::StagedTree tree;
        const std::string hive = (tree.RegistryDir() / "UPS Server.reg").string();
        // The staged hive has to go first, or no folder could be made under its name.
        fs::remove(hive);
        if (c.content.empty()) {
            fs::create_directory(hive);
        } else {
            ondalink::test::WriteFile(hive, c.content);
        }
        const ServerHiveAccess access = CheckServerHive(tree.Registry());
        EXPECT_EQ(access.state, ServerHiveAccess::State::Damaged) << c.name;
        EXPECT_EQ(access.file, hive) << c.name;
        // rfind with position 0 matches only at the very start of the text.
        EXPECT_EQ(access.reason.rfind(c.reason, 0), 0u) << c.name << ": " << access.reason;
        // HiveRefusalText puts the path in front of the reason, so a reason with the path in it
        // would name the file twice.
        EXPECT_EQ(access.reason.find(hive), std::string::npos) << "named once: " << access.reason;
        EXPECT_FALSE(HasAdministratorRights(tree.Registry())) << c.name;

        const std::string text = HiveRefusalText(access, tree.Registry());
        EXPECT_EQ(text.rfind("The settings file \"" + hive + "\" is damaged and cannot be read (", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(").\rIt was left as it is"), std::string::npos) << text;
        // Starting the program with more rights would not mend the file, so the text must not send
        // the user that way.
        EXPECT_EQ(text.find("administrator"), std::string::npos) << text;
        if (c.content.empty()) {
            EXPECT_TRUE(fs::is_directory(hive)) << c.name << " left as it was";
        } else {
            // Compared byte for byte: neither the check nor the message may repair or rewrite the
            // file.
            EXPECT_EQ(ondalink::test::ReadFile(hive), c.content) << c.name << " left as it was";
        }
    }

    ondalink::test::StagedTree sound;
    WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", sound.Registry());
    EXPECT_EQ(CheckServerHive(sound.Registry()).state, ServerHiveAccess::State::Usable);
    EXPECT_EQ(HiveRefusalText({ServerHiveAccess::State::NoRights, {}, {}}, sound.Registry()),
              "The UPS Server configuration needs administrator rights.\rStart it from the Ondalink launcher.");
}

TEST(QuendaHelpTest, ContextsByPageAndTab) {
    // The tab counts only on the advanced page. Here it is Calibration and the answer is still the
    // page's own number, 1.
    EXPECT_EQ(HelpContext(QuendaPage::System, AdvancedTab::Calibration), 1);
    EXPECT_EQ(HelpContext(QuendaPage::Events, AdvancedTab::System), 5);
    EXPECT_EQ(HelpContext(QuendaPage::Advanced, AdvancedTab::System), 6);
    EXPECT_EQ(HelpContext(QuendaPage::Advanced, AdvancedTab::Calibration), 9);
    EXPECT_EQ(HelpContext(QuendaPage::Info, AdvancedTab::System), 0);
    // Every context has its page; context 0 is the contents.
    const std::string help = std::string(std::getenv("ONDALINK_STAGE_DIR")) + "/help/quenda.chm";
    // Looks into the stage folder named by ONDALINK_STAGE_DIR, which has to be set for this test.
    EXPECT_TRUE(IsHelpInstalled(help));
    for (int context = 1; context <= 9; ++context) {
        // The pages are found in a folder beside the help file with the same name but no
        // extension, one HTML file per context number.
        EXPECT_EQ(HelpContextPage(help, context),
                  std::string(std::getenv("ONDALINK_STAGE_DIR")) + "/help/quenda/" + std::to_string(context) + ".html")
            << context;
    }
}

TEST(QuendaInputTest, HostAndMailSyntax) {
    for (const char* good : {"10.0.0.7", "ups-1.example.org", "localhost", "SRV1"}) {
        EXPECT_TRUE(IsValidHostName(good)) << good;
    }
    // Each entry breaks one rule: empty, a number above 255, a blank, a hyphen at either end, an
    // empty part between dots, the two signs that separate fields and parameters, and a control
    // character.
    for (const char* bad : {"", "10.0.0.256", "a b", "-x", "x-", "a..b", "a|b", "a,b", "host\r"}) {
        EXPECT_FALSE(IsValidHostName(bad)) << bad;
    }
    EXPECT_TRUE(IsValidMailAddress("ops@example.org"));
    for (const char* bad : {"ops", "@example.org", "a@b@c", "a b@example.org", "ops@"}) {
        EXPECT_FALSE(IsValidMailAddress(bad)) << bad;
    }
}

// ---- Action editor ---------------------------------------------------------------

TEST(ActionEditorTest, EachKindShowsItsRows) {
    // keys and values run in parallel, one pair for each row of the grid. Kinds without parameters
    // show no grid, kind 10 shows a page of its own, and only the script kind can browse for a
    // file.
    struct Case {
        int kind;
        std::vector<std::string> keys, values;
        bool grid, msLog, browse;
    } cases[] = {
        {0, {"PcName"}, {""}, true, false, false},
        {1, {}, {}, false, false, false},
        {2, {}, {}, false, false, false},
        {3, {"PcAddress", "RemotePort"}, {"", "6005"}, true, false, false},
        {7, {"PcAddress", "RemotePort"}, {"", "6005"}, true, false, false},
        {8, {"ScriptName"}, {""}, true, false, true},
        {9, {"MailAddress"}, {""}, true, false, false},
        {10, {}, {}, false, true, false},
    };
    for (const Case& c : cases) {
        const ActionEditorPage page = EditorPageForKind(c.kind);
        EXPECT_EQ(page.keys, c.keys) << c.kind;
        EXPECT_EQ(page.values, c.values) << c.kind;
        EXPECT_EQ(page.gridShown, c.grid) << c.kind;
        EXPECT_EQ(page.msLogPage, c.msLog) << c.kind;
        EXPECT_EQ(page.browse, c.browse) << c.kind;
    }
}

TEST(ActionEditorTest, ActionTextsAreTakenApartAndBuiltWithTheirChecks) {
    const std::optional<EditedAction> msg = ParseActionText("$R_MSG,10.0.0.7,6006");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->kind, 4);
    EXPECT_EQ(msg->values, (std::vector<std::string>{"10.0.0.7", "6006"}));
    EXPECT_EQ(ParseActionText("$MSLOG,2")->msLogType, 2);
    // An entry type out of range is still recognised as this kind of action, but with no type
    // chosen, so the editor can open and ask for one.
    EXPECT_EQ(ParseActionText("$MSLOG,3")->msLogType, -1);
    // A kind the editor does not know gives no result at all, and nothing can be edited as
    // something else.
    EXPECT_FALSE(ParseActionText("$BEEP,1"));

    struct Case {
        int kind;
        std::vector<std::string> values;
        int msLogType;
        const char* text;
        // The row the user has to correct, counted from 0, or -1 when all is well. A refused
        // action always has an empty text, so nothing half built can be stored.
        int badRow;
    } cases[] = {
        {4, {"10.0.0.7", ""}, -1, "", 1},
        {3, {"", "6005"}, -1, "", 0},
        {3, {"srv.example.org", "6005"}, -1, "$R_SHUT,srv.example.org,6005", -1},
        {3, {"10.0.0.7", "65536"}, -1, "", 1},
        {3, {"10.0.0.7", "0"}, -1, "", 1},
        {0, {"*"}, -1, "$POPUP,*", -1},
        {0, {"a,b"}, -1, "", 0},
        {8, {"/opt/x.sh|rm"}, -1, "", 0},
        {8, {" /opt/ondalink/script/x.sh "}, -1, "$L_SHELL,/opt/ondalink/script/x.sh", -1},
        {9, {"ops@example.org"}, -1, "$EMAIL,ops@example.org", -1},
        {9, {"ops@example.org\nBcc: x@y"}, -1, "", 0},
        {1, {}, -1, "$LOG", -1},
        {2, {}, -1, "$SHUTDOWN", -1},
        {10, {}, 1, "$MSLOG,1", -1},
    };
    for (const Case& c : cases) {
        // The cases cover both ends of the port range (0 and 65536 are refused), blanks that are
        // trimmed off a script path, and the signs that would break the stored text: a comma, a
        // "|" and a line break.
        const BuiltAction built = BuildActionText(c.kind, c.values, c.msLogType);
        EXPECT_EQ(built.text, c.text) << c.kind;
        EXPECT_EQ(built.badRow, c.badRow) << c.kind;
    }
    // The entry type is not a row of the grid, so its error has a flag of its own.
    EXPECT_TRUE(BuildActionText(10, {}, -1).badMsLogType);
}

}  // namespace
}  // namespace ondalink::config
