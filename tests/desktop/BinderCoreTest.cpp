/*
 * Checks the launcher's decisions without opening a window. Most button tests build a FakeProbe,
 * an installation held in memory, change it for the case at hand, pass it to DecideButton and
 * compare the outcome, message and command line that come back. The text, language and about-box
 * tests call their functions with small files, folder listings or a lambda. The real
 * SystemLaunchProbe gets a test of its own under a changed PATH, and the last test reads the
 * polkit policy template. Tests that read ONDALINK_SOURCE_DIR need that variable set, because its
 * value goes straight into a std::string.
 */
#include "desktop/binder/BinderCore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/TempDir.h"

namespace ondalink::binder {
namespace {

// Ends in a slash because paths are made by plain concatenation: kInstall + "bin/Varrow" gives
// /opt/ondalink/bin/Varrow.
const std::string kInstall = "/opt/ondalink/";

// Answers from the public sets below, so a test installs or removes something by changing a set.
// Names must match exactly, case included.
class FakeProbe final : public LaunchProbe {
public:
    // A program counts as an existing file too, so its path goes into programs alone. A path held
    // only in files exists but is not executable.
    bool FileExists(const std::string& path) const override { return files.count(path) || programs.count(path); }
    bool IsExecutable(const std::string& path) const override { return programs.count(path) > 0; }
    bool ServiceExists(std::string_view name) const override { return services.count(std::string(name)) > 0; }
    bool WindowClassExists(const std::string& name) const override { return windows.count(name) > 0; }
    bool ToolOnPath(const std::string& tool) const override { return tools.count(tool) > 0; }

