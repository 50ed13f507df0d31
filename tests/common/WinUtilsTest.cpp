/*
 * Exercises the helpers for starting programs, message boxes, version texts, single instances,
 * windows, formats and system shutdown without touching a real desktop or session. Program starts
 * are observed from outside: a probe program stands in for the installed ones and leaves a record
 * of its arguments, while starts for a console user end up in a session log. Message boxes are
 * observed through a recording UI installed in a process-wide hook, and through stderr when none
 * is installed. Registry values, environment variables, the hook and the cursor are shared by the
 * whole process, so the fixtures set them up anew and the tests must not leave them changed.
 */
#include "common/WinUtils.h"

#include "common/RegUtils.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Shutdown.h"
#include "platform/WindowClass.h"
#include "tests/platform/ProbeRecord.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;
using platform::EncodeArgv;
using platform::OsIdentity;
using test::WaitForProbeRecord;

// A staged installation: bin/Tolliver is the probe, bin/drennel a link to
// it, InstallPath points at the tree (with a blank in its name, as
// installation folders may have). The probe writes its record to probe.out.
class InstallationTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The tree must be complete before InstallPath names it,
    // and the environment must be set before a program starts, since a child takes over the
    // environment as it is at that moment.
    void SetUp() override {
        root_ = dir_.path() / "Ondalink Suite";
        fs::create_directories(root_ / "bin");
        fs::copy_file(test::ProbeProgram(), root_ / "bin/Tolliver");
        // The link target is relative, so it resolves inside bin wherever the temporary folder
        // lies. Both names run the same probe, and argv[0] tells which one was started.
        fs::create_symlink("Tolliver", root_ / "bin/drennel");
        WriteRegString(kGlobalsKey, "InstallPath", root_.string() + "/");
        out_ = dir_.File("probe.out");
        setenv("ONDALINK_PROBE_OUT", out_.c_str(), 1);
        // Cleared so that settings left in the environment of the test run do not reach the probe.
        unsetenv("ONDALINK_PROBE_SLEEP_MS");
        unsetenv("ONDALINK_PROBE_EXIT");
        sessionLog_ = dir_.File("console-session.log");
        setenv("ONDALINK_CONSOLE_SESSION_LOG", sessionLog_.c_str(), 1);
        // Without this variable there is no console user. Tests that need one set it themselves,
        // and this line clears it again for the next test.
        unsetenv("ONDALINK_CONSOLE_SESSION_USER");
    }
    // The registry value is not part of dir_ and would otherwise go on naming a tree that is
    // removed with the fixture.
    void TearDown() override { DeleteRegValue(kGlobalsKey, "InstallPath"); }

    std::string Program(const char* name) const { return (root_ / "bin" / name).string(); }
    // Lines the fake console session recorded.
    std::string SessionLog() const { return test::ReadFile(sessionLog_); }

    // Declared first, so the folder exists before the other members are given paths inside it, and
    // is removed after they are gone.
    test::TempDir dir_{"ondalink-winutils"};
    fs::path root_;
    std::string out_;
    std::string sessionLog_;
};

// Texts that a shell would act on: each must arrive as it is and run nothing.
std::vector<std::string> HostileTexts(const std::string& marker) {
    // Three of the texts would create the marker file if a shell ran them: by backquotes, by a
    // semicolon and by a command substitution. The others would lose blanks, quotes, line ends or
    // wildcards. The empty text must still arrive, as a bare "/M:".
    return {"UPS on battery",
            "  blanks around  ",
            "say \"hello\" and 'bye'",
            "$HOME and ${PATH} and `touch " + marker + "`",
            "stop; touch " + marker,
            "$(touch " + marker + ") | cat && rm -rf x",
            "first line\nsecond line\r\nthird",
            "^ & > < * ? ~ \\",
            ""};
}

TEST_F(InstallationTest, AsyncMessageBoxStartsDrennelWithExactArguments) {
    const std::string marker = dir_.File("pwned");
    for (const std::string& text : HostileTexts(marker)) {
        // A record left by the previous text would satisfy the wait below before the new program
        // has written its own.
        fs::remove(out_);
        ShowMessageBoxAsync(text, kIconInformation);
        auto record = WaitForProbeRecord(out_);
        ASSERT_TRUE(record) << text;
        // The text and its "/M:" prefix form one argument, whatever blanks or line ends the text
        // holds. The icon follows as a decimal number, 64 for information.
        EXPECT_EQ(record->Argv(), EncodeArgv({Program("drennel"), "/M:" + text, "/I:64"}));
        EXPECT_EQ(record->stdinTarget, "/dev/null");
    }
    EXPECT_FALSE(fs::exists(marker)) << "a message text was run by a shell";
}

