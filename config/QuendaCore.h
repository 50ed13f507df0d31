#pragma once

// The configuration program's window without the window: what it loads at
// start, the model it applies, the rules that couple the controls of the
// shutdown page, what each page enables, the checks of OK and the order of
// save and server control. TFrmQuenda shows this state and hands every
// change of a control back to it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ModelDatabase.h"
#include "common/SetupData.h"
#include "config/QuendaUtils.h"
#include "platform/FileRegistry.h"
#include "platform/Registry.h"

namespace ondalink::config {

inline constexpr int kErrInput = 100008;  // a field of the window is missing or not valid

// The pages, in the order of their buttons.
enum class QuendaPage : int { System = 0, Shutdown, LogData, Mail, Events, Advanced, Info };
// The tabs of the advanced page.
enum class AdvancedTab : int { System = 0, Shutdown, RsSystem, Calibration };

// The help context of a page (and, on the advanced page, of its tab): system
// 1, shutdown 2, log and data 3, mail 4, events 5, advanced 6 to 9, else 0.
int HelpContext(QuendaPage page, AdvancedTab tab);

// The serial ports of the machine: devFolder + "/" + every entry of
// sysClassTty that has a device link, sorted. Empty when the folder cannot
// be read.
StringList ListSerialPorts(const std::string& sysClassTty = "/sys/class/tty", const std::string& devFolder = "/dev");

// Host names and addresses as a resolver takes them: letters, digits, "-"
// and "." in labels of 1 to 63 characters (or an IPv4 address).
bool IsValidHostName(std::string_view host);
// A mail address: one "@" with a non-empty local part without blanks or
// controls and a host name after it.
bool IsValidMailAddress(std::string_view address);
// A setting that the server sends in a diagnostic reply (the location): it
// may be empty but holds no "|", CR, LF or NUL, which would split the reply
// into other fields or end its line.
bool IsValidReplyText(std::string_view text);

// The device-server address that a save writes. OK refuses an address that
// is no host name only while "DIGI" is chosen; with another device the field
// is hidden, yet it is saved all the same. So a refused address is never
// saved: the stored one stays. Blank (no address) and sound addresses are
// saved trimmed.
std::string NetCardAddressToSave(std::string_view typed, const std::string& stored);

// The "UPS Server" key lives in a root-only hive: a user would read defaults
// and save into a per-user overlay that the server never reads. So the
// program works on the machine's store only, and only when it can read the
// key and may write its hive.
struct ServerHiveAccess {
    enum class State { Usable, NoRights, Damaged };
    State state = State::Usable;
    std::string file;    // Damaged: the hive file's full path
    std::string reason;  // Damaged: what is wrong with it, as the store tells it
};
// Usable when the key reads and the hive may be written. A hive this process
// may open but the store cannot read (not a registry file, too large, not a
// regular file) is Damaged: no right would help, and the program must not
// send an administrator looking for one. Nothing is written.
ServerHiveAccess CheckServerHive(const platform::FileRegistry& machine);
bool HasAdministratorRights(const platform::FileRegistry& machine);
// The text of the box that ends the program for a hive that is not Usable:
// "RegistryDamaged" with the file and the reason, or "AdminRightsNeeded",
// from the language file of the installation the registry names; built-in
// English texts when that file cannot be found.
std::string HiveRefusalText(const ServerHiveAccess& access, platform::Registry& registry);

// The server and its service as the configuration program sees them. The
// machine's implementation goes through the service manager and the window
// classes; tests record the calls.
class ServerControl {
public:
    virtual ~ServerControl() = default;
    // The service QorVarrow runs or a window of class TFrmStart9x exists.
    virtual bool IsUpsServerRunning() = 0;
    // Whether the service QorVarrow is installed (the run-as-service box).
    virtual bool ServiceExists() = 0;
    // Stops the service when asService, else closes TFrmStart9x; then waits
    // 2000 ms.
    virtual void StopUpsServer(bool asService) = 0;
    // Installs (bin/Haldane, "UPS Server", its dependencies) or removes the
    // service QorVarrow; true when done.
    virtual bool SetServerAutostart(bool on) = 0;
    // Starts the service (asService) and waits for it, true when it runs; or
    // starts bin/Varrow without arguments, not waiting.
    virtual bool RestartUpsServer(bool asService) = 0;
};

// What the shutdown page shows besides the values: which controls are
// visible and enabled, and the spins' ranges.
struct ShutdownControls {
    bool autTypeEnabled = false;
    bool downTimeEnabled = false;  // also lblAutonomia, the monitor box and the warning spin
    bool downTimeIsFixed = false;  // the label reads "FixedTime"
    int downTimeMin = 1, downTimeMax = 999;
    bool upsOffVisible = false, upsOffBoxEnabled = false, upsOffDelayEnabled = false;
    int upsOffDelayMin = 0, upsOffDelayMax = 0;
    bool upsOnVisible = false, upsOnBoxEnabled = false, upsOnDelayEnabled = false;
    int upsOnDelayMin = 0, upsOnDelayMax = 0, upsOnDelayStep = 1;
};

// The result of OK's checks: the page and field to show with 100008.
struct OkCheck {
    bool ok = true;
    QuendaPage page = QuendaPage::System;
    std::string field;  // control name: "cmbDevice", "edtNetCardAddress", "edtSmtpLogin", ...
};

class QuendaCore {
public:
    struct Environment {
        platform::Registry& registry;
        ServerControl& server;
        std::string sysClassTty = "/sys/class/tty";
        std::string devFolder = "/dev";
    };
    explicit QuendaCore(Environment env);

