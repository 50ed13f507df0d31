/*
 * Runs the monitor from the first connect prompt to the closing of the session. RunMonitor repeats
 * AskAndConnect until a UPS is found or the user cancels, then stays in MainMenu, whose entries
 * open submenus that run through RunSubmenu. Each menu is a table of entries with a family set,
 * filtered by the family code in the session's values, and the screens share one MonitorContext.
 * AskAndConnect resets the connection state, including the password proof that
 * EnsureMonitorPassword sets and the protected menus depend on.
 */
#include "diag/console/Monitor.h"

#include <fmt/format.h>

#include <functional>
#include <vector>

#include "common/protocol/DiagCodes.h"
#include "diag/console/ActionScreens.h"
#include "diag/console/DataScreens.h"
#include "diag/console/MonitorPassword.h"
#include "diag/console/SchedulerScreens.h"

namespace ondalink::console {

using namespace protocol;  // NOLINT: the codes are the protocol's vocabulary

namespace {

constexpr std::string_view kSubmenuPrompt = "Selection [<blank> to return to Main Menu]: ";

// One entry of a menu, offered to the families of the set.
struct MenuEntry {
    // Bit set tested by MonitorContext::Is: for family 5 the bit is 32, which kModular (0x78) has
    // and kSingle (0x87) has not.
    Families families;
    std::string_view text;
    std::function<void(MonitorContext&)> run;
};

// Shows the entries the family gets until the user leaves, or (below the
// main menu) the connection or the UPS is gone. stop ends the menu after an
// entry when it returns true.
void RunSubmenu(MonitorContext& context, std::string_view title, const std::vector<MenuEntry>& entries,
                const std::function<bool()>& stop = nullptr) {
    // Checked again after each entry, so a connection lost inside a screen leads back to the main
    // menu instead of another round of the submenu.
    while (context.Online()) {
        std::vector<const MenuEntry*> offered;
        const int choice = context.screen.ShowMenu(
            [&] {
                StringList shown{std::string(title)};
                // Cleared along with the new list, so that positions in offered match the shown
                // lines however often the callback runs.
                offered.clear();
                for (const MenuEntry& entry : entries) {
                    if (context.Is(entry.families)) {
                        shown.emplace_back(entry.text);
                        offered.push_back(&entry);
                    }
                }
                return shown;
            },
            kSubmenuPrompt, "");
        if (choice == kMenuExit) {
            return;
        }
        // The choice counts shown entries, not table rows: in UpsDataReadMenu family 4 skips the
        // single-UPS events row, so choice 7 is ShowModularEventList, which is row 8 of the table,
        // both counted from 0.
        offered[static_cast<std::size_t>(choice)]->run(context);
        if (stop && stop()) {
            return;
        }
    }
}

void ModuleScreen(MonitorContext& context, DiagMessage code, std::string_view title) {
    RunModuleScreen(context, code, title);
}

void UpsDataReadMenu(MonitorContext& context) {
    // Two rows share the text Events List Read, but their family sets don't overlap, so a UPS gets
    // at most one of them. Family 0 gets only the five kAllFamilies rows.
    static const std::vector<MenuEntry> entries = {
        {kAllFamilies, "Info Read", ShowInfoData},
        {kAllFamilies, "Main Data Read", ShowMainData},
        {kAllFamilies, "Input Data Read", ShowInputData},
        {kAllFamilies, "Output Data Read", ShowOutputData},
        {kAllFamilies, "Battery Data Read", ShowBatteryData},
        {kNotReduced, "Hardware Data Read", ShowHardwareData},
        {kNotReduced, "History Read", ShowHistoryData},
        {kSingleNotReduced, "Events List Read", ShowEventList},
        {kModular, "Events List Read", ShowModularEventList},
        {kModular, "Alarms List Read", ShowAlarmList},
    };
    RunSubmenu(context, "UPS DATA READ MENU", entries);
}

void ModulesDataReadMenu(MonitorContext& context) {
    using namespace std::placeholders;
    // The rows carry kAllFamilies because MainMenu offers this menu to kModular alone. The bound
    // titles are literals, so the static table can keep them for the whole run.
    static const std::vector<MenuEntry> entries = {
        {kAllFamilies, "Info Read", std::bind(ModuleScreen, _1, MsgModuleInfo, "MODULE INFO DATA READ")},
        {kAllFamilies, "Main Data Read", std::bind(ModuleScreen, _1, MsgModuleMainData, "MODULE MAIN DATA READ")},
        {kAllFamilies, "Input Data Read", std::bind(ModuleScreen, _1, MsgModuleInputData, "MODULE INPUT DATA READ")},
        {kAllFamilies, "Output Data Read", std::bind(ModuleScreen, _1, MsgModuleOutputData, "MODULE OUTPUT DATA READ")},
        {kAllFamilies, "Hardware Data Read",
         std::bind(ModuleScreen, _1, MsgModuleHardwareData, "MODULE HARDWARE DATA READ")},
        {kAllFamilies, "History Read", std::bind(ModuleScreen, _1, MsgModuleHistoryData, "MODULE HISTORY DATA READ")},
    };
    RunSubmenu(context, "MODULES DATA READ MENU", entries);
}

void ActionsAndTestsMenu(MonitorContext& context) {
    bool shutDown = false;
    // Not static like the other submenu tables: the shutdown entry captures the local shutDown by
    // reference, which would dangle on the second call.
    const std::vector<MenuEntry> entries = {
        {kAllFamilies, "Scheduler", SchedulerMenu},
        {kAllFamilies, "Battery Test", RunBatteryTest},
        {kCalibrationFamilies, "Autonomy Calibration Test", RunAutonomyTest},
        {kAllFamilies, "Execute Server Shutdown", [&](MonitorContext& c) { shutDown = ShutdownAndDisconnect(c); }},
    };
    RunSubmenu(context, "ACTIONS AND TESTS MENU", entries, [&] { return shutDown; });
}

void UpsSetupMenu(MonitorContext& context) {
    // Family 0 is left with the buzzer alone; families 1 and 2 get the history reset where the
    // modular ones get the relay contacts.
    static const std::vector<MenuEntry> entries = {
        {kAllFamilies, "Buzzer Set", SetBuzzer},
        {kNotReduced, "Input Data Set", SetInputData},
        {kNotReduced, "Output Data Set", SetOutputData},
        {kNotReduced, "Battery Data Set", SetBatteryData},
        {kNotReduced, "UPS Clock Set", SetUpsClock},
        {Family({1, 2}), "UPS History Reset", ResetBatteryHistory},
        {kModular, "Relay Port Contacts Set", SetRelayContacts},
        {kNotReduced, "Events List Reset", ResetEventList},
    };
    RunSubmenu(context, "UPS SETUP MENU", entries);
}

void ProtectedMenu(MonitorContext& context, void (*menu)(MonitorContext&)) {
    if (EnsureMonitorPassword(context)) {
        menu(context);
    }
}

}  // namespace

bool EnsureMonitorPassword(MonitorContext& context) {
    const std::string challenge = context.session.Values().info.passwordChallenge;
    if (challenge.empty() || context.passwordProved) {
        return true;
    }
    std::string password = context.screen.ReadPassword("Password [<blank> to cancel]: ");
    if (password.empty()) {
        return false;
    }
    const std::string proof = PasswordProof(challenge, password);
    // The old verdict goes first; otherwise a 1 left from an earlier proof could pass for the
    // answer to this one.
    context.session.UpdateValues([](TUpsData& values) { values.info.passwordVerdict.clear(); });
    if (!context.session.SendRequest(MsgPasswordProof, {proof})) {
        return false;
    }
    if (context.session.Values().info.passwordVerdict != "1") {
        context.screen.WriteError("Wrong password !");
        return false;
    }
    context.passwordProved = true;
    return true;
}

bool AskAndConnect(MonitorContext& context) {
    Screen& screen = context.screen;
    // State of the previous connection is dropped before the first prompt, so a cancel can't leave
    // an old address, UPS or password proof in force.
    context.hostAddress.clear();
    context.hostPort.clear();
    context.session.SetUpsPresent(false);
    context.passwordProved = false;
    std::string address = screen.ReadAnswer("Host IP address [default: localhost / Q=cancel]: ", true);
    if (address == "Q" || address == "q") {
        return false;
    }
    context.hostAddress = address.empty() ? "127.0.0.1" : address;
    for (;;) {
        const std::string answer =
            screen.ReadAnswer(fmt::format("Host IP port [default: {} / Q=cancel]: ", kDefaultServerPort), false);
        if (answer == "Q" || answer == "q") {
            return false;
        }
        if (answer.empty()) {
            context.hostPort = fmt::format("{}", kDefaultServerPort);
            break;
        }
        if (auto port = ParseIntInRange(answer, 1, 65535)) {
            context.hostPort = fmt::format("{}", *port);
            break;
        }
        screen.WriteError(fmt::format("Number invalid or out of range ({} - {}) !", 1, 65535));
    }
    // hostPort holds the default or a number checked to lie in 1 to 65535, so the 16-bit cast
    // loses nothing.
    const auto port = static_cast<uint16_t>(TryParseInt32(context.hostPort).value_or(0));
    if (context.session.Open(context.hostAddress, port)) {
        if (context.session.SendRequest(MsgIdentification)) {
            const std::string model = context.session.Values().info.modelName;
            // A server can answer without a UPS behind it; an empty or not-available model name
            // counts as none, and the connection is not closed for it.
            context.session.SetUpsPresent(!model.empty() && model != kFieldNotAvailable && model != "Not available");
        }
        if (!context.session.IsUpsPresent()) {
            screen.WriteError(fmt::format("Connected with {} but no UPS found !", context.hostAddress));
            context.WaitForEnter();
        }
    } else {
        screen.WriteError(fmt::format("Host {} on port {} not found !", context.hostAddress, context.hostPort));
        context.WaitForEnter();
    }
    // Also true after a failed attempt, so callers must look at the session to learn whether a UPS
    // is there.
    return true;
}

void ToggleServerConnection(MonitorContext& context) {
    if (context.session.IsConnected()) {
        context.session.Close();
    } else {
        AskAndConnect(context);
    }
}

void MainMenu(MonitorContext& context) {
    // kAllFamilies without bit 7 is 0x7F, which keeps the two protected menus from family codes
    // above 6.
    const std::vector<MenuEntry> entries = {
        {kAllFamilies, "UPS Data Read", UpsDataReadMenu},
        {kModular, "MODULES Data Read", ModulesDataReadMenu},
        {static_cast<Families>(kAllFamilies & ~FamilyBit(7)), "Actions and Tests",
         [](MonitorContext& c) { ProtectedMenu(c, ActionsAndTestsMenu); }},
        {static_cast<Families>(kAllFamilies & ~FamilyBit(7)), "UPS Setup",
         [](MonitorContext& c) { ProtectedMenu(c, UpsSetupMenu); }},
    };
    // Own loop instead of RunSubmenu, because this menu must stay open when offline to offer the
    // connect line.
    for (;;) {
        std::vector<const MenuEntry*> offered;
        const int choice = context.screen.ShowMenu(
            [&] {
                StringList shown{"MAIN MENU"};
                shown.push_back(context.session.IsConnected() ? fmt::format("Disconnect from UPS Server ({}:{})",
                                                                            context.hostAddress, context.hostPort)
                                                              : std::string("Connect to UPS Server"));
                offered.clear();
                // Without a connected UPS only the connect or disconnect line is shown and offered
                // stays empty, so 0 is the sole entry to choose.
                if (context.Online()) {
                    for (const MenuEntry& entry : entries) {
                        if (context.Is(entry.families)) {
                            shown.emplace_back(entry.text);
                            offered.push_back(&entry);
                        }
                    }
                }
                return shown;
            },
            "Selection [Q for exit]: ", "Q");
        if (choice == kMenuExit) {
            return;
        }
        if (choice == 0) {
            ToggleServerConnection(context);
        } else {
            // Entry 0 is connect or disconnect and has no place in offered, hence the shift:
            // choice 1 is offered[0].
            offered[static_cast<std::size_t>(choice - 1)]->run(context);
        }
    }
}

void RunMonitor(Screen& screen, platform::Clock& clock) {
    screen.Write(
        fmt::format("{} - {} [{}]\n", "Ondalink", "Textual Teskal Monitor", fmt::format("Version {}", "1.1.0.5")));
    screen.Write("Reads and sets up the UPS of an Ondalink UPS server over its diagnostic port.\n");
    // Lives outside the try block so that the closing steps reach it after InputClosed too.
    ServerSession session(screen, clock);
    MonitorContext context{screen, session, {}, {}, false};
    try {
        for (;;) {
            const bool connected = AskAndConnect(context);
            if (connected && session.IsConnected() && session.IsUpsPresent()) {
                screen.Write(" Wait..... \n");
                if (context.Is(kModular)) {
                    // Emptied first, so earlier texts don't remain if a request fails; neither
                    // request's result stops the menu from opening.
                    session.UpdateValues([](TUpsData& values) {
                        values.alarmTexts = {};
                        values.eventTexts = {};
                    });
                    session.SendRequest(MsgAlarmTextTable);
                    session.SendRequest(MsgEventTextTable);
                }
                MainMenu(context);
                // Leaving the main menu ends the run; only a failed connection or a missing UPS
                // goes round again.
                break;
            }
            screen.WriteBlankLines(3);
            if (!connected) {
                break;
            }
        }
    } catch (const InputClosed&) {
        // The end of the input counts as the user's Q.
    }
    session.Close();
    session.UpdateValues([](TUpsData& values) {
        values.alarmTexts = {};
        values.eventTexts = {};
    });
    screen.WriteBlankLines(2);
}

}  // namespace ondalink::console
