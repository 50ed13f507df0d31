/*
 * Checks how a configured program path becomes an argv, which programs go to the console user's
 * session, and the error and log texts read from the language file. The argv and session decisions
 * are tested as plain functions first, then through RsSystemActions with real scripts. There the
 * environment variables divert console launches into a file, so a launch in the server's own
 * context shows as a marker file and a console launch as a line in that log.
 */
#include "rs/core/RsActions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Process.h"
#include "rs/core/RsError.h"
#include "rs/core/RsServer.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::rs {
namespace {

TEST(RsActions, ConfiguredFilesRunWhole) {
    EXPECT_EQ(ConfiguredProgramArgv("/opt/my scripts/rs down.sh"),
              (std::vector<std::string>{"/bin/sh", "/opt/my scripts/rs down.sh"}));
    EXPECT_EQ(ConfiguredProgramArgv("/opt/x.CMD"), (std::vector<std::string>{"/bin/sh", "/opt/x.CMD"}));
    // Without a script extension the string is one program name: the blank and "--flag" stay part
    // of argv[0].
    EXPECT_EQ(ConfiguredProgramArgv("/opt/my tool --flag"), (std::vector<std::string>{"/opt/my tool --flag"}));
}

TEST(RsActions, WhereConfiguredFilesRun) {
    struct Case {
        const char* path;
        bool vista;
        bool userAtConsole;
        bool console;
    } cases[] = {
        {"/opt/rsdown.sh", true, true, false},  // scripts keep the server's rights
        {"/opt/tool", true, true, true},
        {"/opt/tool", true, false, false},
        {"/opt/tool", false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunsInConsoleSession(c.path, c.vista, c.userAtConsole), c.console) << c.path << c.vista;
    }
}

TEST(RsActions, ScriptRunsInTheServersOwnContext) {
    test::TempDir dir("rs-actions");
    const std::string marker = dir.File("ran");
    const std::string script = dir.File("my script.sh");
    test::WriteFile(script, "echo ran > '" + marker + "'\n");
    const std::string launches = dir.File("launches");
    test::ScopedEnv user("ONDALINK_CONSOLE_SESSION_USER", "present");
    test::ScopedEnv log("ONDALINK_CONSOLE_SESSION_LOG", launches);

    RsSystemActions actions(true);
    actions.RunScript(script);
    // The script's own output is polled for, since the launch does not promise that the script has
    // finished.
    EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(marker) == "ran\n"; }));
    actions.RunScript("/opt/not a script");
    // One entry only: the script launched before it left no line here.
    EXPECT_EQ(test::ReadFile(launches), platform::EncodeArgv({"/opt/not a script"}) + "\n");

    // The alive-failure program runs in the server's own context, even
    // while a user is at the console.
    std::filesystem::remove(marker);
    actions.RunAliveExecute(script);
    EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(marker) == "ran\n"; }));
    EXPECT_EQ(test::ReadFile(launches), platform::EncodeArgv({"/opt/not a script"}) + "\n");
}

TEST(RsError, TextsOfTheStartErrors) {
    test::RsInstallFolder folder;
    const std::string lng = folder.Path("languages/English.lng");
    // The ERRORS texts are shared with the UPS server; their wording is the
    // language file's.
    const std::string portText = ReadLangText(lng, "ERRORS", "100006");
    // Without a placeholder the comparison below could pass with the port missing from the text.
    ASSERT_NE(portText.find('$'), std::string::npos);
    EXPECT_EQ(RsErrorText(lng, kRsErrorPortInUse, "6005"),
              "Error Code: 100006 - " + ExpandText(portText, "6005") + " " + ReadLangText(lng, "ERRORS", "100001"));
    // 13 is a plain system error, so the system's own wording is used with the number behind it.
    EXPECT_EQ(RsErrorText(lng, 13, "6005"), "Permission denied (error code: 13)");
}

TEST(RsLanguage, EveryKeyTheServerReadsIsInTheLanguageFile) {
    test::RsInstallFolder folder;
    const std::string lng = folder.Path("languages/English.lng");
    for (const RsLogKey& k : kRsLogKeys) {
        EXPECT_NE(ReadLangText(lng, kRsLangSection, k.key), "") << k.key;
    }
    EXPECT_NE(ReadLangText(lng, kRsLangSection, "StopQuest"), "");
    for (int number : {100001, kRsErrorObjects, kRsErrorSocketKind, kRsErrorPortInUse}) {
        EXPECT_NE(ReadLangText(lng, "ERRORS", std::to_string(number)), "") << number;
    }
}

}  // namespace
}  // namespace ondalink::rs