TEST_F(InstallationTest, NonBlockingNoticesCarryTheirIcon) {
    struct Case {
        // The second parameter chooses the road: true starts drennel and does not wait, false
        // shows a blocking box through the desktop UI, as the message box tests further down do.
        void (*show)(const std::string&, bool);
        const char* icon;
    } cases[] = {
        {ShowErrorMessage, "/I:16"},
        {ShowWarningMessage, "/I:48"},
        {ShowInfoMessage, "/I:64"},
    };
    for (const auto& c : cases) {
        fs::remove(out_);
        c.show("notice", true);
        auto record = WaitForProbeRecord(out_);
        ASSERT_TRUE(record) << c.icon;
        EXPECT_EQ(record->Argv(), EncodeArgv({Program("drennel"), "/M:notice", c.icon}));
    }
}

TEST_F(InstallationTest, SessionMessageBoxGoesToTheConsoleUser) {
    setenv("ONDALINK_CONSOLE_SESSION_USER", "present", 1);
    const std::string text = "Mains failure; \"$HOME\"\nnext";
    ShowMessageBoxInSession(text, kIconWarning);
    // The log is read without waiting, so the request must be recorded by the time the call
    // returns. The program here is Tolliver, not drennel as for the asynchronous box.
    EXPECT_EQ(SessionLog(), EncodeArgv({Program("Tolliver"), "/M:" + text, "/I:48"}) + "\n");
}

TEST_F(InstallationTest, SessionMessageBoxWithoutConsoleUserStartsInOwnSession) {
    const std::string marker = dir_.File("pwned");
    const std::string text = "x\"; touch " + marker + "; echo \"$HOME";
    // SetUp left no console user, so the same call must start the program directly: the probe
    // leaves a record and the session log stays empty.
    ShowMessageBoxInSession(text, kIconError);
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({Program("Tolliver"), "/M:" + text, "/I:16"}));
    EXPECT_EQ(SessionLog(), "");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(InstallationTest, NoInstallPathStartsNothing) {
    DeleteRegValue(kGlobalsKey, "InstallPath");
    // A relative bin/drennel in the working folder must not be picked up.
    fs::path cwd = fs::current_path();
    fs::create_directories(dir_.path() / "bin");
    // With a working probe at the relative path, a start from an empty installation path would
    // succeed and leave a record. Without this copy the test would pass even if such a start were
    // tried.
    fs::copy_file(test::ProbeProgram(), dir_.path() / "bin/drennel");
    fs::current_path(dir_.path());
    ShowMessageBoxAsync("text", kIconInformation);
    setenv("ONDALINK_CONSOLE_SESSION_USER", "present", 1);
    ShowMessageBoxInSession("text", kIconInformation);
    // The working folder belongs to the whole process, and this one is about to be deleted. It is
    // put back before the checks.
    fs::current_path(cwd);
    // That nothing starts can only be seen by waiting. A wrongly started probe has 300 ms to leave
    // its record.
    EXPECT_FALSE(WaitForProbeRecord(out_, std::chrono::milliseconds(300)));
    EXPECT_EQ(SessionLog(), "");
}

TEST_F(InstallationTest, RunProcessSplitsParametersWithoutAShell) {
    // The command names a file whose path holds a blank: it stays whole.
    const std::string marker = dir_.File("pwned");
    // Quotes group words and are then dropped, so 'two words' arrives as one argument. "$HOME" is
    // not expanded, and the semicolon stays part of the word ";touch" instead of ending a command.
    ASSERT_TRUE(RunProcess(Program("Tolliver"), "-a 'two words' \"$HOME\" ;touch " + marker, true, true));
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({Program("Tolliver"), "-a", "two words", "$HOME", ";touch", marker}));
    EXPECT_FALSE(fs::exists(marker));
    // A program that cannot be started is reported by the return value, not only by a missing
    // record.
    EXPECT_FALSE(RunProcess(dir_.File("missing program"), "", false, false));
}

