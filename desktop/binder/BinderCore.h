#pragma once

// What the launcher decides, without a window: what each button starts and
// how (as a program, through the desktop's opener, elevated through pkexec),
// when a server is refused, which languages can be chosen and the rows of the
// about box. TFrmBinder shows and carries these out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::binder {

inline constexpr const char* kBinderSection = "BINDER";
inline constexpr const char* kBinderSemaphore = "QorUpsBinder";
inline constexpr const char* kBinderWindowClass = "TFrmBinder";
inline constexpr const char* kBinderApplicationTitle = "UPS Binder";
inline constexpr const char* kCompanyName = "Korvane";
inline constexpr const char* kProductName = "Ondalink";
inline constexpr const char* kCopyright = "Copyright (C) 2026 Korvane. All rights reserved.";
inline constexpr const char* kHomePage = "https://www.korvane.example/";
inline constexpr const char* kProductPageEnglish = "https://www.korvane.example/en/ondalink/";
inline constexpr const char* kProductPageItalian = "https://www.korvane.example/it/ondalink/";
inline constexpr const char* kBinderCreditsText =
    "Ondalink for Linux - Launcher\n\nStarts the suite's programs, opens its documents and chooses its language.";

// The tools the launcher hands work to, and the packages that bring them.
inline constexpr const char* kElevationTool = "pkexec";
inline constexpr const char* kElevationPackage = "pkexec";
inline constexpr const char* kOpenerTool = "xdg-open";
inline constexpr const char* kOpenerPackage = "xdg-utils";

// What a decision looks at on the machine; tests pass their own.
class LaunchProbe {
public:
    virtual ~LaunchProbe() = default;
    virtual bool FileExists(const std::string& path) const = 0;
    // A regular file the user may run.
    virtual bool IsExecutable(const std::string& path) const = 0;
    virtual bool ServiceExists(std::string_view serviceName) const = 0;
    // A window of the class is registered (FindWindowByClass).
    virtual bool WindowClassExists(const std::string& className) const = 0;
    // The program is found on PATH.
    virtual bool ToolOnPath(const std::string& tool) const = 0;
};

// The machine's: files, the service manager, window classes, PATH.
class SystemLaunchProbe final : public LaunchProbe {
public:
    bool FileExists(const std::string& path) const override;
    bool IsExecutable(const std::string& path) const override;
    bool ServiceExists(std::string_view serviceName) const override;
    bool WindowClassExists(const std::string& className) const override;
    bool ToolOnPath(const std::string& tool) const override;
};

enum class LaunchOutcome {
    Start,           // run argv
    NotInstalled,    // "ModuleNotInstalled", the file's name
    IsNtService,     // "IsNTService"
    ProcessRunning,  // "ProcessRunning"
    ToolMissing,     // "ToolNotInstalled": file's name, tool, package
    StartFailed,     // "ModuleNotStarted": the name
};

enum class LaunchKind {
    Program,   // the file itself, no arguments
    Opener,    // a document or address, through xdg-open
    Elevated,  // the program through pkexec
};

struct LaunchDecision {
    LaunchOutcome outcome = LaunchOutcome::Start;
    LaunchKind kind = LaunchKind::Program;
    std::string target;  // full file name or web address
    // With Start: what runs.
    std::vector<std::string> argv;
    // Otherwise: the text of section BINDER to show, its arguments, and
    // whether it is an error (icon 16) or a notice (icon 64). With Start the
    // arguments hold the name a failed start is told by.
    std::string messageKey;
    StringList messageArgs;
    bool isError = false;

    bool operator==(const LaunchDecision&) const = default;
};

// StartModule: an executable file runs as it is; anything else goes to the
// desktop's opener. A missing file is "ModuleNotInstalled".
LaunchDecision DecideStartModule(const std::string& installPath, const std::string& file, const LaunchProbe& probe);
// StartModuleElevated: the program through pkexec.
LaunchDecision DecideStartModuleElevated(const std::string& installPath, const std::string& file,
                                         const LaunchProbe& probe);
// A configuration program: elevated from Vista on, otherwise as StartModule.
LaunchDecision DecideConfigProgram(const std::string& installPath, const std::string& file, bool vista,
                                   const LaunchProbe& probe);
// StartServerModule: refused while its service is installed (NT family) or
// its window exists; otherwise started as a configuration program is.
LaunchDecision DecideStartServerModule(const std::string& installPath, const std::string& file,
                                       const std::string& windowClass, const std::string& serviceName, bool isNt,
                                       bool vista, const LaunchProbe& probe);
// ShowModuleHelp: a help folder (help/<program>/) opens at its index.html.
LaunchDecision DecideShowModuleHelp(const std::string& installPath, const std::string& helpFolder,
                                    const LaunchProbe& probe);
// A web address, through the desktop's opener.
LaunchDecision DecideOpenAddress(const std::string& address, const LaunchProbe& probe);
// What the user is told when what a Start decision names could not be
// started: "ModuleNotStarted" with the decision's name.
LaunchDecision StartFailed(const LaunchDecision& started);

// ---- The window's buttons ----------------------------------------------------

enum class BinderAction {
    ConfigProgram,
    Server,
    Program,
    Help,
    Document,
    Languages,
    HomePage,
    ProductPage,
    About,
};

struct BinderButton {
    const char* name;
    int section;  // the Tag of its section's label
    const char* key;
    BinderAction action;
    const char* file = "";
    const char* windowClass = "";
    const char* serviceName = "";
};

