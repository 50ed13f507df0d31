/*
 * Runs the Registrar on a machine made of fakes: services in memory, a registry in memory, a fake
 * clock and a callback that records which windows it was asked to close. Files placed in a
 * temporary folder decide which servers count as installed, and each test compares the whole
 * printed text as well as the state left behind. On NT the servers become services; on 9x they
 * become values under the RunServices key. The fakes live as long as the test, so a second Run
 * sees what the first one did.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/RegUtils.h"
#include "common/Registrar.h"
#include "platform/BuiltinServiceManager.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;

// Starts the output of each run here except the one with the exact credits switch.
constexpr const char* kBanner = "Marrish - 1.4.2.5\nRegisters and unregisters the Ondalink servers\n\n";
constexpr const char* kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// A service manager that keeps its services in memory and can be told to
// refuse creations.
class FakeServices : public platform::ServiceManager {
public:
    // Services are stored under their folded names, so every lookup ignores how the caller spells
    // the name.
    int State(std::string_view name) override {
        auto it = services_.find(platform::FoldServiceName(name));
        return it == services_.end() ? platform::kServiceUnknown : it->second.state;
    }
    // Answers false both for a scripted refusal and for a name already taken. The two lead to
    // different messages, so the Registrar cannot tell them apart from this result alone.
    bool Create(const platform::ServiceConfig& config) override {
        if (refuseCreate || State(config.name) != platform::kServiceUnknown) return false;
        services_[platform::FoldServiceName(config.name)] = {config, platform::kServiceStopped};
        return true;
    }
    bool Delete(std::string_view name) override { return services_.erase(platform::FoldServiceName(name)) > 0; }
    bool Start(std::string_view) override { return false; }
    // The name is recorded before any check, so refused requests show up in stopped too. A running
    // service stops at once, with no pending state in between.
    bool Stop(std::string_view name) override {
        stopped.push_back(std::string(name));
        auto it = services_.find(platform::FoldServiceName(name));
        if (it == services_.end() || it->second.state != platform::kServiceRunning) return false;
        it->second.state = platform::kServiceStopped;
        return true;
    }

    // Call it for a service that was created before: operator[] would otherwise add an entry with
    // an empty config, and Count would include it.
    void SetRunning(std::string_view name) {
        services_[platform::FoldServiceName(name)].state = platform::kServiceRunning;
    }
    // The pointer leads into the map and is valid until that service is deleted.
    const platform::ServiceConfig* Config(std::string_view name) const {
        auto it = services_.find(platform::FoldServiceName(name));
        return it == services_.end() ? nullptr : &it->second.config;
    }
    size_t Count() const { return services_.size(); }

    bool refuseCreate = false;
    std::vector<std::string> stopped;

private:
    struct Entry {
        platform::ServiceConfig config;
        int state = platform::kServiceStopped;
    };
    std::map<std::string, Entry> services_;
};

class RegistrarRun : public ::testing::Test {
protected:
    // The tests vary whether the program file is there; its content plays no part.
    void Install(const char* relative) { test::WriteFile(tmp_.path() / relative, "program"); }
    std::string Base() const { return tmp_.path().string() + "/"; }

    // Expects exit code 0 from each run, including those that print an ERROR line, and returns the
    // printed text.
    std::string Run(const std::vector<std::string>& args, bool isWinNT = true) {
        std::ostringstream out;
        Registrar::Machine machine{services_, *registry_, clock_,
                                   [this](const std::string& c) { closedWindows_.push_back(c); }, isWinNT};
        // The clock adds up over the whole test, so the pause of one run is the difference.
        const int64_t sleptBefore = clock_.SleptMs();
        EXPECT_EQ(Registrar(tmp_.path().string(), machine, out).Run(args), 0);
        lastPauseMs_ = clock_.SleptMs() - sleptBefore;
        return out.str();
    }

    test::TempDir tmp_{"marrish"};
    FakeServices services_;
    std::unique_ptr<platform::Registry> registry_ = platform::MakeMemoryRegistry();
    platform::FakeClock clock_;
    std::vector<std::string> closedWindows_;
    int64_t lastPauseMs_ = 0;
};

// The slash switches ignore case and order but must match as a whole: "/Sx", "S" and "/U " with
// its blank set nothing. The credits switch must be in lower case, so "-CR" sets nothing either.
TEST(RegistrarSwitchesTest, SwitchesCompareWholeAndCreditsExactly) {
    struct Case {
        std::vector<std::string> args;
        RegistrarSwitches expected;
    } cases[] = {
        {{}, {}},
        {{"/s", "/R"}, {true, true, false, false}},
        {{"/r", "/S", "/u"}, {true, true, true, false}},
        {{"-cr"}, {false, false, false, true}},
        {{"-CR", "/Sx", "S", "/U "}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseRegistrarSwitches(c.args), c.expected) << ::testing::PrintToString(c.args);
    }
}

// The credits switch wins over the others: /S is ignored although its program is there. In the
// wrong case it counts as no switch at all and the banner appears.
TEST_F(RegistrarRun, CreditsOnlyWithExactSwitch) {
    Install("bin/Haldane");
    EXPECT_EQ(Run({"-cr", "/S"}), "Marrish - the register program of Ondalink\n\n");
    EXPECT_EQ(services_.Count(), 0u);
    EXPECT_EQ(Run({"-CR"}), kBanner);
}

TEST_F(RegistrarRun, NothingToDoPrintsTheBannerOnly) {
    Install("bin/Haldane");
    Install("bin/Carrowby");
    EXPECT_EQ(Run({}), kBanner);
    // /U without /S or /R names no server, so nothing is removed.
    EXPECT_EQ(Run({"/U"}), kBanner);
    EXPECT_EQ(services_.Count(), 0u);
    EXPECT_TRUE(closedWindows_.empty());
}

TEST_F(RegistrarRun, RegistersBothServicesUpsServerFirst) {
    Install("bin/Haldane");
    Install("bin/Carrowby");
    // The switches are given the other way round to show that the order of work is fixed.
    EXPECT_EQ(Run({"/r", "/S"}), std::string(kBanner) +
                                     "\nWait while installing \"UPS Server\" service... Done.\n"
                                     "\nWait while installing \"RS System\" service... Done.\n");
    // One pause for the whole run, not one for each server.
    EXPECT_EQ(lastPauseMs_, 2000);
    // Found through another spelling, while the stored config keeps the name as it was given.
    const platform::ServiceConfig* ups = services_.Config("qorvarrow");
    ASSERT_NE(ups, nullptr);
    EXPECT_EQ(ups->name, "QorVarrow");
    EXPECT_EQ(ups->displayName, "UPS Server");
    EXPECT_EQ(ups->programPath, Base() + "bin/Haldane");
    // The order of the shared constant table, not the one the wrapper once listed.
    EXPECT_EQ(ups->dependencies, (std::vector<std::string>{"lanmanserver", "lanmanworkstation", "Eventlog"}));
    const platform::ServiceConfig* rs = services_.Config("QorRsSrv");
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->displayName, "RS System");
    EXPECT_EQ(rs->programPath, Base() + "bin/Carrowby");
    EXPECT_TRUE(rs->dependencies.empty());
}

// The second run finds the service through its state and reports it as already installed, not as a
// failed creation. Nothing was done, so there is no pause.
TEST_F(RegistrarRun, RegisteringTwiceReportsTheExistingService) {
    Install("bin/Haldane");
    Run({"/S"});
    EXPECT_EQ(Run({"/S"}), std::string(kBanner) +
                               "\nWait while installing \"UPS Server\" service..."
                               "\nERROR: \"UPS Server\" service is already installed\n");
    EXPECT_EQ(lastPauseMs_, 0);
}

// The service does not exist yet, so the refusal must lead to the general error and not to
// "already installed".
TEST_F(RegistrarRun, ARefusedCreationIsReported) {
    Install("bin/Carrowby");
    services_.refuseCreate = true;
    EXPECT_EQ(Run({"/R"}), std::string(kBanner) +
                               "\nWait while installing \"RS System\" service..."
                               "\nERROR while installing \"RS System\" service...\n");
}

// Neither installing nor removing touches a server whose program is absent: with /U there is no
// message and no window is closed.
TEST_F(RegistrarRun, AServerWhoseProgramIsMissingIsSkipped) {
    Install("bin/Carrowby");
    EXPECT_EQ(Run({"/S", "/R"}), std::string(kBanner) + "\nWait while installing \"RS System\" service... Done.\n");
    EXPECT_EQ(services_.Count(), 1u);
    EXPECT_EQ(Run({"/S", "/U"}), kBanner);
    EXPECT_TRUE(closedWindows_.empty());
}

TEST_F(RegistrarRun, UnregisterStopsAndRemovesAnExistingService) {
    Install("bin/Haldane");
    Run({"/S"});
    // The fake refuses to stop a service that is not running, and Create leaves it stopped.
    services_.SetRunning("QorVarrow");
    EXPECT_EQ(Run({"/U", "/s"}), std::string(kBanner) +
                                     "\nWait while stopping \"UPS Server\" service... Done.\n"
                                     "\nWait while removing \"UPS Server\" service... Done.\n");
    // The stop is requested exactly once, and no window is closed because the service itself
    // exists.
    EXPECT_EQ(services_.stopped, std::vector<std::string>{"QorVarrow"});
    EXPECT_EQ(services_.Count(), 0u);
    EXPECT_TRUE(closedWindows_.empty());
}

// With no service to remove, the Registrar turns to the tray program: it closes its window and
// deletes its RunServices value. The messages are the same as for a service, though the service
// manager is never asked to stop anything.
TEST_F(RegistrarRun, UnregisterWithoutServiceClosesTheWindowAndDeletesTheRunValue) {
    Install("bin/Fennwick");  // the tray program alone also counts as installed
    // The value holds another path than the installed program, so it must be found by name and not
    // by content.
    WriteRegString(kRunServices, "QorRsSrv", "/old/bin/Fennwick", *registry_);
    WriteRegString(kRunServices, "Other", "kept", *registry_);
    EXPECT_EQ(Run({"/R", "/U"}), std::string(kBanner) +
                                     "\nWait while stopping \"RS System\" service... Done.\n"
                                     "\nWait while removing \"RS System\" service... Done.\n");
    EXPECT_EQ(closedWindows_, std::vector<std::string>{"TFrmFennwick"});
    EXPECT_TRUE(services_.stopped.empty());
    EXPECT_FALSE(RegValueExists(kRunServices, "QorRsSrv", *registry_));
    EXPECT_TRUE(RegValueExists(kRunServices, "Other", *registry_));
    EXPECT_EQ(lastPauseMs_, 2000);
}

// With isWinNT false other program files are used: bin/Varrow for the UPS server and bin/Fennwick
// for the RS system. No service is created, and registering again simply writes the same values.
TEST_F(RegistrarRun, On9xTheServersGoIntoRunServices) {
    Install("bin/Varrow");
    Install("bin/Fennwick");
    Install("bin/Haldane");  // not used on 9x
    const std::string installed = std::string(kBanner) +
                                  "\nWait while installing \"UPS Server\" service... Done.\n"
                                  "\nWait while installing \"RS System\" service... Done.\n";
    EXPECT_EQ(Run({"/S", "/R"}, false), installed);
    EXPECT_EQ(Run({"/S", "/R"}, false), installed);  // written again, no error
    EXPECT_EQ(services_.Count(), 0u);
    EXPECT_EQ(ReadRegString(kRunServices, "QorVarrow", "", false, *registry_), Base() + "bin/Varrow");
    EXPECT_EQ(ReadRegString(kRunServices, "QorRsSrv", "", false, *registry_), Base() + "bin/Fennwick");

    // Removes one server and must leave the value of the other. Each server has its own window
    // name: TFrmStart9x here, TFrmFennwick for the RS system.
    Run({"/S", "/U"}, false);
    EXPECT_EQ(closedWindows_, std::vector<std::string>{"TFrmStart9x"});
    EXPECT_FALSE(RegValueExists(kRunServices, "QorVarrow", *registry_));
    EXPECT_TRUE(RegValueExists(kRunServices, "QorRsSrv", *registry_));
}

}  // namespace
}  // namespace ondalink