TEST_F(InstallationTest, ScriptsRunThroughBinSh) {
    // Not executable on purpose: scripts run as ["/bin/sh", path].
    const std::string script = dir_.File("my script.sh");
    const std::string result = dir_.File("script.out");
    // The script prints its own path and then its arguments, each followed by "|". For a 'b c'
    // this gives the path, "a" and "b c", which shows that the quoted blank did not split the
    // argument.
    test::WriteFile(script, "printf '%s|' \"$0\" \"$@\" > '" + result + "'\n");
    ASSERT_TRUE(RunProcess(script, "a 'b c'", true, true));
    // The result is read at once, so RunProcess called with these two flags must not return before
    // the script has ended.
    EXPECT_EQ(test::ReadFile(result), script + "|a|b c|");

    // Through the console-session road a script stays in the caller's own
    // context even while a user is at the console.
    fs::remove(result);
    setenv("ONDALINK_CONSOLE_SESSION_USER", "present", 1);
    RunInConsoleSessionOrShell(script, "", kSwHide);
    // This road need not wait for the script, so the test polls. The result of the first run was
    // removed above and cannot be mistaken for the new one.
    EXPECT_TRUE(test::WaitUntil([&] { return fs::exists(result); }));
    EXPECT_EQ(SessionLog(), "");
}

TEST_F(InstallationTest, ProgramsGoToTheConsoleUserOrTheOwnSession) {
    setenv("ONDALINK_CONSOLE_SESSION_USER", "present", 1);
    EXPECT_TRUE(IsConsoleUserLoggedOn());
    // With a user at the console the request goes to the session, already split: the quoted 'y z'
    // is one argument in the log.
    RunInConsoleSessionOrShell(Program("Tolliver"), "/X 'y z'", kSwShowDefault);
    EXPECT_EQ(SessionLog(), EncodeArgv({Program("Tolliver"), "/X", "y z"}) + "\n");

    unsetenv("ONDALINK_CONSOLE_SESSION_USER");
    EXPECT_FALSE(IsConsoleUserLoggedOn());
    // RunInConsoleSession alone reports failure when nobody is at the console. The OrShell form
    // below falls back to a direct start with the same arguments.
    EXPECT_FALSE(RunInConsoleSession(Program("Tolliver"), "", kSwShowDefault));
    RunInConsoleSessionOrShell(Program("Tolliver"), "/X 'y z'", kSwShowDefault);
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({Program("Tolliver"), "/X", "y z"}));
}

TEST_F(InstallationTest, ShellOpenPassesOnlyNonBlankParameters) {
    // Parameters made only of blanks must add no argument, not even an empty one.
    ASSERT_TRUE(ShellOpen(Program("Tolliver"), "   ", kSwShowNormal));
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({Program("Tolliver")}));

    fs::remove(out_);
    // Leading, trailing and doubled blanks separate words but make no empty arguments: " p1  p2 "
    // gives exactly two.
    ASSERT_TRUE(ShellOpen(Program("Tolliver"), " p1  p2 ", kSwShowNormal));
    record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({Program("Tolliver"), "p1", "p2"}));

    EXPECT_FALSE(ShellOpen(dir_.File("no such document.txt"), "", kSwShowNormal));
    EXPECT_FALSE(ShellOpen("", "", kSwShowNormal));
}

TEST(BuildCommandArgvTest, CommandLineBecomesArgv) {
    test::TempDir dir;
    const std::string spaced = dir.File("with blank");
    // The file has to exist: a command that names an existing file is kept whole despite its
    // blank, while a command such as prog -x "y z" is split into three words.
    test::WriteFile(spaced, "");
    // The command is split first and the parameters are added after it. Names ending in .sh or
    // .BAT get "/bin/sh" in front, without the file having to exist. An empty or blank command
    // gives an empty list, so callers must check for that before using the first element.
    struct Case {
        std::string command, parameters;
        std::vector<std::string> argv;
    } cases[] = {
        {"/usr/bin/prog", "", {"/usr/bin/prog"}},
        {"prog", "a b", {"prog", "a", "b"}},
        {"prog -x \"y z\"", "", {"prog", "-x", "y z"}},
        {spaced, "p 'q r'", {spaced, "p", "q r"}},
        {"\"" + spaced + "\" p", "", {spaced, "p"}},
        {"/opt/x/lcldown.sh", "", {"/bin/sh", "/opt/x/lcldown.sh"}},
        {"/opt/x/RSDOWN.BAT", "now", {"/bin/sh", "/opt/x/RSDOWN.BAT", "now"}},
        {"", "", {}},
        {"  ", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildCommandArgv(c.command, c.parameters), c.argv) << c.command;
    }
}

// ---- Versions ------------------------------------------------------------

OsIdentity Windows(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, std::string csd = "") {
    // The distribution is left as it is by default, so the name in the text has to come from the
    // numbers.
    OsIdentity id;
    id.platformId = platform;
    id.majorVersion = major;
    id.minorVersion = minor;
    id.buildNumber = build;
    id.csdVersion = std::move(csd);
    return id;
}

