/*
 * Turns the settings record into control values and back, and holds the decisions behind the
 * window: address edits, the check before OK, the plan for OK, page access and help pages. The
 * rules work only on what they are handed. File and service lookups come in as functions, so a
 * rule can run without touching the machine. StoreControls checks nothing itself, so CheckOk has
 * to pass on the same controls first. The functions near the end bind these rules to the real
 * service, registry and language file.
 */
#include "rs/pelmira/PelmiraCore.h"

#include <algorithm>
#include <cctype>

#include "common/NtUtils.h"
#include "common/RegUtils.h"
#include "common/WinUtils.h"

namespace ondalink::rs {
namespace {

// Empty text counts as blank too. The cast is needed because isspace is undefined for negative
// char values, which non-ASCII bytes can be.
bool IsBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Units change here and StoreControls reverses them: a frequency of 600 seconds shows as 10
// minutes, a log size of 500000 as 500. Change both functions together.
PelmiraControls ShowRsSettings(const TRsSetupData& data, bool isNt) {
    PelmiraControls c;
    c.addresses = data.AddressList;
    c.port = data.ListenPort;
    c.aliveCheck = data.AliveCheck.AliveEnabled;
    c.frequencyMinutes = data.AliveCheck.AliveFrequency / 60;
    c.retries = data.AliveCheck.AliveRetries;
    c.alivePort = data.AliveCheck.AlivePort;
    c.aliveDelay = data.AliveCheck.AliveDelay;
    c.execute = data.AliveCheck.AliveExecute;
    c.scriptShutdown = data.ScriptShutdown;
    c.scriptCustom[0] = data.ScriptCustom_1;
    c.scriptCustom[1] = data.ScriptCustom_2;
    c.scriptCustom[2] = data.ScriptCustom_3;
    c.logEnabled = data.LogEnabled;
    c.logSizeThousands = data.LogMaxSize / 1000;
    c.msLogVisible = isNt;
    c.msLogEnabled = isNt && data.MsLogEnabled;
    return c;
}

// The casts cut silently, so the controls must keep ports within 0-65535 and retries within 0-255;
// 256 retries would be stored as 0.
void StoreControls(const PelmiraControls& c, TRsSetupData& data) {
    data.AddressList = c.addresses;
    data.ListenPort = static_cast<uint16_t>(c.port);
    data.AliveCheck.AliveEnabled = c.aliveCheck;
    data.AliveCheck.AliveFrequency = c.frequencyMinutes * 60;
    data.AliveCheck.AliveRetries = static_cast<uint8_t>(c.retries);
    data.AliveCheck.AlivePort = static_cast<uint16_t>(c.alivePort);
    data.AliveCheck.AliveDelay = static_cast<uint16_t>(c.aliveDelay);
    // CheckOk tests the same trimmed text, so the path checked is the path stored. The script
    // paths are neither trimmed there nor here.
    data.AliveCheck.AliveExecute = Trim(c.execute);
    data.ScriptShutdown = c.scriptShutdown;
    data.ScriptCustom_1 = c.scriptCustom[0];
    data.ScriptCustom_2 = c.scriptCustom[1];
    data.ScriptCustom_3 = c.scriptCustom[2];
    data.LogEnabled = c.logEnabled;
    data.LogMaxSize = c.logSizeThousands * 1000;
    // With the box hidden, which is the case when isNt is false, this stores false even if the
    // loaded record had it on.
    data.MsLogEnabled = c.msLogVisible && c.msLogEnabled;
}

bool IsRsServerInstalled(bool isNt, const std::function<bool()>& serviceExists,
                         const std::function<bool()>& runServicesValueExists) {
    return isNt ? serviceExists() : runServicesValueExists();
}

// Compares the trimmed text exactly, and a duplicate leaves the list untouched. With no edited
// row, or one past the end, the address is appended.
AddressEdit ApplyAddressEdit(StringList& list, std::optional<size_t> edited, std::string_view text) {
    const std::string address = Trim(text);
    for (size_t i = 0; i < list.size(); ++i) {
        // The edited row is not compared with itself, so confirming an unchanged address gives
        // Replaced, not Duplicate.
        if (edited && i == *edited) continue;
        if (list[i] == address) return AddressEdit::Duplicate;
    }
    if (edited && *edited < list.size()) {
        list[*edited] = address;
        return AddressEdit::Replaced;
    }
    list.push_back(address);
    return AddressEdit::Added;
}

// Only the sign of delta counts; a move is always one place. index follows the moved entry, so the
// caller can keep it selected: index 2 with delta -1 becomes 1. At either end nothing changes and
// the result is false.
bool MoveAddress(StringList& list, size_t& index, int delta) {
    if (index >= list.size()) return false;
    if (delta < 0 && index == 0) return false;
    if (delta > 0 && index + 1 >= list.size()) return false;
    const size_t other = delta < 0 ? index - 1 : index + 1;
    std::swap(list[index], list[other]);
    index = other;
    return true;
}

// Reports only the first failure, in page order, with the page and field to go to. A failure
// carries either a text key or an error number, the other being empty or 0.
std::optional<OkFailure> CheckOk(const PelmiraControls& c, const std::function<bool(const std::string&)>& fileExists) {
    if (c.addresses.empty()) return OkFailure{0, OkField::AddressList, "AdrEmptyListMsg", 0, ""};
    const std::string execute = Trim(c.execute);
    // The program matters only while the alive check is on. Testing for empty first keeps an empty
    // path away from fileExists.
    if (c.aliveCheck && (execute.empty() || !fileExists(execute))) {
        return OkFailure{1, OkField::Execute, "", kErrAliveExecuteMissing, execute};
    }
    if (c.scriptShutdown.empty() || !fileExists(c.scriptShutdown)) {
        return OkFailure{2, OkField::ScriptShutdown, "ScriptNotFound", 0, c.scriptShutdown};
    }
    const OkField fields[] = {OkField::ScriptCustom1, OkField::ScriptCustom2, OkField::ScriptCustom3};
    for (int i = 0; i < 3; ++i) {
        const std::string& script = c.scriptCustom[i];
        // Custom scripts are optional, unlike the shutdown script, so blank ones are skipped.
        if (IsBlankText(script)) continue;
        if (!fileExists(script)) return OkFailure{2, fields[i], "ScriptNotFound", 0, script};
    }
    return std::nullopt;
}

// Yes and No differ only in the second and fourth steps: on first use, No gives {true, false,
// true, false}. Cancel returns an empty plan.
OkPlan PlanOk(bool firstUse, RestartAnswer answer) {
    if (answer == RestartAnswer::Cancel) return {};
    const bool restart = answer == RestartAnswer::Yes;
    return {firstUse, restart, true, restart};
}

// A batch script passes without the executable flag. Other files need it and a name without a dot;
// only the last path part counts, so "/opt/v1.2/run" can pass but "run.bin" cannot.
bool IsAcceptedProgram(const std::string& path, bool executable) {
    if (IsBatchScript(path)) return true;
    const std::string name = FileNameOf(path);
    return executable && name.find('.') == std::string::npos;
}

// The addresses decide the number of rows. Where the other lists are shorter, a row gets empty
// attempts and counts as not ok.
std::vector<AliveResultRow> AliveResultRows(const StringList& addresses, const StringList& results,
                                            const StringList& attempts) {
    std::vector<AliveResultRow> rows;
    for (size_t i = 0; i < addresses.size(); ++i) {
        AliveResultRow row;
        row.address = addresses[i];
        row.attempts = i < attempts.size() ? attempts[i] : "";
        row.ok = i < results.size() && results[i] == "ok";
        rows.push_back(row);
    }
    return rows;
}

std::vector<AboutRow> PelmiraAboutRows(const std::string& installPath, bool isNt, const std::string& selfPath,
                                       const std::function<std::string(const std::string&)>& versionOf) {
    return {{"RS System", versionOf(installPath + (isNt ? "bin/Carrowby" : "bin/Fennwick"))},
            {kPelmiraTitle, versionOf(selfPath)}};
}

PelmiraEnabling EnablingOf(size_t addressCount, bool aliveCheck, bool logEnabled) {
    return {.addressDependent = addressCount > 0, .aliveFields = aliveCheck, .logSize = logEnabled};
}

// With no addresses, only the first and last pages (0 and 4) can be opened. The two false
// arguments have no effect on the flag read here.
bool PageReachable(int page, size_t addressCount) {
    return page == 0 || page == 4 || EnablingOf(addressCount, false, false).addressDependent;
}

// Pages 0-3 map to contexts 1-4. Page 4 gives 0, which HelpPageOf answers with the index.
int HelpContextOfPage(int page) {
    return page >= 0 && page <= 3 ? page + 1 : 0;
}

// installPath must end with a slash. The index is returned without checking that it exists.
std::string HelpPageOf(const std::string& installPath, int context,
                       const std::function<bool(const std::string&)>& fileExists) {
    const std::string folder = installPath + "help/pelmira/";
    const std::string page = folder + std::to_string(context) + ".html";
    return context > 0 && fileExists(page) ? page : folder + "index.html";
}

// Without NT, the server is a program started through a registry value instead of a service. That
// install step keeps a reference to reg, so reg must outlive the returned object; tray is copied
// because it is local.
PelmiraServer MakePelmiraServer(bool isNt, const std::string& installPath, platform::Registry& reg) {
    PelmiraServer server;
    if (isNt) {
        server.install = [](const std::string& program) {
            return InstallService(program, kRsServiceName, kRsServiceDisplayName);
        };
        server.stop = [] { return StopServiceAndWait(kRsServiceName); };
        server.start = [] { return StartServiceAndWait(kRsServiceName); };
        return server;
    }
    const std::string tray = installPath + "bin/Fennwick";
    // The program argument is ignored here, as tray is what gets registered. Exceptions become
    // false, so the caller sees a plain result as with the service.
    server.install = [&reg, tray](const std::string&) {
        try {
            WriteRegString(kRunServicesKey, kRsServiceName, tray, reg);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    server.stop = [] {
        CloseWindowByClass("TFrmFennwick");
        return true;
    };
    server.start = [tray] { return RunProcess(tray, "", false, false); };
    return server;
}

// Looks for the same service name or registry value that the install step of MakePelmiraServer
// creates. main takes a false result as first use and loads defaults.
bool IsRsServerInstalledHere(bool isNt, platform::Registry& reg) {
    return IsRsServerInstalled(
        isNt, [] { return ServiceExists(kRsServiceName); },
        [&reg] { return RegValueExists(kRunServicesKey, kRsServiceName, reg); });
}

std::string GetPelmiraText(const std::string& languagePath, std::string_view key, const StringList& arguments) {
    return ExpandTextArgs(ReadLangText(languagePath, kPelmiraSection, key), arguments);
}

}  // namespace ondalink::rs
