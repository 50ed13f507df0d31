#pragma once

// What the RS configuration program decides, without a window: the settings
// record shown in the page controls and stored back, the address list's
// edits, the checks of OK in their order, what OK installs, stops and starts,
// which files a browse accepts, and the rows of the results and About grids.
// TFrmPelmira lays these out and carries them out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "platform/Registry.h"
#include "rs/core/RsSettings.h"

namespace ondalink::rs {

inline constexpr const char* kPelmiraSection = "PELMIRA";
inline constexpr const char* kPelmiraTitle = "RS System Setup";
inline constexpr const char* kPelmiraMutex = "QorRsConfig";
inline constexpr const char* kPelmiraWindowClass = "TFrmPelmira";
inline constexpr const char* kRsServiceName = "QorRsSrv";
inline constexpr const char* kRsServiceDisplayName = "RS System";
inline constexpr const char* kPelmiraWebAddress = "https://www.korvane.example/";
inline constexpr const char* kPelmiraRightsNotice =
    "Copyright (C) 2026 Korvane. All rights reserved. This program is protected by copyright law.";
inline constexpr const char* kPelmiraCreditsText =
    "Ondalink for Linux - RS System Setup\n\nEdits the remote-shutdown settings of this PC.";
inline constexpr int kErrAliveExecuteMissing = 100008;

// The page controls' values.
struct PelmiraControls {
    StringList addresses;
    int port = 1;
    bool aliveCheck = false;
    int frequencyMinutes = 1;
    int retries = 1;
    int alivePort = 1;
    int aliveDelay = 1;
    std::string execute;
    std::string scriptShutdown;
    std::string scriptCustom[3];
    bool logEnabled = false;
    int logSizeThousands = 1;
    bool msLogVisible = false;  // the NT family only
    bool msLogEnabled = false;

    bool operator==(const PelmiraControls&) const = default;
};

// The record in the controls (minutes and thousands of bytes).
PelmiraControls ShowRsSettings(const TRsSetupData& data, bool isNt);
// The controls into the record: minutes x 60, thousands x 1000; AliveTimeOut
// keeps the loaded value; MsLogEnabled is false where it is not shown.
void StoreControls(const PelmiraControls& controls, TRsSetupData& data);

// The server is installed: its service exists (NT family), or the 9x
// start-up value does.
bool IsRsServerInstalled(bool isNt, const std::function<bool()>& serviceExists,
                         const std::function<bool()>& runServicesValueExists);

// ---- Address list ----------------------------------------------------------------

enum class AddressEdit { Added, Replaced, Duplicate };

// The dialog's text, trimmed, as a new entry (edited empty) or in place of
// the edited one. Another entry exactly equal (case-sensitive) refuses it.
AddressEdit ApplyAddressEdit(StringList& list, std::optional<size_t> edited, std::string_view text);
// Exchanges the entry with the one above (delta -1) or below (+1); false
// when there is none. index follows the entry.
bool MoveAddress(StringList& list, size_t& index, int delta);
// Edit, Delete, Up, Down, the port and the pages 1 to 3 need an address.
inline bool AddressControlsEnabled(const StringList& list) {
    return !list.empty();
}

// ---- OK --------------------------------------------------------------------------

enum class OkField { AddressList, Execute, ScriptShutdown, ScriptCustom1, ScriptCustom2, ScriptCustom3 };

struct OkFailure {
    int page = 0;
    OkField field = OkField::AddressList;
    std::string messageKey;  // of section PELMIRA; empty for the ERRORS text
    int errorNumber = 0;     // of section ERRORS when messageKey is empty
    std::string argument;    // the file named in the text