    std::set<std::string> files;
    std::set<std::string> programs;
    std::set<std::string> services;
    std::set<std::string> windows;
    // Both tools are present from the start; a case has to erase one to get ToolNotInstalled.
    std::set<std::string> tools{"pkexec", "xdg-open"};
};

// Throws for an unknown name, so a mistyped button ends the test instead of passing for another
// one.
const BinderButton& Button(std::string_view name) {
    for (const BinderButton& b : kBinderButtons) {
        if (name == b.name) return b;
    }
    throw std::out_of_range(std::string(name));
}

// Returns a new probe on each call, so a case can change its own without touching the next.
// bin/Fennwick is left out; the test that wants it adds it.
FakeProbe Installed() {
    FakeProbe probe;
    for (const char* program :
         {"bin/Quenda", "bin/Varrow", "bin/Teskal", "bin/Pelmira", "bin/Carrowby", "bin/Orvast"}) {
        probe.programs.insert(kInstall + program);
    }
    for (const char* file :
         {"help/ondalink.pdf", "help/quenda/index.html", "help/teskal/index.html", "help/pelmira/index.html"}) {
        probe.files.insert(kInstall + file);
    }
    return probe;
}

// The vista flag brings in pkexec: with it spdServerCfg gives {pkexec, bin/Quenda}, without it
// bin/Quenda alone. The monitor and the log program start directly even when it is set, and
// documents and pages go through xdg-open.
TEST(BinderStart, EachButtonStartsWhatItShouldTheWayItShould) {
    struct Case {
        const char* button;
        bool vista;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"spdServerCfg", true, {"pkexec", kInstall + "bin/Quenda"}},
        {"spdServerCfg", false, {kInstall + "bin/Quenda"}},
        {"spdServerStart", true, {"pkexec", kInstall + "bin/Varrow"}},
        {"spdServerStart", false, {kInstall + "bin/Varrow"}},
        {"spdServerHelp", true, {"xdg-open", kInstall + "help/quenda/index.html"}},
        {"spdMonitorStart", true, {kInstall + "bin/Teskal"}},
        {"spdMonitorHelp", true, {"xdg-open", kInstall + "help/teskal/index.html"}},
        {"spdPelmira", true, {"pkexec", kInstall + "bin/Pelmira"}},
        {"spdRsStart", true, {"pkexec", kInstall + "bin/Carrowby"}},
        {"spdRsHelp", true, {"xdg-open", kInstall + "help/pelmira/index.html"}},
        {"spdUtilityLog", true, {kInstall + "bin/Orvast"}},
        {"spdDocManual", true, {"xdg-open", kInstall + "help/ondalink.pdf"}},
        {"spdDocHomePage", true, {"xdg-open", kHomePage}},
        {"spdDocHomePageProduct", true, {"xdg-open", kProductPageEnglish}},
    };
    const FakeProbe probe = Installed();
    for (const Case& c : cases) {
        const auto d = DecideButton(Button(c.button), kInstall, "English.lng", true, c.vista, probe);
        // Stops here when there is no decision, since the lines below dereference it.
        ASSERT_TRUE(d) << c.button;
        EXPECT_EQ(d->outcome, LaunchOutcome::Start) << c.button << " " << d->messageKey;
        EXPECT_EQ(d->argv, c.argv) << c.button;
    }
    // These two buttons give no decision at all, which is different from a refusal: a refusal
    // comes back with a message key.
    EXPECT_FALSE(DecideButton(Button("spdUtilityLng"), kInstall, "English.lng", true, true, probe));
    EXPECT_FALSE(DecideButton(Button("spdDocInfo"), kInstall, "English.lng", true, true, probe));
}

// The service is tested before the window: with QorVarrow and TFrmStart9x both present the answer
// is IsNtService, not ProcessRunning. Each server looks only at its own pair, so QorRsSrv and
// TFrmFennwick do not hold back spdServerStart.
TEST(BinderStart, ServersAreRefusedWhileTheirServiceOrWindowExists) {
    struct Case {
        const char* button;
        bool isNt;
        std::set<std::string> services;
        std::set<std::string> windows;
        LaunchOutcome outcome;
        const char* key;
    };
    const Case cases[] = {
        {"spdServerStart", true, {"QorVarrow"}, {}, LaunchOutcome::IsNtService, "IsNTService"},
        {"spdServerStart", true, {"QorVarrow"}, {"TFrmStart9x"}, LaunchOutcome::IsNtService, "IsNTService"},
        {"spdServerStart", true, {}, {"TFrmStart9x"}, LaunchOutcome::ProcessRunning, "ProcessRunning"},
        {"spdServerStart", true, {"QorRsSrv"}, {"TFrmFennwick"}, LaunchOutcome::Start, ""},
        // The service test belongs to the NT family only.
        {"spdServerStart", false, {"QorVarrow"}, {}, LaunchOutcome::Start, ""},
        {"spdRsStart", true, {"QorRsSrv"}, {}, LaunchOutcome::IsNtService, "IsNTService"},
        {"spdRsStart", true, {}, {"TFrmFennwick"}, LaunchOutcome::ProcessRunning, "ProcessRunning"},
        {"spdRsStart", true, {"QorVarrow"}, {"TFrmStart9x"}, LaunchOutcome::Start, ""},
    };
    for (const Case& c : cases) {
        FakeProbe probe = Installed();
        probe.programs.insert(kInstall + "bin/Fennwick");
        probe.services = c.services;
        probe.windows = c.windows;
        // The vista flag stays true here, so a start goes through pkexec even in the case where
        // isNt is false.
        const auto d = DecideButton(Button(c.button), kInstall, "English.lng", c.isNt, true, probe);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->outcome, c.outcome) << c.button;
        EXPECT_EQ(d->messageKey, c.key) << c.button;
        // A server that already runs is told as information, not as an error.
        EXPECT_FALSE(d->isError);
        if (c.outcome == LaunchOutcome::Start) {
            EXPECT_EQ(d->argv.front(), "pkexec");
        }
    }
    EXPECT_EQ(RsServerProgram(true), "bin/Carrowby");
    EXPECT_EQ(RsServerProgram(false), "bin/Fennwick");
}