TEST(WindowsVersionTest, TextFollowsTheVersionTable) {
    const uint32_t nt = OsIdentity::kWinNT, w9x = OsIdentity::kWin9x;
    // NT 6.1 without a distribution reads "Not recognized" in the table below. With one, the
    // distribution name takes that place.
    OsIdentity linux = Windows(nt, 6, 1, 0);
    linux.distribution = "Debian GNU/Linux 12 (bookworm)";
    // The minor version is padded to two digits, so 5.1 shows as 5.01. On the 9x family only the
    // low 16 bits of the build count: 0x040A07CE has 0x07CE there, which is 1998, while its high
    // half repeats version 4.10. A service pack text follows a colon with its blanks kept, and an
    // empty one leaves the colon out.
    struct Case {
        OsIdentity id;
        const char* text;
    } cases[] = {
        {Windows(nt, 5, 1, 2600, "Service Pack 2"), "Windows XP (Version 5.01.2600: Service Pack 2)"},
        {Windows(w9x, 4, 10, 0x040A07CE), "Windows 98 (Version 4.10.1998)"},
        {Windows(w9x, 4, 0, 950), "Windows 95 (Version 4.00.950)"},
        {Windows(w9x, 4, 90, 3000, " A "), "Windows ME (Version 4.90.3000:  A )"},
        {Windows(nt, 4, 0, 1381, "Service Pack 6"), "Windows NT (Version 4.00.1381: Service Pack 6)"},
        {Windows(nt, 5, 0, 2195), "Windows 2000 (Version 5.00.2195)"},
        {Windows(nt, 5, 2, 3790), "Windows 2003 (Version 5.02.3790)"},
        {Windows(nt, 6, 0, 6002, "Service Pack 2"), "Windows Vista (Version 6.00.6002: Service Pack 2)"},
        {Windows(nt, 6, 1, 7601, "Service Pack 1"), "Not recognized (Version 6.01.7601: Service Pack 1)"},
        {Windows(w9x, 4, 3, 1), "Not recognized (Version 4.03.1)"},
        {Windows(OsIdentity::kWin32s, 3, 10, 1), "Not recognized (Version 3.10.1)"},
        {linux, "Debian GNU/Linux 12 (bookworm) (Version 6.01.0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetWindowsVersionText(c.id), c.text);
    }
}

TEST(WindowsVersionTest, FamilyAndVistaTests) {
    // Major version 4 is below Vista's 6, yet the expected answer is true: for a system with a
    // distribution name the kernel number must not decide.
    OsIdentity oldKernel = Windows(OsIdentity::kWinNT, 4, 19, 0);
    oldKernel.distribution = "Some Linux";
    struct Case {
        OsIdentity id;
        bool nt, vista;
    } cases[] = {
        {Windows(OsIdentity::kWinNT, 5, 1, 2600), true, false},
        {Windows(OsIdentity::kWinNT, 5, 2, 3790), true, false},
        {Windows(OsIdentity::kWinNT, 6, 0, 6000), true, true},
        {Windows(OsIdentity::kWin9x, 4, 10, 1998), false, false},
        {oldKernel, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWinNT(c.id), c.nt) << GetWindowsVersionText(c.id);
        EXPECT_EQ(IsVistaOrLater(c.id), c.vista) << GetWindowsVersionText(c.id);
    }
    // The forms without an argument ask about the running system, which has to count as NT family
    // and as Vista or later.
    EXPECT_TRUE(IsWinNT());
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_FALSE(RegisterAsService9x(true));
    OsVersionInfo info;
    ASSERT_TRUE(GetOSVersionInfo(info));
    // 148 bytes is the size of the ANSI OSVERSIONINFO record: five 4-byte numbers and a text of
    // 128 characters, 5 * 4 + 128. Platform 2 is the NT family.
    EXPECT_EQ(info.size, 148u);
    EXPECT_EQ(info.platformId, 2u);
    // rfind with position 0 can only match at the start, so this checks the beginning of the text
    // and leaves the version numbers open.
    EXPECT_EQ(GetWindowsVersionText().rfind(platform::CurrentOsIdentity().distribution + " (Version ", 0), 0u);
}

TEST(FileVersionTest, ProgramsShowTheirVersionRecord) {
    // This test binary links the version record like every program.
    EXPECT_EQ(GetFileVersionText(fs::read_symlink("/proc/self/exe").string()),
              fmt::format("Version {}.{}.{}  (Build {})", ONDALINK_VERSION_MAJOR, ONDALINK_VERSION_MINOR,
                          ONDALINK_VERSION_PATCH, ONDALINK_VERSION_BUILD));
    // A program without a version record gives the same empty text as a file that does not exist.
    // Callers cannot tell the two apart by the result.
    EXPECT_EQ(GetFileVersionText(test::ProbeProgram()), "");
    EXPECT_EQ(GetFileVersionText("/nonexistent/program"), "");
}

TEST(MemoryTextTest, ThousandsSeparatedKilobytes) {
    struct Case {
        uint64_t kb;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {999, "999 KB"},
        {1000, "1,000 KB"},
        {16384256, "16,384,256 KB"},
        {123456789012, "123,456,789,012 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKilobytes(c.kb), c.text);
    }
    // The amount of memory differs between machines, so only the shape is checked: one to three
    // digits, then groups of three after commas.
    EXPECT_TRUE(std::regex_match(GetPhysicalMemoryText(), std::regex(R"(\d{1,3}(,\d{3})* KB)")))
        << GetPhysicalMemoryText();
}

// ---- Message boxes -----------------------------------------------------------

class RecordingUi : public DesktopUi {
public:
    // Keeps what a box was asked to show together with the cursor at that moment, as the cursor is
    // changed back once the box is gone.
    struct Box {
        std::string text, caption;
        unsigned flags;
        int cursorWhileShown;
    };
    // Returns at once with the preset answer, so code that blocks on a box can run in a test.
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        boxes.push_back({text, caption, flags, cursor});
        return answer;
    }
    void SetCursor(int c) override { cursor = c; }
    void ShowHelp(const std::string& file, int context) override {
        help.push_back(file + "#" + std::to_string(context));
    }
    void Beep() override { ++beeps; }

    std::vector<Box> boxes;
    std::vector<std::string> help;
    int answer = kIdOk;
    int cursor = kCursorDefault;
    int beeps = 0;
};

class MessageBoxTest : public ::testing::Test {
protected:
    // The hook is process-wide. While ui_ is installed, the message box functions reach it instead
    // of stderr.
    void SetUp() override { DesktopUiHook::Instance().Install(ui_); }
    void TearDown() override {
        // Later tests count on there being no UI, among them the headless one, which reads the
        // texts from stderr.
        DesktopUiHook::Instance().Install(nullptr);
        int ignored;
        // The current cursor is kept outside the UI object and would carry an hourglass over to
        // the next test. The previous value is handed out through the first argument and is not
        // needed here.
        SetScreenCursor(ignored, kCursorDefault);
    }
    std::shared_ptr<RecordingUi> ui_ = std::make_shared<RecordingUi>();
};

TEST_F(MessageBoxTest, ProductBoxIsTaskModalWithDefaultCursorThenRestoresIt) {
    int previous = 1;
    SetScreenCursor(previous, kCursorHourGlass);
    EXPECT_EQ(previous, kCursorDefault);
    ui_->answer = kIdCancel;
    // The hourglass set above must give way to the default cursor while the box is up and come
    // back afterwards. The caller's flags are kept and kMbTaskModal is added to them.
    EXPECT_EQ(ProductMessageBox("text", kMbOkCancel | kMbIconWarning), kIdCancel);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].caption, "Ondalink");
    EXPECT_EQ(ui_->boxes[0].flags, kMbOkCancel | kMbIconWarning | kMbTaskModal);
    EXPECT_EQ(ui_->boxes[0].cursorWhileShown, kCursorDefault);
    EXPECT_EQ(ui_->cursor, kCursorHourGlass);
    EXPECT_EQ(ui_->beeps, 0) << "the NT family does not beep";

    ui_->answer = 0;  // could not be shown
    // The 0 is not passed on to the caller: a box with only an OK button answers kIdOk.
    EXPECT_EQ(AppMessageBox("t", "Caption", kMbOk), kIdOk);
    EXPECT_EQ(ui_->boxes[1].caption, "Caption");
}

