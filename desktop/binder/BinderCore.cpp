/*
 * Works out what a press of a binder button should lead to and returns it as a LaunchDecision;
 * nothing is started here. DecideButton chooses the rule by the button's action, and the rules
 * question a LaunchProbe about files, services, windows and tools. The first check that fails ends
 * the decision with a message key and its arguments; otherwise argv holds the command to run. The
 * remaining functions prepare the window's texts, the language list and change, and the module
 * version rows.
 */
#include "desktop/binder/BinderCore.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "common/NtUtils.h"
#include "common/WinUtils.h"

namespace ondalink::binder {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return Upper(a) == Upper(b);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The length test comes first, since the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// Trailing slashes are dropped before the last one is searched, so a folder such as "help/main/"
// gives "main" instead of an empty name; "bin/Carrowby" gives "Carrowby".
std::string FileNameOf(std::string_view file) {
    while (!file.empty() && file.back() == '/') file.remove_suffix(1);
    const size_t slash = file.rfind('/');
    return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

LaunchDecision Message(std::string key, StringList args, bool isError, std::string target) {
    LaunchDecision d;
    // The outcome follows from the key, so it must be set before key is moved from below. A key
    // not listed here counts as ToolMissing; a new message with another outcome needs its own
    // branch.
    d.outcome = key == "ModuleNotInstalled" ? LaunchOutcome::NotInstalled
                : key == "IsNTService"      ? LaunchOutcome::IsNtService
                : key == "ProcessRunning"   ? LaunchOutcome::ProcessRunning
                : key == "ModuleNotStarted" ? LaunchOutcome::StartFailed
                                            : LaunchOutcome::ToolMissing;
    d.target = std::move(target);
    d.messageKey = std::move(key);
    d.messageArgs = std::move(args);
    d.isError = isError;
    return d;
}

LaunchDecision NotInstalled(const std::string& file, const std::string& path) {
    return Message("ModuleNotInstalled", {FileNameOf(file)}, true, path);
}

LaunchDecision ToolMissing(const std::string& what, const char* tool, const char* package, const std::string& path) {
    return Message("ToolNotInstalled", {what, tool, package}, true, path);
}

// The text in shown goes into messages, while target is what the opener receives. Without the
// opener on PATH the result is a message naming the tool and its package.
LaunchDecision ThroughOpener(const std::string& shown, const std::string& target, const LaunchProbe& probe) {
    if (!probe.ToolOnPath(kOpenerTool)) return ToolMissing(shown, kOpenerTool, kOpenerPackage, target);
    LaunchDecision d;
    d.kind = LaunchKind::Opener;
    d.target = target;
    d.messageArgs = {shown};
    // A name starting with '-' must not be read as an option of the opener.
    d.argv = {kOpenerTool, target.front() == '-' ? "./" + target : target};
    return d;
}

}  // namespace

bool SystemLaunchProbe::FileExists(const std::string& path) const {
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    return fs::exists(path, error);
}

bool SystemLaunchProbe::IsExecutable(const std::string& path) const {
    std::error_code error;
    // Folders usually carry the execute bit too, so the regular file test keeps them out before
    // access is asked.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool SystemLaunchProbe::ServiceExists(std::string_view serviceName) const {
    return ondalink::ServiceExists(serviceName);
}

bool SystemLaunchProbe::WindowClassExists(const std::string& className) const {
    return FindWindowByClass(className) != 0;
}

bool SystemLaunchProbe::ToolOnPath(const std::string& tool) const {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    StringList dirs;
    SplitStringByChar(path, ':', dirs, true);
    for (const std::string& dir : dirs) {
        // An empty PATH entry is skipped; joined with the tool it would otherwise look in the root
        // folder.
        if (dir.empty()) continue;
        if (IsExecutable(dir + "/" + tool)) return true;
    }
    return false;
}

// A file that exists but lacks execute permission is handed to the opener, which is how documents
// and programs can share this function.
LaunchDecision DecideStartModule(const std::string& installPath, const std::string& file, const LaunchProbe& probe) {
    const std::string path = installPath + file;
    if (!probe.FileExists(path)) return NotInstalled(file, path);
    if (!probe.IsExecutable(path)) return ThroughOpener(FileNameOf(file), path, probe);
    LaunchDecision d;
    d.kind = LaunchKind::Program;
    d.target = path;
    d.argv = {path};
    // Filled even for a decision that can start, because StartFailed reuses these arguments if the
    // launch then fails.
    d.messageArgs = {FileNameOf(file)};
    return d;
}

// Unlike DecideStartModule, this does not test execute permission or fall back to the opener: the
// file's path becomes the argument of the elevation tool. A missing file is reported ahead of a
// missing tool.
LaunchDecision DecideStartModuleElevated(const std::string& installPath, const std::string& file,
                                         const LaunchProbe& probe) {
    const std::string path = installPath + file;
    if (!probe.FileExists(path)) return NotInstalled(file, path);
    if (!probe.ToolOnPath(kElevationTool)) {
        return ToolMissing(FileNameOf(file), kElevationTool, kElevationPackage, path);
    }
    LaunchDecision d;
    d.kind = LaunchKind::Elevated;
    d.target = path;
    d.argv = {kElevationTool, path};
    d.messageArgs = {FileNameOf(file)};
    return d;
}

LaunchDecision DecideConfigProgram(const std::string& installPath, const std::string& file, bool vista,
                                   const LaunchProbe& probe) {
    return vista ? DecideStartModuleElevated(installPath, file, probe) : DecideStartModule(installPath, file, probe);
}

// The order of the checks decides which message appears: a missing file first, then an installed
// service (asked about only when isNt is set), then an existing window of the server's class. The
// service test looks at existence, so a stopped service also prevents a start from here.
LaunchDecision DecideStartServerModule(const std::string& installPath, const std::string& file,
                                       const std::string& windowClass, const std::string& serviceName, bool isNt,
                                       bool vista, const LaunchProbe& probe) {
    const std::string path = installPath + file;
    if (!probe.FileExists(path)) return NotInstalled(file, path);
    if (isNt && probe.ServiceExists(serviceName)) return Message("IsNTService", {}, false, path);
    if (probe.WindowClassExists(windowClass)) return Message("ProcessRunning", {}, false, path);
    return DecideConfigProgram(installPath, file, vista, probe);
}

// The folder must end in "/" because "index.html" is appended directly. With "help/main/" the
// opener gets "help/main/index.html" below installPath, and messages name just "main".
LaunchDecision DecideShowModuleHelp(const std::string& installPath, const std::string& helpFolder,
                                    const LaunchProbe& probe) {
    const std::string index = installPath + helpFolder + "index.html";
    if (!probe.FileExists(index)) return NotInstalled(helpFolder, index);
    return ThroughOpener(FileNameOf(helpFolder), index, probe);
}

LaunchDecision DecideOpenAddress(const std::string& address, const LaunchProbe& probe) {
    // The opener receives at most the first 255 characters, while a message shows the address in
    // full.
    return ThroughOpener(address, address.substr(0, 255), probe);
}

LaunchDecision StartFailed(const LaunchDecision& started) {
    return Message("ModuleNotStarted", started.messageArgs, true, started.target);
}

std::string RsServerProgram(bool isNt) {
    return isNt ? "bin/Carrowby" : "bin/Fennwick";
}

// Languages and About launch nothing and give nullopt, so the caller has to deal with those two
// itself.
std::optional<LaunchDecision> DecideButton(const BinderButton& button, const std::string& installPath,
                                           const std::string& languageFile, bool isNt, bool vista,
                                           const LaunchProbe& probe) {
    switch (button.action) {
        case BinderAction::ConfigProgram:
            return DecideConfigProgram(installPath, button.file, vista, probe);
        case BinderAction::Server: {
            // For this one service the program depends on isNt and replaces the button's own file;
            // the window class and service name still come from the button.
            const std::string file =
                std::string_view(button.serviceName) == "QorRsSrv" ? RsServerProgram(isNt) : std::string(button.file);
            return DecideStartServerModule(installPath, file, button.windowClass, button.serviceName, isNt, vista,
                                           probe);
        }
        case BinderAction::Program:
        case BinderAction::Document:
            return DecideStartModule(installPath, button.file, probe);
        case BinderAction::Help:
            return DecideShowModuleHelp(installPath, button.file, probe);
        case BinderAction::HomePage:
            return DecideOpenAddress(kHomePage, probe);
        case BinderAction::ProductPage:
            return DecideOpenAddress(ProductPageAddress(languageFile), probe);
        case BinderAction::Languages:
        case BinderAction::About:
            break;
    }
    return std::nullopt;
}

StringList ButtonTextArgs(const BinderButton& button) {
    if (button.action == BinderAction::HomePage) return {kCompanyName};
    if (button.action == BinderAction::ProductPage) return {kProductName};
    return {};
}

// The whole string is compared, in any letter case, so a bare file name is expected:
// "Italiano.lng" selects the Italian page, but the same name with a folder before it would select
// the English one.
std::string ProductPageAddress(const std::string& languageFile) {
    return Upper(languageFile) == "ITALIANO.LNG" ? kProductPageItalian : kProductPageEnglish;
}

std::string BinderCaption(const std::string& productVersion) {
    return std::string(kProductName) + " " + productVersion + " - " + kCompanyName;
}

std::string GetBinderText(const std::string& languagePath, std::string_view key, const StringList& arguments) {
    return ExpandTextArgs(ReadLangText(languagePath, kBinderSection, key), arguments);
}

LanguageList ListLanguages(const StringList& entries, const std::string& languageFile) {
    LanguageList list;
    for (const std::string& entry : entries) {
        // More than four characters are required so that a file named just ".lng" does not add an
        // empty name.
        if (entry.size() > 4 && EndsWithIgnoringCase(entry, ".lng"))
            list.names.push_back(entry.substr(0, entry.size() - 4));
    }
    // Sorting ignores letter case; names that differ in case alone keep the order in which they
    // were given.
    std::stable_sort(list.names.begin(), list.names.end(),
                     [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    const size_t dot = languageFile.rfind('.');
    list.current = dot == std::string::npos ? languageFile : languageFile.substr(0, dot);
    for (size_t i = 0; i < list.names.size(); ++i) {
        // The first match in any letter case is taken. When the current language has no file among
        // the entries, currentIndex keeps its initial value.
        if (SameText(list.names[i], list.current)) {
            list.currentIndex = static_cast<int>(i);
            break;
        }
    }
    return list;
}

// Picking the current language again, even in another letter case, counts as no change.
bool LanguageOkEnabled(const std::string& selected, const std::string& current) {
    return !selected.empty() && !SameText(selected, current);
}

// Starts from constructed names and replaces them with those found in entries, since file names
// may be case-sensitive. For "Italiano" an entry "Italiano.LNG" becomes newFile, and
// "ITALIANO.MSG" becomes companion. With no such message file, companion stays unset while
// wantedCompanion still tells which name was looked for.
LanguageChange PrepareLanguageChange(const StringList& entries, const std::string& name) {
    LanguageChange change;
    change.newFile = name + ".lng";
    change.wantedCompanion = name + ".msg";
    for (const std::string& entry : entries) {
        // The name itself must match exactly and just the extension may differ in case, whereas
        // the companion below is matched without regard to case throughout.
        if (entry.size() == name.size() + 4 && entry.compare(0, name.size(), name) == 0 &&
            SameText(entry.substr(name.size()), ".lng")) {
            change.newFile = entry;
        }
        if (SameText(entry, change.wantedCompanion)) change.companion = entry;
    }
    return change;
}

// Keeps what follows "Version ", eight characters with the space: "Server Version 3.2" gives
// "3.2". A text without that word is returned whole, and an empty one stays empty.
std::string VersionCell(const std::string& versionText) {
    const size_t at = versionText.find("Version ");
    return at == std::string::npos ? versionText : versionText.substr(at + 8);
}

// The fixed modules come first, then the custom libraries in the order given. A file whose version
// text is empty gets no row, so the table can be shorter than the list of files.
std::vector<ModuleVersionRow> ModuleVersionRows(const std::string& installPath, const StringList& customEntries,
                                                const std::function<std::string(const std::string&)>& versionOf) {
    std::vector<std::string> files(std::begin(kAboutModules), std::end(kAboutModules));
    for (const std::string& entry : customEntries) {
        // The ".so" test is case-sensitive and needs a name before the extension. The "custom/"
        // prefix serves the version lookup; FileNameOf removes it again for the row.
        if (entry.size() > 3 && entry.compare(entry.size() - 3, 3, ".so") == 0) files.push_back("custom/" + entry);
    }
    std::vector<ModuleVersionRow> rows;
    for (const std::string& file : files) {
        const std::string version = VersionCell(versionOf(installPath + file));
        if (!version.empty()) rows.push_back({FileNameOf(file), version});
    }
    return rows;
}

}  // namespace ondalink::binder