// Each case takes away one thing, a file or a tool, and names the message with its arguments. A
// program is named without its folder and the manual by its file name, but a help page by its
// folder: help/pelmira/index.html gives "pelmira".
TEST(BinderStart, WhatIsNotInstalledOrCannotBeHandedOnSaysSo) {
    struct Case {
        const char* button;
        std::string removed;      // file taken away
        std::string missingTool;  // tool taken off PATH
        const char* key;
        StringList args;
    };
    // ToolNotInstalled takes three arguments: what was to be opened, the tool, and the package
    // that brings it. The last two differ for xdg-open, which comes with xdg-utils.
    const Case cases[] = {
        {"spdMonitorStart", kInstall + "bin/Teskal", "", "ModuleNotInstalled", {"Teskal"}},
        {"spdServerCfg", kInstall + "bin/Quenda", "", "ModuleNotInstalled", {"Quenda"}},
        {"spdServerStart", kInstall + "bin/Varrow", "", "ModuleNotInstalled", {"Varrow"}},
        {"spdDocManual", kInstall + "help/ondalink.pdf", "", "ModuleNotInstalled", {"ondalink.pdf"}},
        {"spdRsHelp", kInstall + "help/pelmira/index.html", "", "ModuleNotInstalled", {"pelmira"}},
        {"spdServerCfg", "", "pkexec", "ToolNotInstalled", {"Quenda", "pkexec", "pkexec"}},
        {"spdRsStart", "", "pkexec", "ToolNotInstalled", {"Carrowby", "pkexec", "pkexec"}},
        {"spdDocManual", "", "xdg-open", "ToolNotInstalled", {"ondalink.pdf", "xdg-open", "xdg-utils"}},
        {"spdDocHomePage", "", "xdg-open", "ToolNotInstalled", {kHomePage, "xdg-open", "xdg-utils"}},
    };
    for (const Case& c : cases) {
        FakeProbe probe = Installed();
        // Erased from both sets, because FileExists is satisfied by either. Erasing an absent
        // entry does nothing, so the field a case leaves unused has no effect.
        probe.files.erase(c.removed);
        probe.programs.erase(c.removed);
        probe.tools.erase(c.missingTool);
        const auto d = DecideButton(Button(c.button), kInstall, "English.lng", true, true, probe);
        ASSERT_TRUE(d);
        EXPECT_NE(d->outcome, LaunchOutcome::Start) << c.button;
        EXPECT_EQ(d->messageKey, c.key) << c.button;
        EXPECT_EQ(d->messageArgs, c.args) << c.button;
        EXPECT_TRUE(d->isError);
        // A refusal carries no command that a caller could run by mistake.
        EXPECT_TRUE(d->argv.empty());
    }
    // A program started plainly needs no tool.
    FakeProbe bare = Installed();
    bare.tools.clear();
    EXPECT_EQ(DecideButton(Button("spdUtilityLog"), kInstall, "", true, true, bare)->outcome, LaunchOutcome::Start);
}

TEST(BinderTexts, CaptionProductPageAndTextsOfTheLanguageFile) {
    EXPECT_EQ(BinderCaption("1.0.0"), "Ondalink 1.0.0 - Korvane");
    EXPECT_EQ(ProductPageAddress("Italiano.lng"), kProductPageItalian);
    EXPECT_EQ(ProductPageAddress("ITALIANO.LNG"), kProductPageItalian);
    EXPECT_EQ(ProductPageAddress("English.lng"), kProductPageEnglish);
    EXPECT_EQ(ButtonTextArgs(Button("spdDocHomePage")), StringList{"Korvane"});
    EXPECT_EQ(ButtonTextArgs(Button("spdDocHomePageProduct")), StringList{"Ondalink"});

    test::TempDir dir{"binder"};
    const std::string lng = dir.File("English.lng");
    // The file has CRLF line ends and a section ahead of [BINDER], so the lookups below also show
    // that line ends are stripped and sections kept apart.
    test::WriteFile(lng, "[OTHER]\r\nKey=no\r\n[BINDER]\r\nDocHomePage=$ home page\r\nMsg=From $ to $^now\r\n");
    // Keys are found without regard to case, and the argument takes the place of the $.
    EXPECT_EQ(GetBinderText(lng, "dochomepage", {"Korvane"}), "Korvane home page");
    // Each $ takes the next argument in order, and ^ turns into a carriage return.
    EXPECT_EQ(GetBinderText(lng, "Msg", {"English", "Italiano"}), "From English to Italiano\rnow");
    // Key stands only in [OTHER], so it is not found. A missing key and a missing file both give
    // an empty text, not an error.
    EXPECT_EQ(GetBinderText(lng, "Key"), "");
    EXPECT_EQ(GetBinderText(dir.File("missing.lng"), "Msg"), "");
}