TEST_F(MessageBoxTest, AskYesNoIsTrueOnlyForYes) {
    ui_->answer = kIdYes;
    EXPECT_TRUE(AskYesNo("Stop?"));
    // 36 is the yes/no button set, 4, plus the question icon, 32.
    EXPECT_EQ(ui_->boxes.back().flags, 36u | kMbTaskModal);
    ui_->answer = kIdNo;
    EXPECT_FALSE(AskYesNo("Stop?"));
    // A question that could not be shown counts as refused, so the action asked about is not
    // taken.
    ui_->answer = 0;
    EXPECT_FALSE(AskYesNo("Stop?"));

    test::TempDir dir;
    // The lookup goes by section and key: the two questions lie in different sections and are
    // fetched through their section names.
    test::WriteFile(dir.File("English.lng"),
                    "[VARROW]\r\nStopServerQuest=Stop the server ?\r\n"
                    "[RS]\r\nStopQuest=Stop RS System?^Commands will wait.^^Sure?\r\n");
    ui_->answer = kIdYes;
    EXPECT_TRUE(AskLangQuestion(dir.File("English.lng"), "VARROW", "StopServerQuest"));
    EXPECT_EQ(ui_->boxes.back().text, "Stop the server ?");
    // A language text's "^" is a line break, never shown as such.
    EXPECT_TRUE(AskLangQuestion(dir.File("English.lng"), "RS", "StopQuest"));
    EXPECT_EQ(ui_->boxes.back().text, "Stop RS System?\rCommands will wait.\r\rSure?");
}

