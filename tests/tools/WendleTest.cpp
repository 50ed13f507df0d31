/*
 * Checks the program that writes the two shutdown scripts, from the quoting of a path to a script
 * really run by the shell. The fixture tests call RunScriptMaker on a temporary tree and compare
 * its output and the files it leaves, including after failed writes. The last tests use the staged
 * programs and the staged tree itself. A script that exists is kept unless "/F" comes first, so
 * several tests put known text in a script beforehand to see whether a run touched it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/wendle/ScriptMaker.h"

namespace ondalink::tools {
namespace {

namespace fs = std::filesystem;

// Printed by each run, so a run that writes nothing gives exactly this text.
constexpr const char* kBanner = "Scripts Maker - 1.2.2.5\nWrites the shutdown scripts of Ondalink\n\n";

// Nothing can be escaped inside single quotes, so a quote in the path closes them, adds \' and
// opens them again: it's becomes 'it'\''s'. An empty string must give '' or the shell would see no
// argument at all.
TEST(ScriptMakerTest, ShellQuoteKeepsEveryCharacterLiteral) {
    EXPECT_EQ(ShellQuote("/opt/ondalink/bin/Quillon"), "'/opt/ondalink/bin/Quillon'");
    EXPECT_EQ(ShellQuote("/a b/it's/$(x);`y`"), "'/a b/it'\\''s/$(x);`y`'");
    EXPECT_EQ(ShellQuote(""), "''");
}

// The program path is quoted but the switches are not, so the shell passes "/F" and "/T:10" as two
// arguments.
TEST(ScriptMakerTest, ScriptHasFiveLfLines) {
    EXPECT_EQ(ShutdownScriptText("/opt/my tree/bin/Quillon", "/F /T:10"),
              "#!/bin/sh\n\n'/opt/my tree/bin/Quillon' /F /T:10\n\n#  -- End of file --\n");
}

// The first argument is compared whole apart from case: "/FF" and " /F" do not count.
TEST(ScriptMakerTest, OnlyTheFirstArgumentCanAskForOverwrite) {
    struct Case {
        std::vector<std::string> args;
        bool overwrite;
    } cases[] = {{{}, false},          {{"/F"}, true},   {{"/f"}, true},  {{"/F", "x"}, true},
                 {{"x", "/F"}, false}, {{"/FF"}, false}, {{" /F"}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(OverwriteRequested(c.args), c.overwrite) << ::testing::PrintToString(c.args);
    }
}

class ScriptMakerRun : public ::testing::Test {
protected:
    // The folder has to be made here because the script maker does not create it.
    void SetUp() override { fs::create_directories(tmp_.path() / "script/system"); }
    // The trailing slash belongs to the base: paths are made by appending to it directly.
    std::string Base() const { return tmp_.path().string() + "/"; }
    std::string Script(const char* name) const { return Base() + "script/system/" + name; }
    // The result is 0 even in the tests where a script cannot be written, so failures show in the
    // returned text and not in the exit code.
    std::string Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        EXPECT_EQ(RunScriptMaker(Base(), args, out), 0);
        return out.str();
    }

    test::TempDir tmp_{"wendle"};
};

TEST_F(ScriptMakerRun, WritesBothScriptsInOrderThenLeavesThemAlone) {
    EXPECT_EQ(Run({}), std::string(kBanner) + Script("lcldown.sh") + "\n" + Script("rsdown.sh") + "\n");
    EXPECT_EQ(test::ReadFile(Script("lcldown.sh")), ShutdownScriptText(Base() + "bin/Quillon", "/F"));
    EXPECT_EQ(test::ReadFile(Script("rsdown.sh")), ShutdownScriptText(Base() + "bin/Quillon", "/F /T:10"));

    // Text the program would never write itself, so finding it again proves that the file was not
    // rewritten.
    test::WriteFile(Script("lcldown.sh"), "kept\n");
    EXPECT_EQ(Run({"x", "/F"}), kBanner);  // "/F" counts only as the first argument
    EXPECT_EQ(test::ReadFile(Script("lcldown.sh")), "kept\n");

    EXPECT_EQ(Run({"/f"}), std::string(kBanner) + Script("lcldown.sh") + "\n" + Script("rsdown.sh") + "\n");
    EXPECT_EQ(test::ReadFile(Script("lcldown.sh")), ShutdownScriptText(Base() + "bin/Quillon", "/F"));
}

// Each script is decided on its own: one that exists does not hold back the other.
TEST_F(ScriptMakerRun, WritesOnlyTheMissingScript) {
    test::WriteFile(Script("lcldown.sh"), "kept\n");
    EXPECT_EQ(Run({}), std::string(kBanner) + Script("rsdown.sh") + "\n");
    EXPECT_EQ(test::ReadFile(Script("lcldown.sh")), "kept\n");
}

TEST_F(ScriptMakerRun, AScriptThatCannotBeWrittenIsReportedAndTheOtherIsStillWritten) {
    fs::create_directory(Script("lcldown.sh"));  // not a file: opening it fails even for root
    // The path is printed before the attempt is known to have failed, so it appears twice: once as
    // the progress line and once in the error. The second script follows after an empty line.
    EXPECT_EQ(Run({"/F"}), std::string(kBanner) + Script("lcldown.sh") + "\nERROR !!!\n" + Script("lcldown.sh") +
                               " not created.\nError: Is a directory\n\n" + Script("rsdown.sh") + "\n");
    EXPECT_TRUE(fs::is_regular_file(Script("rsdown.sh")));
}

// Replacing a file by renaming another over it needs write permission on the folder alone. This
// test therefore pins that the mode 0444 of the old script itself is respected, even with "/F".
TEST_F(ScriptMakerRun, AReadOnlyScriptIsReportedWithF) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
    test::WriteFile(Script("lcldown.sh"), "old\n");
    fs::permissions(Script("lcldown.sh"), fs::perms(0444));
    const std::string out = Run({"/F"});
    EXPECT_NE(out.find("ERROR !!!\n" + Script("lcldown.sh") + " not created.\nError: Permission denied\n\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_regular_file(Script("rsdown.sh")));
}

// A disk that fills up in the middle of a script: the file size limit makes
// every write past 12 bytes fail as a full disk would, in a child process.
// Neither a half-written script nor a destroyed old one may be left: the next
// run without "/F" would keep the broken file for ever.
TEST_F(ScriptMakerRun, AWriteThatFailsHalfwayLeavesNoHalfScript) {
    // One script exists and the other does not, so a single run covers both a failed replacement
    // and a failed first write.
    test::WriteFile(Script("rsdown.sh"), "#!/bin/sh\n\n'/old/bin/Quillon' /F /T:10\n");
    // A child process takes the limit, since a lowered hard limit cannot be raised again without
    // privileges. SIGXFSZ is ignored because its default action would kill the process, while
    // ignoring it makes the write return an error.
    const int reported = test::RunInChild([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit in bytes. "#!/bin/sh" and two line breaks take 11, so 12 ends the
        // file just after the opening quote of the command.
        const rlimit limit{12, 12};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::ostringstream out;
        RunScriptMaker(Base(), {"/F"}, out);
        const bool both = out.str().find(Script("lcldown.sh") + " not created.") != std::string::npos &&
                          out.str().find(Script("rsdown.sh") + " not created.") != std::string::npos;
        // A failed gtest check in the child would not reach the parent, so the outcome travels as
        // the exit code: 0 when both errors were reported, 3 otherwise.
        return both ? 0 : 3;
    });
    EXPECT_EQ(reported, 0) << "both failures are reported";

    EXPECT_FALSE(fs::exists(Script("lcldown.sh"))) << test::ReadFile(Script("lcldown.sh"));
    EXPECT_EQ(test::ReadFile(Script("rsdown.sh")), "#!/bin/sh\n\n'/old/bin/Quillon' /F /T:10\n");
    // Looks at the whole folder, so a temporary file left under some other name is found as well.
    for (const auto& entry : fs::directory_iterator(tmp_.path() / "script/system")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "rsdown.sh") << "left behind: " << name;
    }

    // The next run without "/F" writes the missing script whole.
    EXPECT_EQ(Run({}), std::string(kBanner) + Script("lcldown.sh") + "\n");
    EXPECT_EQ(test::ReadFile(Script("lcldown.sh")), ShutdownScriptText(Base() + "bin/Quillon", "/F"));
    // The mask keeps the nine read, write and execute bits. The script must be executable, not
    // just complete.
    EXPECT_EQ(fs::status(Script("lcldown.sh")).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(ScriptMakerRun, AMissingScriptFolderIsNotCreated) {
    fs::remove_all(tmp_.path() / "script");
    const std::string out = Run({});
    EXPECT_NE(out.find(Script("lcldown.sh") + " not created.\nError: No such file or directory\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(Script("rsdown.sh") + " not created."), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(tmp_.path() / "script"));
}

// The real programs in a tree whose folder name holds blanks, a quote and
// shell syntax: the script runs that one shutdown program with "/F", and the
// shell sees nothing but the path.
TEST(WendleProgramTest, ScriptInAFolderWithBlanksRunsTheShutdownProgramOnce) {
    test::TempDir tmp("wendle-e2e");
    const fs::path root = tmp.path() / "my tree's $(touch pwned); `x` dir";
    // The program is copied into this tree, and the output below is expected to name paths under
    // root: the base comes from where the program lies.
    test::PlaceProgram(root, "Wendle", test::StagedProgram("Wendle"));
    test::PlaceProgram(root, "bin/Quillon", test::StagedProgram("bin/Quillon"));
    fs::create_directories(root / "script/system");
    const std::string dryRun = tmp.File("dryrun.log");
    const auto env = test::ToolEnvironment(dryRun);

    const auto wendle = test::RunProgram({(root / "Wendle").string()}, env);
    ASSERT_EQ(wendle.exitCode, 0) << wendle.err;
    const std::string base = root.string() + "/";
    EXPECT_EQ(wendle.out,
              std::string(kBanner) + base + "script/system/lcldown.sh\n" + base + "script/system/rsdown.sh\n");
    const std::string lcldown = test::ReadFile(root / "script/system/lcldown.sh");
    // Within the single quotes the $(...) and the backticks stay plain characters; only the quote
    // in "tree's" needs the '\'' form.
    EXPECT_EQ(lcldown, "#!/bin/sh\n\n'" + tmp.path().string() +
                           "/my tree'\\''s $(touch pwned); `x` dir/bin/Quillon' /F\n\n#  -- End of file --\n");

    // A second run without "/F" leaves both alone.
    const auto again = test::RunProgram({(root / "Wendle").string()}, env);
    EXPECT_EQ(again.out, kBanner);

    // The dry-run setting passes from the shell to the shutdown program through the environment. A
    // single recorded line with flags 5, the default 1 plus 4 for "/F", shows one run with the
    // right switch.
    const auto script = test::RunProgram({"/bin/sh", (root / "script/system/lcldown.sh").string()}, env);
    ASSERT_EQ(script.exitCode, 0) << script.err;
    EXPECT_EQ(test::DryRunLines(dryRun), std::vector<std::string>{"flags=5 command=systemctl poweroff -i"});
    EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST(WendleProgramTest, StagedTreeCarriesTheScripts) {
    // An empty name gives the stage folder with a slash at its end, the form of base the script
    // maker uses. The script holds that full path, so a stage moved after its scripts were written
    // fails here.
    const std::string stage = test::StagedProgram("");
    EXPECT_EQ(test::ReadFile(stage + "script/system/rsdown.sh"), ShutdownScriptText(stage + "bin/Quillon", "/F /T:10"));
}

}  // namespace
}  // namespace ondalink::tools