// GetBinderText returns an empty text for an absent key, so a forgotten entry would show only as a
// blank label or message. This test catches it for the messages and the buttons alike.
TEST(BinderTexts, TheEnglishFileHoldsEveryKeyTheLauncherReads) {
    const std::string lng = std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng";
    for (const char* key : kBinderTextKeys) EXPECT_FALSE(GetBinderText(lng, key).empty()) << key;
    for (const BinderButton& button : kBinderButtons)
        EXPECT_FALSE(GetBinderText(lng, button.key).empty()) << button.key;
}

// Only names with something before a .lng ending count, in any case, so "ITALIANO.lngx" and ".lng"
// drop out. The sort ignores case as well: by bytes "deutsch" would come last.
TEST(BinderLanguages, ListSortedCurrentFoundWithoutRegardToCase) {
    const StringList entries = {"ITALIANO.lng", "English.msg",   ".",          "..",  "ENGLISH.lng",
                                "deutsch.LNG",  "ITALIANO.lngx", "readme.txt", ".lng"};
    const LanguageList list = ListLanguages(entries, "English.lng");
    EXPECT_EQ(list.names, (std::vector<std::string>{"deutsch", "ENGLISH", "ITALIANO"}));
    // Keeps the spelling of the file name passed in, while the index points at the folder's
    // "ENGLISH".
    EXPECT_EQ(list.current, "English");
    EXPECT_EQ(list.currentIndex, 1);
    // A current language that is not in the folder gives -1.
    EXPECT_EQ(ListLanguages(entries, "Francais.lng").currentIndex, -1);

    struct Case {
        const char* selected;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {"ENGLISH", false}, {"english", false}, {"ITALIANO", true}, {"deutsch", true}};
    // OK needs a selection that differs from the current language by more than case.
    for (const Case& c : cases) EXPECT_EQ(LanguageOkEnabled(c.selected, "English"), c.enabled) << c.selected;
}

// The companion is the .msg file of the same base name. It is matched without regard to case and
// returned as the folder spells it, or as nullopt when absent; wantedCompanion is built from the
// chosen name, so there is a name to report even then.
TEST(BinderLanguages, TheChosenLanguagesFilesAndItsCompanion) {
    const StringList entries = {"ENGLISH.lng", "english.MSG", "ITALIANO.lng", "Deutsch.LNG", "Deutsch.msg"};
    struct Case {
        const char* name;
        const char* newFile;
        std::optional<std::string> companion;
        const char* wanted;
    };
    const Case cases[] = {
        {"ENGLISH", "ENGLISH.lng", "english.MSG", "ENGLISH.msg"},
        {"ITALIANO", "ITALIANO.lng", std::nullopt, "ITALIANO.msg"},
        {"Deutsch", "Deutsch.LNG", "Deutsch.msg", "Deutsch.msg"},
    };
    for (const Case& c : cases) {
        const LanguageChange change = PrepareLanguageChange(entries, c.name);
        EXPECT_EQ(change.newFile, c.newFile);
        EXPECT_EQ(change.companion, c.companion);
        EXPECT_EQ(change.wantedCompanion, c.wanted);
    }
}

