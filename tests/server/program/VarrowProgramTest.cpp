/*
 * Covers two decisions of the server program: whether the user agrees to stop it, and whether it
 * shows a tray icon at all. The question goes through whatever message box interface is installed
 * at that moment, so the test swaps interfaces on a running program.
 */
#include "server/program/VarrowProgram.h"

#include <gtest/gtest.h>

#include "common/WinUtils.h"
#include "tests/server/CoreRig.h"

namespace ondalink::server {
namespace {

class AnsweringUi final : public DesktopUi {
public:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        // The modality flag is masked out, so the recorded number holds only the remaining flags.
        texts.push_back(caption + "|" + text + "|" + std::to_string(flags & ~kMbTaskModal));
        return answer;
    }
    void SetCursor(int) override {}
    void ShowHelp(const std::string&, int) override {}
    void Beep() override {}

    // Starts as No, so the first question is refused until a test changes it.
    int answer = kIdNo;
    std::vector<std::string> texts;
};

using VarrowProgramTest = test::CoreRig;

// The tray's Exit: the program asks its language file's question in the
// boxes the front-end installed, and only a Yes stops the server.
TEST_F(VarrowProgramTest, ExitAsksTheLanguageFilesQuestionInTheInstalledBoxes) {
    VarrowProgram program({.Debug = false, .Service = false}, clock, *reg, Parts());
    ASSERT_TRUE(program.Start(timers));
    auto ui = std::make_shared<AnsweringUi>();
    program.InstallDesktopUi(ui);
    EXPECT_FALSE(program.ConfirmExit());
    ui->answer = kIdYes;
    EXPECT_TRUE(program.ConfirmExit());
    program.InstallDesktopUi(nullptr);
    EXPECT_FALSE(program.ConfirmExit()) << "without boxes nobody can say yes";
    // Two entries for three calls: after the interface was removed, the third question was not
    // sent to the old one.
    ASSERT_EQ(ui->texts.size(), 2u);
    EXPECT_EQ(ui->texts[0], "Ondalink|Stop the UPS Server? This computer will no longer be protected.|36");
    program.Stop();
}

TEST(VarrowOptionsTest, TheTrayNeedsADesktopAndNoServiceSwitch) {
    // A desktop alone is enough, /srv rules the tray out even with one, and /DEBUG makes no
    // difference.
    struct Case {
        std::vector<std::string> args;
        bool desktop;
        bool tray;
    } cases[] = {
        {{}, true, true},
        {{}, false, false},
        {{"/srv"}, true, false},
        {{"/DEBUG"}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WantsTray(ParseVarrowArguments(c.args), c.desktop), c.tray) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace ondalink::server
