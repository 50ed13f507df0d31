/*
 * Checks the message box program: how its arguments give a message and an icon, how the shown text
 * is built, and what the staged program does with no display. The parsing tests call the functions
 * directly and compare whole results. The fixture tests start the program as a child and read the
 * notice from its stderr, under both names it has in the tree. They are built only when
 * ONDALINK_HAVE_TOLLIVER is defined.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/tolliver/MessageBoxOptions.h"

namespace ondalink::tools {
namespace {

namespace fs = std::filesystem;

// The value runs from the first occurrence of the switch to the end of that argument, then loses
// the blanks around it. Both switches are searched in the same argument, so "/M:one /I:16" gives
// the message "one /I:16" and the icon "16".
TEST(MessageBoxOptionsTest, SwitchesAreFoundAnywhereInAnyCase) {
    struct Case {
        std::vector<std::string> args;
        MessageBoxOptions expected;
    } cases[] = {
        {{"/M:Mains failure", "/I:48"}, {"Mains failure", "48"}},
        {{"/m:  Keep  inner   blanks  ", "/i: 16 "}, {"Keep  inner   blanks", "16"}},
        {{"/I:64"}, {"", "64"}},
        {{"/M:first", "/M:second"}, {"second", ""}},
        {{"/M:one /I:16"}, {"one /I:16", "16"}},          // one argument sets both
        {{"xx/M:Case Kept /m:"}, {"Case Kept /m:", ""}},  // first occurrence
        {{"/M:^ and $ stay"}, {"^ and $ stay", ""}},
        {{"/M:a", "/I:16", "/M:", "/I:x"}, {"", "x"}},  // later ones replace, also with nothing
        {{"/X:nothing", "M:no"}, {"", ""}},
        {{"/M:\n  text \t"}, {"text", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseMessageBoxOptions(c.args), c.expected) << ::testing::PrintToString(c.args);
    }
}

TEST(MessageBoxOptionsTest, OnlyTheThreeIconNumbersHaveAnImage) {
    EXPECT_EQ(IconImageIndex("64"), 0);
    EXPECT_EQ(IconImageIndex("48"), 1);
    EXPECT_EQ(IconImageIndex("16"), 2);
    // 4294967312 is 2^32 + 16: cut down to 32 bits it would pass for 16 and get an image.
    for (const char* none : {"", "32", "0", "abc", "16x", "-16", "4294967312"}) {
        EXPECT_EQ(IconImageIndex(none), std::nullopt) << none;
    }
}

// One-digit values show the padding with zeros, and day 7 with month 3 would reveal a swapped
// order.
TEST(MessageBoxOptionsTest, TextIsDateTimeTwoLineBreaksAndTheMessage) {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    t.second = 1;
    EXPECT_EQ(MessageBoxText(t, "UPS on battery ^ $"), "07/03/2026 09:05:01\r\n\r\nUPS on battery ^ $");
}

TEST(MessageBoxOptionsTest, ConsoleNoticeCannotDriveTheTerminal) {
    // A "\r\n" pair and a lone "\r" each become one "\n", the tab stays, and the escape and bell
    // characters become "?".
    EXPECT_EQ(ConsoleNoticeText("01/01/2026 00:00:00\r\n\r\nline1\nline2\r\x1b[2Jx\x07\ty"),
              "Ondalink: 01/01/2026 00:00:00\n\nline1\nline2\n?[2Jx?\ty\n");
}

#ifdef ONDALINK_HAVE_TOLLIVER
// The real program without a display: the notice goes to stderr, exactly as
// given, and nothing in it is run.
class TolliverProgram : public ::testing::Test {
protected:
    test::ProgramResult Run(const std::vector<std::string>& args, const std::string& program = "bin/Tolliver") {
        std::vector<std::string> argv{test::StagedProgram(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, test::ToolEnvironment(tmp_.File("dryrun.log")), 10000);
    }
    test::TempDir tmp_{"tolliver"};
};

TEST_F(TolliverProgram, ShowsNothingWithoutAMessage) {
    // "/M:   " is trimmed to an empty message, so it counts as none even though an icon is given.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"/I:16"}, {"/M:   ", "/I:48"}}) {
        const auto result = Run(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "") << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(TolliverProgram, HostileTextIsOneArgumentAndRunsNothing) {
    // The marker file is the evidence: the text tries to create it through a separator, both forms
    // of command substitution and a redirection, so a shell that read the text would leave it
    // behind. The "%s %n" at the end would show a text used as a format string.
    const std::string marker = tmp_.File("pwned");
    const std::string text = "Say \"hi\" 'there'; touch " + marker + " $(touch " + marker + ") `touch " + marker +
                             "` | & > " + marker + "\nsecond line %s %n";
    for (const char* program : {"bin/Tolliver", "bin/drennel"}) {
        const auto result = Run({"/M:" + text, "/I:16"}, program);
        ASSERT_EQ(result.exitCode, 0) << program;
        const std::string prefix = "Ondalink: ";
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        // "dd/MM/yyyy hh:mm:ss", an empty line, then the text as given.
        const std::string rest = result.err.substr(prefix.size());
        // 19 characters of date and time plus two line breaks make 21; the check also keeps the
        // substr calls below within range.
        ASSERT_GE(rest.size(), 21u);
        // The time is that of the run, so only its separators are compared: slashes at 2 and 5,
        // colons at 13 and 16.
        EXPECT_EQ(rest.substr(2, 1) + rest.substr(5, 1) + rest.substr(13, 1) + rest.substr(16, 1), "//::");
        EXPECT_EQ(rest.substr(19), "\n\n" + text + "\n");
        EXPECT_FALSE(fs::exists(marker)) << program;
    }
}

TEST(TolliverTreeTest, DrennelIsTheMessageBoxProgramInEveryTree) {
    // read_symlink gives the stored target, not a resolved path. A bare name points into the
    // link's own folder, so it still holds when the tree lies elsewhere.
    EXPECT_EQ(fs::read_symlink(test::StagedProgram("bin/drennel")), "Tolliver");
    test::StagedTree tree;
    EXPECT_EQ(fs::read_symlink(tree.Path("bin/drennel")), "Tolliver");
    EXPECT_TRUE(fs::is_regular_file(tree.Path("bin/Tolliver")));
}

#endif  // ONDALINK_HAVE_TOLLIVER

}  // namespace
}  // namespace ondalink::tools