// A leading "Version " is cut from the text, and "1.2", which has none, stays as it is. Programs
// are shown by bare name, plug-ins with their .so.
TEST(BinderAbout, VersionRowsInTheProgramsOrderThenThePluginsWithoutTheUnversioned) {
    const std::map<std::string, std::string> versions = {
        {kInstall + "bin/Varrow", "Version 1.0.0  (Build 7)"},
        {kInstall + "bin/Haldane", "Version 1.0.1  (Build 2)"},
        {kInstall + "bin/Teskal", "1.2"},
        {kInstall + "custom/Pirnet.so", "Version 3.0.0  (Build 1)"},
        {kInstall + "custom/notes.txt", "Version 9.9.9  (Build 9)"},
    };
    // Records each file whose version is asked for, which proves both the order and that notes.txt
    // is passed over although it has a version.
    std::vector<std::string> asked;
    const auto rows = ModuleVersionRows(kInstall, {"notes.txt", "Pirnet.so", "Other.so"}, [&](const std::string& f) {
        asked.push_back(f.substr(kInstall.size()));
        const auto it = versions.find(f);
        // An empty version drops the row: bin/Quenda is asked for but not listed.
        return it == versions.end() ? std::string() : it->second;
    });
    EXPECT_EQ(rows, (std::vector<ModuleVersionRow>{{"Haldane", "1.0.1  (Build 2)"},
                                                   {"Varrow", "1.0.0  (Build 7)"},
                                                   {"Teskal", "1.2"},
                                                   {"Pirnet.so", "3.0.0  (Build 1)"}}));
    EXPECT_EQ(asked, (std::vector<std::string>{"bin/Haldane", "bin/Varrow", "bin/Quenda", "bin/Fennwick",
                                               "bin/Carrowby", "bin/Pelmira", "bin/Binder", "bin/Orvast", "bin/Quillon",
                                               "bin/Teskal", "custom/Pirnet.so", "custom/Other.so"}));
    EXPECT_TRUE(ModuleVersionRows(kInstall, {}, [](const std::string&) { return std::string(); }).empty());
}

TEST(BinderStart, TheSystemProbeFindsToolsOnPath) {
    test::TempDir dir{"binder-path"};
    test::WriteFile(dir.File("bin/xdg-open"), "#!/bin/sh\n");
    std::filesystem::permissions(dir.File("bin/xdg-open"), std::filesystem::perms::owner_all);
    // Present but without the right to run, so the search must not accept it.
    test::WriteFile(dir.File("bin/pkexec"), "not executable");
    const char* old = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // The tools come last, behind a folder that does not exist and an empty entry, so the search
    // has to get past both.
    setenv("PATH", (dir.File("nothing") + "::" + dir.File("bin")).c_str(), 1);
    SystemLaunchProbe probe;
    EXPECT_TRUE(probe.ToolOnPath("xdg-open"));
    EXPECT_FALSE(probe.ToolOnPath("pkexec"));
    EXPECT_FALSE(probe.ToolOnPath("xdg-email"));
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace ondalink::binder

namespace ondalink::binder {
namespace {

// pkexec keeps DISPLAY only for actions that allow it: both programs the
// launcher elevates with a window need one.
TEST(BinderElevation, ThePolkitActionsLetBothConfigurationProgramsOpenTheirWindows) {
    const std::string policy =
        test::ReadFile(std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/polkit/ondalink.policy.in");
    for (const char* program : {"Quenda", "Pelmira"}) {
        // The template is read before installation, so @PREFIX@ still stands in the path.
        const std::string path = std::string("exec.path\">@PREFIX@/bin/") + program + "</annotate>";
        const size_t at = policy.find(path);
        ASSERT_NE(at, std::string::npos) << program;
        // Cuts out the one action around the path, from the last opening tag before it to the
        // first closing tag after it. Otherwise a setting of the other program's action would
        // satisfy the checks.
        const size_t actionStart = policy.rfind("<action ", at);
        const size_t actionEnd = policy.find("</action>", at);
        const std::string action = policy.substr(actionStart, actionEnd - actionStart);
        EXPECT_NE(action.find("exec.allow_gui\">true</annotate>"), std::string::npos) << program;
        // The user of the active session must authenticate as an administrator, and polkit
        // remembers that for a short while.
        EXPECT_NE(action.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos) << program;
    }
}

}  // namespace
}  // namespace ondalink::binder