    bool operator==(const OkFailure&) const = default;
};

// The checks of OK in their order; nothing when all pass. controls.execute
// is taken trimmed; a custom script of blanks only passes.
std::optional<OkFailure> CheckOk(const PelmiraControls& controls,
                                 const std::function<bool(const std::string&)>& fileExists);

enum class RestartAnswer { Yes, No, Cancel };

// The service steps of OK.
struct PelmiraServer {
    std::function<bool(const std::string& programPath)> install;
    std::function<bool()> stop;
    std::function<bool()> start;
};

inline constexpr std::string_view kRunServicesKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// The machine's steps. NT family: the service QorRsSrv ("RS System", no
// dependencies) for the program installPath + "bin/Carrowby", stopped and
// started with a bounded wait. 9x: the RunServices value QorRsSrv for
// installPath + "bin/Fennwick", the tray window closed, the program started.
PelmiraServer MakePelmiraServer(bool isNt, const std::string& installPath,
                                platform::Registry& reg = platform::MachineRegistry());
// IsRsServerInstalled on this machine: the service, or the RunServices value.
bool IsRsServerInstalledHere(bool isNt, platform::Registry& reg = platform::MachineRegistry());

struct OkPlan {
    bool install = false;  // first use: install the server
    bool stop = false;     // stop the running server once saved
    bool save = false;
    bool start = false;  // start it again after saving
    bool operator==(const OkPlan&) const = default;
};
OkPlan PlanOk(bool firstUse, RestartAnswer answer);

// ---- Browse -----------------------------------------------------------------------

// A program a script field may name: a shell or batch script (.sh, .bat,
// .cmd in any case) or an executable file without extension.
bool IsAcceptedProgram(const std::string& path, bool executable);

// ---- Grids --------------------------------------------------------------------------

struct AliveResultRow {
    std::string address;
    std::string attempts;
    bool ok = false;
    bool operator==(const AliveResultRow&) const = default;
};
// One row per address, from CheckServersAlive's results and attempts.
std::vector<AliveResultRow> AliveResultRows(const StringList& addresses, const StringList& results,
                                            const StringList& attempts);

struct AboutRow {
    std::string name;
    std::string version;
    bool operator==(const AboutRow&) const = default;
};
// "RS System" with the server program's version, "RS System Setup" with
// this program's; versionOf gives a file's version text.
std::vector<AboutRow> PelmiraAboutRows(const std::string& installPath, bool isNt, const std::string& selfPath,
                                       const std::function<std::string(const std::string&)>& versionOf);

// What the window enables, from the controls that decide it.
struct PelmiraEnabling {
    // Edit, Delete, Up, Down, the port and the pages 1 to 3: without an
    // address there is nothing to act on, to check or to serve.
    bool addressDependent = false;
    // The alive page's fields and buttons follow its check box.
    bool aliveFields = false;
    // The log size follows the log's check box.
    bool logSize = false;
    bool operator==(const PelmiraEnabling&) const = default;
};
PelmiraEnabling EnablingOf(size_t addressCount, bool aliveCheck, bool logEnabled);
// Whether page (0 to 4) can be shown with addressCount addresses.
bool PageReachable(int page, size_t addressCount);

// The help context of a page (1 to 4 for pages 0 to 3; 0 for the About page,
// whose Help button is disabled).
int HelpContextOfPage(int page);
// help/pelmira/<context>.html when it exists, else help/pelmira/index.html.
std::string HelpPageOf(const std::string& installPath, int context,
                       const std::function<bool(const std::string&)>& fileExists);

// The text of key in section PELMIRA, "$" filled in order, "^" a line break.
std::string GetPelmiraText(const std::string& languagePath, std::string_view key, const StringList& arguments = {});

// Every key of section PELMIRA the program reads.
inline constexpr const char* kPelmiraTextKeys[] = {
    "CancelButton",       "HelpButton",        "AdrList",          "AdrInsertButton",     "AdrEditButton",
    "AdrDeleteButton",    "AdrUpButton",       "AdrDownButton",    "AdrListenPort",       "AliveCheck",
    "AliveFrequency",     "AliveRetries",      "AlivePort",        "AliveDelay",          "AliveExecute",
    "ScriptBrowseButton", "AliveTestButton",   "ScriptShutdown",   "ScriptCustom",        "LogEnabled",
    "LogMaxSize",         "MsLogEnabled",      "AdrNewInputTitle", "AdrEditInputTitle",   "AdrNewEditInputText",
    "AliveWaitMessage",   "AliveResultsTitle", "AliveResultsHost", "AliveResultsRetries", "WelcomeMsg",
    "AdrDuplicateMsg",    "AdrEmptyListMsg",   "ScriptNotFound",   "RestartMsg",          "ErrorStartService",
    "AdminRightsMsg",
};

}  // namespace ondalink::rs
