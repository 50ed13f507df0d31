/*
 * Checks how a help request turns into the page handed to xdg-open. The HelpRulesTest cases give
 * plain strings to the naming and keyword rules and need no help pages on disk. ShowHelpTest
 * builds a small help folder, puts a probe in the place of xdg-open through PATH, and reads from
 * the probe's record which page was asked for. StagedHelpTest looks at the installation tree
 * instead and needs ONDALINK_STAGE_DIR in the environment.
 */
#include "common/HtmlHelp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Process.h"
#include "tests/platform/ProbeRecord.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;

// Only the end of the whole name counts, so "a.chm/b.txt" fails although a folder in it ends in
// .chm.
TEST(HelpRulesTest, ChmNamesInAnyCase) {
    struct Case {
        const char* name;
        bool chm;
    } cases[] = {
        {"help/teskal.chm", true}, {"QUENDA.CHM", true},   {"x.Chm", true},         {"help/teskal.chm.bak", false},
        {"help/teskal", false},    {"a.chm/b.txt", false}, {"ondalink.pdf", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsChmFile(c.name), c.chm) << c.name;
    }
}

// The result 0 has two meanings: the first line names the viewer, or no line does. An empty list
// gives 0 as well, so a caller must check the size before using the index.
TEST(HelpRulesTest, SelectKeywordTakesTheFirstLineNamingTheViewer) {
    struct Case {
        const char* name;
        StringList lines;
        int index;
    } cases[] = {
        {"first line names it", {"StoHtmlHelp: battery", "Other: battery"}, 0},
        {"second line is the first to name it", {"Other: x", "StoHtmlHelp: x", "StoHtmlHelp: y"}, 1},
        {"never named", {"Other: x", "Another: y"}, 0},
        {"empty list", {}, 0},
        {"a line without colon is its own name", {"x", "StoHtmlHelp"}, 1},
        {"the name must match exactly", {"StoHtmlHelpX: a", "stohtmlhelp: b", "StoHtmlHelp : c"}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectKeyword(c.lines), c.index) << c.name;
    }
}

TEST(HelpRulesTest, HelpStringsRoundTripToTheirKeyword) {
    const StringList strings = GetHelpStrings("Battery test");
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], "StoHtmlHelp: Battery test");
    EXPECT_EQ(SelectKeyword(strings), 0);
    // The blank after the colon is not part of the keyword; a later colon is.
    EXPECT_EQ(KeywordOfHelpString(strings[0]), "Battery test");
    // Blanks at both ends go and the split is at the first colon: "StoHtmlHelp:  a: b " leaves "a:
    // b".
    EXPECT_EQ(KeywordOfHelpString("StoHtmlHelp:  a: b "), "a: b");
    // Unlike SelectKeyword, a list without the viewer gives -1 here, so "absent" and "first entry"
    // stay apart.
    EXPECT_EQ(TableOfContents({"WinHelp", "StoHtmlHelp"}), 1);
    EXPECT_EQ(TableOfContents({"WinHelp"}), -1);
}

