// Each windowed program of a staged tree on a real X display (run under
// xvfb-run by CTest), stopped by SIGTERM while a dialog or box of it is on
// the screen: it ends in order, with the status of its normal end, and its
// window class leaves no socket or lock file behind. The shutdown program's
// countdown ends without a shutdown request.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "desktop/binder/BinderCore.h"
#include "desktop/orvast/OrvastCore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {
namespace {

// Whether a window with exactly this title is on the display.
bool WindowTitled(const std::string& title) {
    const ProgramResult tree = RunProgram({"xwininfo", "-root", "-tree"});
    return tree.out.find("\"" + title + "\":") != std::string::npos;
}

// The window class files (socket and lock) of className anywhere in the
// tree's runtime folders.
std::vector<std::string> ClassFiles(const StagedTree& tree, const std::string& className) {
    std::vector<std::string> found;
    for (const auto& root : {tree.RuntimeDir(), tree.SessionRuntimeDir()}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == className + ".sock" || name == className + ".lock") found.push_back(it->path().string());
        }
    }
    return found;
}

void ConfigureServer(StagedTree& tree) {
    WriteRegString(kUpsServerKey, "UpsModelName", "Brisa 1000", tree.Registry());
    WriteRegString(kUpsServerKey, "UpsDevice", "DIGI", tree.Registry());
}

struct StopCase {
    const char* name;
    std::vector<std::string> argv;  // argv[0] relative to the tree
    // Prepares the tree so that the dialog or box shows.
    std::function<void(StagedTree&)> prepare;
    // The title of the dialog or box that is open when the signal comes
    // (empty: the tree's Binder caption).
    std::string openTitle;
    int exitCode;
    // The window class the program serves while its window is up (empty:
    // none); with classServed its files are there before the signal.
    std::string windowClass;
    bool classServed;
};

class StopSignal : public testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        try {
            RunProgram({"xwininfo", "-version"});
        } catch (const std::exception&) {
            GTEST_SKIP() << "needs xwininfo (x11-utils)";
        }
    }
};

TEST_P(StopSignal, EndsTheProgramInOrderWhateverIsOpen) {
    const StopCase& c = GetParam();
    StagedTree tree;
    if (c.prepare) c.prepare(tree);
    const std::string dryRun = tree.Path("data/shutdown-dryrun.log");
    std::vector<std::string> argv = c.argv;
    argv[0] = tree.Path(argv[0]);
    ChildProgram program(
        argv, EnvironmentWith(tree.Environment(),
                              {{"ONDALINK_SHUTDOWN_DRYRUN", dryRun}, {"CI", "true"}, {"QT_QPA_PLATFORM", "xcb"}}));
    const std::string title =
        c.openTitle.empty() ? binder::BinderCaption(GetProductVersion(0, tree.Registry())) : c.openTitle;
    ASSERT_TRUE(WaitUntil([&] { return WindowTitled(title) || !program.Running(); }, 30000, 200)) << program.Output();
    ASSERT_TRUE(program.Running()) << "\"" << title << "\" waits for the user\n" << program.Output();
    if (c.classServed) {
        ASSERT_TRUE(WaitUntil([&] { return !ClassFiles(tree, c.windowClass).empty(); }, 30000));
    }

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10000), c.exitCode) << program.Output();
    if (!c.windowClass.empty()) {
        EXPECT_EQ(ClassFiles(tree, c.windowClass), std::vector<std::string>{}) << "left behind by " << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dryRun)) << ReadFile(dryRun);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StopSignal,
    testing::Values(
        // The main password is asked before the window shows.
        StopCase{"QuendaPasswordDialog",
                 {"bin/Quenda"},
                 [](StagedTree& tree) {
                     ConfigureServer(tree);
                     WriteRegString(kUpsServerKey, "SrvMainPassword", ScrambleText("Main"), tree.Registry());
                 },
                 "Ondalink",
                 0,
                 "TFrmQuenda",
                 true},
        // A box of main before the window: it ends as its OK would.
        StopCase{"QuendaDamagedSettingsBox",
                 {"bin/Quenda"},
                 [](StagedTree& tree) {
                     WriteFile((tree.RegistryDir() / "UPS Server.reg").string(),
                               "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kor" +
                                   std::string(3, '\0'));
                 },
                 "Ondalink",
                 1,
                 "TFrmQuenda",
                 false},
        // First use greets with a box over the window.
        StopCase{"PelmiraWelcomeBox", {"bin/Pelmira"}, {}, "Ondalink", 0, "TFrmPelmira", true},
        StopCase{"BinderWindow", {"bin/Binder"}, {}, "", 0, "TFrmBinder", true},
        StopCase{"BinderInvalidSetupBox",
                 {"bin/Binder"},
                 [](StagedTree& tree) { WriteRegString(kGlobalsKey, "LanguageFile", "", tree.Registry()); },
                 "Ondalink",
                 1,
                 "TFrmBinder",
                 false},
        // The choice of a log opens with the window.
        StopCase{"OrvastLogChoice",
                 {"bin/Orvast"},
                 [](StagedTree& tree) {
                     WriteFile(tree.Path(desktop::kLogFiles[0].relativePath), "14/01/2026 10:00:00 started\r\n");
                 },
                 "Open Log File",
                 0,
                 "",
                 false},
        StopCase{"OrvastNoLogBox", {"bin/Orvast"}, {}, desktop::kOrvastApplicationTitle, 0, "", false},
        StopCase{"TolliverBox", {"bin/Tolliver", "/M:The UPS is on battery.", "/I:48"}, {}, "Ondalink", 0, "", false},
        // Stopped, the countdown asks for no shutdown.
        StopCase{"QuillonCountdown", {"bin/Quillon", "/F", "/T:60"}, {}, "Ondalink", 0, "", false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::test