TEST_F(MessageBoxTest, BlockingNoticesAndInvalidSetup) {
    ShowErrorMessage("e", false);
    ShowWarningMessage("w", false);
    ShowInfoMessage("i", false);
    ShowInvalidSetup();
    // Stops the test here if a box is missing, because the checks below index into the list.
    ASSERT_EQ(ui_->boxes.size(), 4u);
    EXPECT_EQ(ui_->boxes[0].flags, 16u | kMbTaskModal);
    EXPECT_EQ(ui_->boxes[1].flags, 48u | kMbTaskModal);
    EXPECT_EQ(ui_->boxes[2].flags, 64u | kMbTaskModal);
    EXPECT_EQ(ui_->boxes[3].text, "Invalid setup.\r\n Pls. uninstall and then install this software again.");
    EXPECT_EQ(ui_->boxes[3].flags, 16u | kMbTaskModal);
    EXPECT_EQ(ui_->boxes[3].caption, "Ondalink");
}

// Language texts mark line breaks with "^"; whichever box path a program
// takes, the user sees the breaks, never the sign.
TEST_F(MessageBoxTest, EveryBlockingBoxShowsCaretsAsLineBreaks) {
    test::TempDir dir;
    test::WriteFile(dir.File("English.lng"), "[QUENDA]\r\nAsk=One^Two^^Three\r\n");
    // The path name is there for the failure message. std::function is used because the
    // AskLangQuestion case captures the folder, which a plain function pointer could not hold.
    struct Case {
        const char* path;
        std::function<void()> show;
    } cases[] = {
        {"AppMessageBox", [] { AppMessageBox("One^Two^^Three", "Caption", kMbOk); }},
        {"ProductMessageBox", [] { ProductMessageBox("One^Two^^Three", kMbYesNoCancel | kMbIconQuestion); }},
        {"BeepMessageBox", [] { BeepMessageBox("One^Two^^Three", kMbOk); }},
        {"AskYesNo", [] { AskYesNo("One^Two^^Three"); }},
        {"AskLangQuestion", [&] { AskLangQuestion(dir.File("English.lng"), "QUENDA", "Ask"); }},
        {"ShowErrorMessage", [] { ShowErrorMessage("One^Two^^Three", false); }},
        {"ShowWarningMessage", [] { ShowWarningMessage("One^Two^^Three", false); }},
        {"ShowInfoMessage", [] { ShowInfoMessage("One^Two^^Three", false); }},
    };
    for (const Case& c : cases) {
        // Each case is judged by its own box, which is then found at index 0.
        ui_->boxes.clear();
        c.show();
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.path;
        EXPECT_EQ(ui_->boxes[0].text, "One\rTwo\r\rThree") << c.path;
    }
    // Without a UI the same call writes to stderr. There a caret becomes a line feed, not the
    // carriage return used for boxes.
    DesktopUiHook::Instance().Install(nullptr);
    testing::internal::CaptureStderr();
    ShowErrorMessage("One^Two", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ondalink: One\nTwo\n") << "without a display";
}

TEST_F(MessageBoxTest, HelpGoesToTheInstalledUi) {
    ShowHelpContents("help/varrow.html", 120);
    // The recorder joins file and context number with "#", so one text checks both.
    EXPECT_EQ(ui_->help, std::vector<std::string>{"help/varrow.html#120"});
}

// Uses no fixture, so no UI is installed and the message functions take the headless road.
TEST(HeadlessMessageBoxTest, TextGoesToStderrAndTheSafeAnswerIsGiven) {
    // With nobody to ask, the answer is the one that does not go ahead: Cancel where there is such
    // a button, otherwise No or Abort. A box with only OK answers OK.
    struct Case {
        unsigned flags;
        int answer;
    } cases[] = {
        {kMbOk | kMbIconInformation, kIdOk}, {kMbOkCancel, kIdCancel},    {kMbYesNo | kMbIconQuestion, kIdNo},
        {kMbYesNoCancel, kIdCancel},         {kMbRetryCancel, kIdCancel}, {kMbAbortRetryIgnore, kIdAbort},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultMessageBoxAnswer(c.flags), c.answer) << c.flags;
    }
    testing::internal::CaptureStderr();
    // The headless answer to a yes/no box is No, which AskYesNo turns into false.
    EXPECT_FALSE(AskYesNo("Stop the server ?"));
    ShowInvalidSetup();
    std::string err = testing::internal::GetCapturedStderr();
    // The setup message contains "\r\n" when shown in a box; on stderr it comes out as a single
    // line feed.
    EXPECT_EQ(err,
              "Ondalink: Stop the server ?\n"
              "Ondalink: Invalid setup.\n Pls. uninstall and then install this software again.\n");
}