    // ---- Start -------------------------------------------------------------
    enum class StartResult { Ready, InvalidSetup, ModelDatabase };
    // InstallPath and the language file, the model database, the settings,
    // the configured model (none chosen is no error), the server's state at
    // start and the run-as-service box.
    StartResult FormCreate();

    const std::string& InstallPath() const { return setup_.InstallPath; }
    const std::string& LanguageFile() const { return setup_.LanguagePath; }
    // A QUENDA text (or of another section).
    std::string Text(std::string_view key, std::string_view section = "QUENDA") const;

    // ---- Model ---------------------------------------------------------------
    bool ModelChosen() const { return modelChosen_; }
    // The model name, or the "NoUpsSelected" text.
    std::string ModelLabel() const;
    StringList ModelNames() const { return ondalink::ModelNames(database_); }
    const ModelCapabilities& Capabilities() const { return caps_; }
    // A model chosen from the list: applied to a copy of the settings; on
    // 100007 nothing changes. Otherwise the model, its devices (none
    // selected), its shutdown page, its default events (kept as they were
    // when bin/defevent.evn cannot give them: *defaultsMissing) and reset
    // learned values. 0 or 100007.
    int ChooseModel(const std::string& name, bool* defaultsMissing = nullptr);
    // The devices offered for the model: serial ports, "USB", "DIGI".
    const StringList& Devices() const { return devices_; }
    bool DataSelectEnabled() const;

    // ---- Values and rules ------------------------------------------------------
    PageValues& Values() { return values_; }
    const PageValues& Values() const { return values_; }
    const TSetupData& Loaded() const { return setup_; }
    bool ServerWasRunning() const { return flags_.serverWasRunning; }
    bool ServiceBoxAtStart() const { return serviceBoxAtStart_; }

    bool NetCardVisible() const { return values_.device == "DIGI"; }
    ShutdownControls Shutdown() const;
    void SetSysDown(bool on) { values_.sysDown = on; }
    void SetUpsOff(bool on);
    void SetUpsOn(bool on);
    // cmbAutTypeChange: the down time of that mode as loaded.
    void SetAutType(bool smart);
    void SetDownTime(int minutes);
    void SetUpsOffDelay(int minutes);
    void SetUpsOnDelay(int seconds);
    // Leaving the size spins: at most 2147483.
    static int ClampSize(int thousands);
    // cmdResetAutonomyTest: the learned values back to their start values.
    void ResetLearnedValues();
    bool LearnedValuesEditable() const { return !flags_.serverWasRunning; }

    // ---- Events --------------------------------------------------------------------
    EventLists& Events() { return events_; }
    const EventLists& Events() const { return events_; }
    std::vector<std::string> EventNames() const;
    std::vector<ActionLine> ActionLines(int eventIndex) const;
    // The defaults of the model instead of every event; false (nothing
    // changed) when bin/defevent.evn cannot give them.
    bool ResetEventsToDefaults();

    // ---- OK ----------------------------------------------------------------------------
    OkCheck CheckOk() const;
    // Saves, then (only when the save succeeded) installs or removes the
    // service when the box changed and, with restart, stops the server and
    // starts it again. Empty on success; else the reason the save failed
    // (nothing else was done). *serviceFailed tells that the restarted
    // service did not start.
    std::string SaveAndApply(bool restart, bool* serviceFailed = nullptr);

    // ---- Information page ---------------------------------------------------------
    // (module name, version text) rows: "NT Service" (only when
    // bin/Haldane has a version), "UPS Server", "UPS Server Configuration".
    std::vector<std::pair<std::string, std::string>> ModuleRows(const std::string& ownProgram) const;

private:
    // Applies the line of name (new: a chosen model)
    // to setup and caps; 0 or 100007.
    int SelectModel(const std::string& name, bool newModel);
    void FillDevices(bool newModel);
    void ShowShutdownSettings(bool newModel);

    Environment env_;
    TSetupData setup_;
    ModelCapabilities caps_;
    TUpsDatabase database_;
    PageValues values_;
    EventLists events_;
    StringList devices_;
    SaveFlags flags_;
    bool modelChosen_ = false;
    bool serviceBoxAtStart_ = false;
};

}  // namespace ondalink::config