inline constexpr const char* kSectionCaptions[] = {" UPS Server", " UPS Monitor", " RS System", " Utility",
                                                   " Documentation"};

inline constexpr BinderButton kBinderButtons[] = {
    {"spdServerCfg", 0, "ServerCfg", BinderAction::ConfigProgram, "bin/Quenda"},
    {"spdServerStart", 0, "ServerStart", BinderAction::Server, "bin/Varrow", "TFrmStart9x", "QorVarrow"},
    {"spdServerHelp", 0, "ServerHelp", BinderAction::Help, "help/quenda/"},
    {"spdMonitorStart", 1, "MonitorStart", BinderAction::Program, "bin/Teskal"},
    {"spdMonitorHelp", 1, "MonitorHelp", BinderAction::Help, "help/teskal/"},
    {"spdPelmira", 2, "Pelmira", BinderAction::ConfigProgram, "bin/Pelmira"},
    {"spdRsStart", 2, "RsStart", BinderAction::Server, "bin/Carrowby", "TFrmFennwick", "QorRsSrv"},
    {"spdRsHelp", 2, "RsHelp", BinderAction::Help, "help/pelmira/"},
    {"spdUtilityLog", 3, "UtilityOrvast", BinderAction::Program, "bin/Orvast"},
    {"spdUtilityLng", 3, "UtilityLngSel", BinderAction::Languages},
    {"spdDocManual", 4, "DocManual", BinderAction::Document, "help/ondalink.pdf"},
    {"spdDocHomePage", 4, "DocHomePage", BinderAction::HomePage},
    {"spdDocHomePageProduct", 4, "DocHomePageProduct", BinderAction::ProductPage},
    {"spdDocInfo", 4, "DocInfoProduct", BinderAction::About},
};

// The RS server's program: the service program on the NT family (always on
// Linux), the tray program otherwise.
std::string RsServerProgram(bool isNt);
// What a starting button decides; nothing for the dialogs (Languages, About).
std::optional<LaunchDecision> DecideButton(const BinderButton& button, const std::string& installPath,
                                           const std::string& languageFile, bool isNt, bool vista,
                                           const LaunchProbe& probe);
// The arguments of a button's caption ("$" of the two web page buttons).
StringList ButtonTextArgs(const BinderButton& button);
// The product's page: the Italian one for the Italian language file.
std::string ProductPageAddress(const std::string& languageFile);
// "Ondalink <ProductVersion> - Korvane".
std::string BinderCaption(const std::string& productVersion);

// ---- Texts ---------------------------------------------------------------------

// Every key of section BINDER the launcher reads.
inline constexpr const char* kBinderTextKeys[] = {
    "ProgramTitle",     "ServerCfg",          "ServerStart",      "ServerHelp",
    "MonitorStart",     "MonitorHelp",        "Pelmira",          "RsStart",
    "RsHelp",           "UtilityOrvast",      "UtilityLngSel",    "DocManual",
    "DocHomePage",      "DocHomePageProduct", "DocInfoProduct",   "ModuleNotInstalled",
    "ToolNotInstalled", "ModuleNotStarted",   "IsNTService",      "ProcessRunning",
    "CurrentLanguage",  "AvailableLanguages", "CancelButton",     "MsgChangeLanguage",
    "MsgFileNotFound",  "MsgRestartModules",  "InstalledModules", "ModuleName",
    "ModuleVersion",
};

// The key of section BINDER of the language file, "$" filled in order and
// "^" a line break; empty when missing.
std::string GetBinderText(const std::string& languagePath, std::string_view key, const StringList& arguments = {});

// ---- Languages -------------------------------------------------------------------

struct LanguageList {
    std::vector<std::string> names;  // sorted without regard to case
    std::string current;             // LanguageFile without its extension
    int currentIndex = -1;           // of current in names, found without regard to case
};

// The languages of the entries of languages/: every "*.lng" (the extension
// compared without regard to case, as the desktop's file dialogs do).
LanguageList ListLanguages(const StringList& entries, const std::string& languageFile);
// OK is enabled while a name is selected that is not the current one.
bool LanguageOkEnabled(const std::string& selected, const std::string& current);

struct LanguageChange {
    std::string newFile;                   // the ".lng" entry of the name
    std::optional<std::string> companion;  // its ".msg" entry, when there is one
    std::string wantedCompanion;           // name + ".msg", for the error text
};
// The files of a chosen language among the entries (compared without regard
// to case).
LanguageChange PrepareLanguageChange(const StringList& entries, const std::string& name);

// ---- About box -------------------------------------------------------------------

inline constexpr const char* kAboutModules[] = {
    "bin/Haldane", "bin/Varrow", "bin/Quenda", "bin/Fennwick", "bin/Carrowby",
    "bin/Pelmira", "bin/Binder", "bin/Orvast", "bin/Quillon",  "bin/Teskal",
};

struct ModuleVersionRow {
    std::string name;
    std::string version;
    bool operator==(const ModuleVersionRow&) const = default;
};

// The version cell of a version text: what follows "Version " when that
// word is in it.
std::string VersionCell(const std::string& versionText);
// The rows of the about box: the ten programs, then custom/ + each plug-in
// library among customEntries ("*.so", in the given order); versionOf gives a
// file's version text (GetFileVersionText). Files without a version are left
// out.
std::vector<ModuleVersionRow> ModuleVersionRows(const std::string& installPath, const StringList& customEntries,
                                                const std::function<std::string(const std::string&)>& versionOf);

}  // namespace ondalink::binder