// ---- Instances and windows -------------------------------------------------

TEST_F(MessageBoxTest, SecondInstanceIsRefusedWithOneMessage) {
    // The locks exclude each other even within one process, so one test can play several
    // instances.
    platform::NamedMutex first;
    platform::NamedMutex second;
    EXPECT_TRUE(CheckSingleInstance(first, "QorUpsConfig", "Already running"));
    EXPECT_TRUE(ui_->boxes.empty());
    EXPECT_FALSE(CheckSingleInstance(second, "QorUpsConfig", "Already running"));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Already running");
    EXPECT_EQ(ui_->boxes[0].flags, 16u | kMbTaskModal);

    platform::NamedMutex third;
    // An empty message still refuses the second instance but shows no box, for programs that
    // should give way silently.
    EXPECT_FALSE(CheckSingleInstance(third, "QorUpsConfig", ""));
    EXPECT_EQ(ui_->boxes.size(), 1u) << "no message, no box";
    // Once the first holder lets go, the name is free again, and a mutex object that was refused
    // before can take it.
    first.Release();
    EXPECT_TRUE(CheckSingleInstance(third, "QorUpsConfig", "Already running"));

    platform::NamedMutex bad;
    // This name cannot be locked at all. The program is refused as well, but the box has to give a
    // different reason.
    EXPECT_FALSE(CheckSingleInstance(bad, "../escape", "Already running"));
    EXPECT_NE(ui_->boxes.back().text, "Already running") << "a failed lock is not another instance";
}

class WindowOwner {
public:
    // Plays the program that owns a window class. The callback captures this, so the object must
    // stay at its address while the window exists; the tests hold it through a unique_ptr.
    explicit WindowOwner(const std::string& className) {
        auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(className));
        owner_ = platform::WindowClassOwner::Create(*dir, className, [this](platform::WindowCommand c) {
            (c == platform::WindowCommand::Close ? closes_ : activations_)++;
        });
    }
    bool Exists() const { return owner_ != nullptr; }
    void Destroy() { owner_.reset(); }
    // The counters are atomic because the test polls them while commands may be arriving on
    // another thread.
    std::atomic<int> closes_{0};
    std::atomic<int> activations_{0};

private:
    // Declared after the counters and therefore destroyed before them, so the callback never
    // counts into members that are already gone.
    std::unique_ptr<platform::WindowClassOwner> owner_;
};

TEST(WindowTest, FindActivateAndCloseByClass) {
    // A handle of 0 means that no window of the class exists.
    EXPECT_EQ(FindWindowByClass("TFrmQuenda"), 0u);
    auto owner = std::make_unique<WindowOwner>("TFrmQuenda");
    ASSERT_TRUE(owner->Exists());
    WindowHandle handle = FindWindowByClass("TFrmQuenda");
    EXPECT_NE(handle, 0u);

    ActivatePreviousInstance("TFrmQuenda");
    // The activation reaches the owner some time after the call, so the test polls for it.
    EXPECT_TRUE(test::WaitUntil([&] { return owner->activations_ > 0; }));

    // The owner closes its window when told; CloseWindowByClass returns once it is gone.
    auto closing = std::async(std::launch::async, [] { CloseWindowByClass("TFrmQuenda"); });
    // CloseWindowByClass blocks until the window is gone, so it runs on a thread of its own. This
    // thread waits for the close command before it destroys the owner; the other way round there
    // might be no window left to receive it.
    ASSERT_TRUE(test::WaitUntil([&] { return owner->closes_ > 0; }));
    owner->Destroy();
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(FindWindowByClass("TFrmQuenda"), 0u);

    // Nothing to close, nothing to activate: both return at once.
    CloseWindowByClass("TFrmQuenda");
    ActivatePreviousInstance("TFrmQuenda");
}