// Only .htm and .html, in any case, count as an extension already present. Any other ending is
// kept as part of the name, so "v1.2" becomes "v1.2.htm".
TEST(HelpRulesTest, TopicsWithoutHtmlExtensionGetHtm) {
    struct Case {
        const char* topic;
        const char* page;
    } cases[] = {
        {"setup", "setup.htm"},           {"setup.htm", "setup.htm"},
        {"setup.HTML", "setup.HTML"},     {"setup.HtM", "setup.HtM"},
        {"setup.txt", "setup.txt.htm"},   {"v1.2", "v1.2.htm"},
        {"setup.htmx", "setup.htmx.htm"}, {"", ".htm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicFileName(c.topic), c.page) << c.topic;
    }
}

// A name with any folder part is returned unchanged, even a relative one such as
// "help/teskal.chm". The program folder is passed with its closing slash.
TEST(HelpRulesTest, BareHelpFileNameComesFromTheProgramFolder) {
    EXPECT_EQ(ResolveHelpFileName("teskal.chm", "/opt/ondalink/bin/"), "/opt/ondalink/bin/teskal.chm");
    EXPECT_EQ(ResolveHelpFileName("/opt/ondalink/help/teskal.chm", "/opt/ondalink/bin/"),
              "/opt/ondalink/help/teskal.chm");
    EXPECT_EQ(ResolveHelpFileName("help/teskal.chm", "/opt/ondalink/bin/"), "help/teskal.chm");
    // The test binary's own folder, as the programs' is bin/.
    EXPECT_EQ(ProgramFolder(), fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

// A help folder with its contents page and one context page, and a stub
// xdg-open first in PATH (the probe child, which writes down its argv).
class ShowHelpTest : public ::testing::Test {
protected:
    // Runs after the members below are initialised, so dir_ exists and PATH already names the bin
    // folder filled here. No teskal.chm is written: the pages lie in a folder called after it
    // without the extension.
    void SetUp() override {
        fs::create_directories(dir_.path() / "bin");
        fs::copy_file(test::ProbeProgram(), dir_.path() / "bin/xdg-open");
        help_ = dir_.File("help/teskal.chm");
        test::WriteFile(dir_.path() / "help/teskal/index.html", "<html></html>");
        test::WriteFile(dir_.path() / "help/teskal/3010.html", "<html></html>");
        test::WriteFile(dir_.path() / "help/teskal/setup.htm", "<html></html>");
    }

    // The page xdg-open was asked to show; empty when nothing was started.
    std::string Opened() {
        // The opener is a separate process, so its record may come later than the return of
        // ShowHelp; hence the wait.
        auto record = test::WaitForProbeRecord(out_, std::chrono::seconds(10));
        if (!record) return {};
        EXPECT_EQ(record->args.size(), 2u);
        // The record must go before the next request, or the next Opened() could read this old one
        // and report the wrong page.
        std::filesystem::remove(out_);
        return record->args.size() == 2 ? record->args[1] : std::string();
    }
    // The expected path goes through EncodeArgv so that it has the same form as the arguments in
    // the record.
    std::string Page(const char* name) const { return platform::EncodeArgv({dir_.File(name)}); }

    // Declaration order matters from here on: out_ and path_ are built from dir_, and probeOut_
    // from out_.
    test::TempDir dir_{"ondalink-help"};
    std::string out_ = dir_.File("probe.out");
    // The stub's folder stands first so that it wins over an installed xdg-open; the system
    // folders stay for whatever else is run.
    test::ScopedEnv path_{"PATH", dir_.File("bin") + ":/usr/bin:/bin"};
    test::ScopedEnv probeOut_{"ONDALINK_PROBE_OUT", out_};
    std::string help_;
};

TEST_F(ShowHelpTest, ContextOpensItsPageOrTheContents) {
    struct Case {
        int context;
        const char* page;
    } cases[] = {
        {3010, "help/teskal/3010.html"},
        {3020, "help/teskal/index.html"},
        {0, "help/teskal/index.html"},
        {-1, "help/teskal/index.html"},
    };
    // Only 3010 has a page of its own in the fixture. 3020, 0 and -1 fall back to the contents
    // page, and the call still reports success.
    for (const Case& c : cases) {
        ASSERT_TRUE(ShowHelp(help_, c.context)) << c.context;
        EXPECT_EQ(Opened(), Page(c.page)) << c.context;
    }
}

TEST_F(ShowHelpTest, ContentsAndTopics) {
    ASSERT_TRUE(ShowHelpTableOfContents(help_));
    EXPECT_EQ(Opened(), Page("help/teskal/index.html"));
    ASSERT_TRUE(ShowHelpTopic(help_, "setup"));
    EXPECT_EQ(Opened(), Page("help/teskal/setup.htm"));
    ASSERT_TRUE(ShowHelpTopic(help_, "missing.html"));
    EXPECT_EQ(Opened(), Page("help/teskal/index.html"));
    // This page really exists where "../../secret" leads from help/teskal, two folders up. The
    // contents page must therefore open because the topic lies outside the help folder, not
    // because the file is missing.
    test::WriteFile(dir_.path() / "secret.htm", "x");
    ASSERT_TRUE(ShowHelpTopic(help_, "../../secret"));
    EXPECT_EQ(Opened(), Page("help/teskal/index.html"));
}

TEST_F(ShowHelpTest, DeclinedRequestsShowNothing) {
    EXPECT_TRUE(IsHelpInstalled(help_));
    EXPECT_FALSE(IsHelpInstalled(dir_.File("help/quenda.chm")));
    EXPECT_FALSE(ShowHelp(dir_.File("help/quenda.chm"), 1)) << "not installed";
    EXPECT_FALSE(ShowHelp(dir_.File("help/teskal/index.html"), 1)) << "not a .chm";
    EXPECT_FALSE(ShowHelpTableOfContents(dir_.File("help/teskal.pdf")));
    EXPECT_FALSE(ShowHelpTopic("", "setup"));
    // One wait covers all the declined calls above, since a start by any of them would leave a
    // record. It is short because a passing test always waits it out.
    EXPECT_FALSE(test::WaitForProbeRecord(out_, std::chrono::milliseconds(300)));
}

// The pages the programs ask for are staged with the installation tree.
TEST(StagedHelpTest, EveryHelpFileAndContextOfTheProgramsHasItsPage) {
    // The variable must be set: a std::string cannot be built from the null pointer that getenv
    // returns otherwise.
    const std::string help = std::string(std::getenv("ONDALINK_STAGE_DIR")) + "/help/";
    struct Case {
        const char* file;
        std::vector<int> contexts;
    } cases[] = {
        {"teskal.chm", {2010, 3010, 3020, 3030, 3040, 3050, 3060}},
        {"quenda.chm", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"pelmira.chm", {1, 2, 3, 4}},
    };
    // A context number added to one of the programs needs its entry here and a staged page named
    // after the number, such as 2010.html.
    for (const Case& c : cases) {
        const std::string file = help + c.file;
        EXPECT_EQ(HelpContentsPage(file), HelpPagesFolder(file) + "index.html") << c.file;
        for (int context : c.contexts) {
            EXPECT_EQ(HelpContextPage(file, context), HelpPagesFolder(file) + std::to_string(context) + ".html")
                << c.file << " " << context;
        }
    }
}

}  // namespace
}  // namespace ondalink