TEST(WindowTest, TaskbarChangeIsSeenOncePerNewTaskbar) {
    // The caller keeps the last taskbar handle, and TaskbarWindowChanged updates it. The change is
    // therefore reported once, and a second call with the same window gives false.
    WindowHandle remembered = 0;
    EXPECT_FALSE(TaskbarWindowChanged(remembered)) << "no taskbar window on Linux";
    EXPECT_EQ(FindTaskbarWindow(), 0u);

    auto taskbar = std::make_unique<WindowOwner>("Shell_TrayWnd");
    ASSERT_TRUE(taskbar->Exists());
    EXPECT_TRUE(TaskbarWindowChanged(remembered));
    EXPECT_NE(remembered, 0u);
    EXPECT_FALSE(TaskbarWindowChanged(remembered));
    taskbar.reset();
    // A restarted taskbar is a new window.
    WindowHandle before = remembered;
    // Later than one tick of the file-time clock, as a real restart is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taskbar = std::make_unique<WindowOwner>("Shell_TrayWnd");
    EXPECT_TRUE(TaskbarWindowChanged(remembered));
    // The new handle must differ although the class name is the same, as the change is recognised
    // by comparing handles.
    EXPECT_NE(remembered, before);
}

// ---- Formats and shutdown ----------------------------------------------------

TEST(FormatTest, FixedDateAndTimeWhateverTheSettingsWere) {
    FormatSettings settings;
    settings.dateSeparator = '.';
    settings.shortDateFormat = "d/m/yy";
    settings.timeSeparator = '.';
    settings.longTimeFormat = "h:nn";
    platform::LocalTime t{2026, 1, 5, 7, 8, 9, 0, 1};  // Monday 5 January 2026, 07:08:09
    // The "/" in the date format and the ":" in the time format stand for the separators of the
    // settings, so "d/m/yy" with '.' gives 5.1.26 and "h:nn" gives 7.08.
    EXPECT_EQ(FormatDate(t, settings), "5.1.26");
    EXPECT_EQ(FormatTime(t, settings), "7.08");

    // Overwrites formats as well as separators. Day, month and hour now have two digits and the
    // year four, whatever was set before.
    SetFixedFormatSettings(settings);
    EXPECT_EQ(settings.decimalSeparator, '.');
    EXPECT_EQ(settings.thousandSeparator, ',');
    EXPECT_EQ(FormatDate(t, settings), "05/01/2026");
    EXPECT_EQ(FormatTime(t, settings), "07:08:09");
    t.hour = 23;
    t.day = 31;
    t.month = 12;
    EXPECT_EQ(FormatDate(t, settings) + " " + FormatTime(t, settings), "31/12/2026 23:08:09");
}

TEST(ExitWindowsTest, FlagsTable) {
    // The flags are bits: 1 shut down, 2 reboot, 4 force, 8 power off. Reboot wins over power off,
    // so all three true give 2 + 4 = 6; force with power off gives 8 + 4 = 12. With neither reboot
    // nor power off, 1 remains, or 5 when forced.
    struct Case {
        bool force, powerOff, reboot;
        uint32_t flags;
    } cases[] = {
        {true, false, true, 6},  {false, true, false, 8}, {true, true, true, 6},   {false, false, false, 1},
        {true, false, false, 5}, {false, true, true, 2},  {true, true, false, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitWindowsFlags(c.force, c.powerOff, c.reboot), c.flags) << c.force << c.powerOff << c.reboot;
    }
}

TEST(ExitWindowsTest, DirectExitGoesThroughTheShutdownLayersDryRun) {
    test::TempDir dir;
    const std::string dryRun = dir.File("dry-run.log");
    // Must be set before the first exit call: it has the shutdown layer write its command to the
    // log.
    test::ScopedEnv dryRunEnv("ONDALINK_SHUTDOWN_DRYRUN", dryRun);
    EXPECT_TRUE(ExitWindowsDirect(true, false, true));
    EXPECT_TRUE(ExitWindowsDirect(false, true, false));
    // Both calls append a line, in order: 6 is a forced reboot, 8 a power off. The commands are
    // taken from ShutdownCommand, so the test does not fix their wording.
    EXPECT_EQ(test::ReadFile(dryRun),
              fmt::format("flags=6 command={}\nflags=8 command={}\n", fmt::join(platform::ShutdownCommand(6), " "),
                          fmt::join(platform::ShutdownCommand(8), " ")));
    // The call only has to return; there is no result to compare.
    CloseWinPopup();
}

}  // namespace
}  // namespace ondalink
