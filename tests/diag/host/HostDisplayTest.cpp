// What the host shows and decides without a window: command line, panels,
// calibration label, menu texts, item states, save names, file transfers,
// help targets and the settings key.
#include <gtest/gtest.h>

#include "common/RegUtils.h"
#include "diag/host/FileTransfer.h"
#include "diag/host/HostCommandLine.h"
#include "diag/host/HostDisplay.h"
#include "diag/host/HostHelp.h"
#include "diag/host/HostSettings.h"
#include "tests/diag/host/HostTestSupport.h"
#include "tests/support/TempDir.h"

namespace ondalink::host {
namespace {

// The expected results sit beside the arguments. A port of 0 stands for a port argument that gave
// no usable number, and 5769 is the port taken when no port argument was given.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool quiet;
    std::string server;
    int port;
};

// The instantiation below registers this suite as Cases/CommandLine, so the plain
// TEST(CommandLine, ...) further down belongs to a separate suite and needs no fixture.
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ConnectsQuietlyOnlyWithServerAndPort) {
    const CommandLineCase& c = GetParam();
    const HostCommandLine line = ParseHostCommandLine(c.args);
    EXPECT_EQ(line.ConnectsQuietly(), c.quiet);
    EXPECT_EQ(line.server, c.server);
    EXPECT_EQ(line.port, c.port);
}

// The first letter of an argument, in either case, says what the rest is: "Cups-host" is C
// followed by the server "ups-host". A bad port ("Pabc", "P70000") becomes 0 rather than the
// default, and that alone stops the quiet connect even with a server given. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(CommandLineCase{"LowerCaseLetters", {"c127.0.0.1", "p5770"}, true, "127.0.0.1", 5770},
                    CommandLineCase{"ServerAloneTakesDefaultPort", {"Cups-host"}, true, "ups-host", 5769},
                    CommandLineCase{"PortNotANumber", {"Cups-host", "Pabc"}, false, "ups-host", 0},
                    CommandLineCase{"PortAlone", {"P5770"}, false, "", 5770},
                    CommandLineCase{"LaterArgumentWins", {"Cone", "Ctwo", "P1", "P2"}, true, "two", 2},
                    CommandLineCase{"OtherArgumentsIgnored", {"-x", "", "Chost"}, true, "host", 5769},
                    CommandLineCase{"EmptyServer", {"C", "P5769"}, false, "", 5769},
                    CommandLineCase{"PortOutOfRange", {"Chost", "P70000"}, false, "host", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The address is compared as text, not resolved, so "localhost" does not count as the local host.
TEST(CommandLine, LocalHostOnlyForTheExactAddress) {
    EXPECT_TRUE(ParseHostCommandLine({"C127.0.0.1"}).LocalHost());
    EXPECT_FALSE(ParseHostCommandLine({"Clocalhost"}).LocalHost());
}

// Builds an identification reply as split items: item 0 is the code 100 and the fields follow in
// protocol order. The family parameter is the family code at item 9, not the family name "Vela" at
// item 2. Tests pass "&" for an item the server has no value for.
StringList Identity(const std::string& model, const std::string& firmware = "1.0", const std::string& family = "1",
                    const std::string& location = "Room 5") {
    return {"100", model, "Vela", "3", "900", "1000", firmware, "SN1", "Pirnet.so", family, location, ""};
}

TEST(Panels, ShowNotConnectedIdentifiedAndLocalTexts) {
    const MapTexts texts = test::TestTexts();
    // An empty reply means no identification, so the server name passed in must not show up.
    EXPECT_EQ(MakeConnectionPanels({}, false, "10.0.0.1", texts),
              (ConnectionPanels{"No server connected", "No location", "No UPS connected"}));
    EXPECT_EQ(MakeConnectionPanels(Identity("Brisa 1000"), false, "ups-host", texts),
              (ConnectionPanels{"Connected to ups-host", "Location: Room 5", "UPS: Brisa 1000"}));
    // A model of "&" takes away only the UPS text, and the connection still shows. A blank
    // location counts as unavailable, and the local flag replaces the server name.
    EXPECT_EQ(MakeConnectionPanels(Identity("&", "1.0", "1", " "), true, "ups-host", texts),
              (ConnectionPanels{"Connected to this computer", "Location unavailable", "No UPS connected"}));
}

TEST(InfoPanel, HidesUnavailableItemsAndModulesOutsideModularFamilies) {
    const MapTexts texts = test::TestTexts();
    InfoPanel panel = MakeInfoPanel(Identity("Brisa 1000", "&", "7"), texts);
    EXPECT_FALSE(panel.grey);
    EXPECT_EQ(panel.model.text, "Brisa 1000");
    EXPECT_EQ(panel.powerVA.text, "1000 VA");
    EXPECT_EQ(panel.powerW.text, "900 W");
    EXPECT_FALSE(panel.firmware.visible);
    EXPECT_FALSE(panel.modules.visible);  // family 7
    // Same reply but for the family code: 4 shows the modules, 7 above hides them.
    EXPECT_TRUE(MakeInfoPanel(Identity("Brisa 1000", "1.0", "4"), texts).modules.visible);

    // A missing model greys the whole panel. The reply still carries serial "SN1", yet the panel
    // shows "Unknown" and keeps the item visible.
    panel = MakeInfoPanel(Identity("&"), texts);
    EXPECT_TRUE(panel.grey);
    EXPECT_EQ(panel.model.text, "Not connected");
    EXPECT_EQ(panel.serial, (InfoValue{"Unknown", true}));
}

struct CalibrationCase {
    const char* name;
    StringList reply;
    std::string text;
    bool blink;
};

class Calibration : public testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, TextAndBlinkFromTheReply) {
    MapTexts texts = test::TestTexts();
    // The text for state "@", which the MainDataNotApplicable row expects.
    texts.entries["TESKAL/UpsCalTest@"] = "No calibration";
    CalibrationLabel label;
    label.Show(GetParam().reply, texts);
    EXPECT_EQ(label.Text(), GetParam().text);
    EXPECT_EQ(label.Blinking(), GetParam().blink);
}

// The calibration state is item 7, the last one here; the other items only fill their places.
StringList MainData(const std::string& state) {
    return {"101", "0", "0", "250", "30", "900", "1000", state};
}

// Two replies drive the same label, and their numbers differ in meaning: 2 in a 101 reply is an
// unknown state, shown as "Unknown = <2>", while 2 in a 401 reply means a test already runs. An
// unknown state blinks just like a running one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Calibration,
    testing::Values(CalibrationCase{"MainDataIdle", MainData("0"), "", false},
                    CalibrationCase{"MainDataRunning", MainData("1"), "Calibration running", true},
                    CalibrationCase{"MainDataOtherState", MainData("2"), "Unknown = <2>", true},
                    CalibrationCase{"MainDataNotApplicable", MainData("@"), "No calibration", false},
                    CalibrationCase{"MainDataNotAvailable", MainData("&"), "", false},
                    CalibrationCase{"TestRefused", {"401", "0", "&"}, "Calibration refused", false},
                    CalibrationCase{"TestStarted", {"401", "1", "&"}, "Calibration running", true},
                    CalibrationCase{"TestAlreadyRunning", {"401", "2", "&"}, "Calibration running", true},
                    CalibrationCase{"TestEnded", {"401", "4", "3600"}, "", false},
                    CalibrationCase{"TestNoNumber", {"401", "x"}, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// State 2 serves here because it blinks. After the tick at 1000, the one at 1500 is exactly 500 ms
// later and changes nothing, so the colour turns at 1600, 2200 and 2800.
TEST(Calibration, BlinksRedAndBlueEvery500msAndRestsRed) {
    const MapTexts texts = test::TestTexts();
    CalibrationLabel label;
    label.Show(MainData("2"), texts);
    std::vector<CalibrationLabel::Colour> seen;
    for (int64_t t = 1000; t <= 3000; t += 100) {
        label.Tick(t);
        seen.push_back(label.CurrentColour());
    }
    int changes = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) changes += seen[i] != seen[i - 1];
    EXPECT_EQ(changes, 3);  // every 600 ms at a 100 ms tick: more than 500 ms passed
    // Once the state is idle, the next tick must bring back red, whichever colour the blink had
    // reached.
    label.Show(MainData("0"), texts);
    label.Tick(3100);
    EXPECT_EQ(label.CurrentColour(), CalibrationLabel::Colour::Red);
    EXPECT_EQ(label.Text(), "");
}

TEST(MenuText, CaptionAndHintFromTheText) {
    EXPECT_FALSE(ApplyMenuText("  ", true));
    // With true, the text splits at the first comma only, so the comma inside the hint survives,
    // and the "&" is dropped from the caption. With false, below, the "&" stays and there is no
    // hint.
    std::optional<MenuText> t = ApplyMenuText("&Connect...,Connects to a server, now", true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caption, "Connect...");
    EXPECT_EQ(t->hint, "Connects to a server, now");
    t = ApplyMenuText("&File", false);
    EXPECT_EQ(t->caption, "&File");
    EXPECT_FALSE(t->hint);
}

struct SaveCase {
    const char* chosen;
    const char* saved;
};

class SaveNames : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveNames, DefaultExtensionOnlyWhenNoneWasGiven) {
    EXPECT_EQ(SaveFileName(GetParam().chosen, "LOG"), GetParam().saved);
}

// A lone trailing dot is completed rather than doubled, and a dot in a folder name such as "v1.2"
// is not taken for an extension.
INSTANTIATE_TEST_SUITE_P(Cases, SaveNames,
                         testing::Values(SaveCase{"/tmp/events", "/tmp/events.LOG"},
                                         SaveCase{"/tmp/events.", "/tmp/events.LOG"},
                                         SaveCase{"/tmp/events.txt", "/tmp/events.txt"},
                                         SaveCase{"/tmp/v1.2/events", "/tmp/v1.2/events.LOG"}));

// The input alternates names and patterns between bars. A pattern list in brackets at the end of a
// name is replaced by the real one, with semicolons turned into blanks, and a name without a
// pattern gets "*".
TEST(DialogFilter, LanguageFiltersBecomeDialogFilters) {
    EXPECT_EQ(DialogFilter("Log files (*.log)|*.log;*.LOG|All files (*)|*"), "Log files (*.log *.LOG);;All files (*)");
    EXPECT_EQ(DialogFilter("Text|*.txt|Other"), "Text (*.txt);;Other (*)");
    EXPECT_EQ(DialogFilter(""), "");
}

TEST(ShutdownCaption, NamesTheServerWhileConnected) {
    EXPECT_EQ(ShutdownCaption("Server Shutdown", true, "ups-host"), "Server Shutdown <ups-host>");
    EXPECT_EQ(ShutdownCaption("Server Shutdown", false, "ups-host"), "Server Shutdown...");
}

// Feeds lines until the transfer reports completion, and leaves any later ones unread. The
// "incomplete" result keeps an unfinished transfer from passing for an empty file; completedAt
// gets the index of the completing line, or -1.
StringList Collect(FileTransfer& t, const StringList& lines, int* completedAt = nullptr) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (t.Collect(lines[i])) {
            if (completedAt) *completedAt = static_cast<int>(i);
            return t.Lines();
        }
    }
    if (completedAt) *completedAt = -1;
    return {"incomplete"};
}

// The header gives the count, numbered lines start at 1, and "@" ends the transfer.
TEST(FileTransfer, FillsNumberedLinesInAnyOrder) {
    FileTransfer t;
    EXPECT_EQ(Collect(t, {"<|200|3|>", "<|200|2|b|>", "<|200|1|a|>", "<|200|3|c|>", "<|200|@|>"}),
              (StringList{"a", "b", "c"}));
}

// A count of 0 completes at once, at index 0, without waiting for an "@" line.
TEST(FileTransfer, EmptyFileCompletesAtTheHeader) {
    FileTransfer t;
    int at = 0;
    EXPECT_EQ(Collect(t, {"<|201|0|>"}, &at), StringList{});
    EXPECT_EQ(at, 0);
}

TEST(FileTransfer, LinesBeyondTheCountAreIgnoredAndMissingOnesStayEmpty) {
    FileTransfer t;
    EXPECT_EQ(Collect(t, {"<|200|2|>", "<|200|2|b|>", "<|200|3|c|>", "<|200|0|x|>", "<|200|@|>"}),
              (StringList{"", "b"}));
}

TEST(FileTransfer, LineTextRunsToTheFinalMarkAndKeepsItsBars) {
    FileTransfer t;
    // Only the last "|>" closes the line, so of the two bars after "b" the first belongs to the
    // text.
    EXPECT_EQ(Collect(t, {"<|201|1|>", "<|201|1|01/02/2026;10:00|a|b||>", "<|201|@|>"}),
              (StringList{"01/02/2026;10:00|a|b|"}));
}

TEST(FileTransfer, HugeCountAllocatesNothingUntilLinesCome) {
    FileTransfer t;
    EXPECT_FALSE(t.Collect("<|200|999999999999|>"));
    EXPECT_EQ(t.Count(), FileTransfer::kMaxLines);
    EXPECT_FALSE(t.Collect("<|200|3|c|>"));
    EXPECT_FALSE(t.Collect("<|200|2000000|late|>"));  // beyond the cap
    EXPECT_TRUE(t.Collect("<|200|@|>"));
    // The view gets the lines that came, not a million empty ones.
    EXPECT_EQ(t.Lines(), (StringList{"", "", "c"}));
}

// A header that is no number completes the transfer at once. A negative one counts as 0 but does
// not complete it, unlike a header of 0.
TEST(FileTransfer, HeaderThatIsNoNumberEndsWithNoLines) {
    FileTransfer t;
    EXPECT_TRUE(t.Collect("<|200|abc|>"));
    EXPECT_TRUE(t.Lines().empty());
    FileTransfer negative;
    EXPECT_FALSE(negative.Collect("<|200|-4|>"));
    EXPECT_EQ(negative.Count(), 0);
}

TEST(FileTransfer, SecondAnswerWithoutANewRequestOverwritesEntries) {
    FileTransfer t;
    Collect(t, {"<|200|2|>", "<|200|1|a|>", "<|200|2|b|>", "<|200|@|>"});
    EXPECT_EQ(Collect(t, {"<|200|3|>", "<|200|1|x|>", "<|200|3|lost|>", "<|200|@|>"}), (StringList{"x", "b"}));
}

struct HelpCase {
    int command;
    HelpTarget target;
};

class HelpCommands : public testing::TestWithParam<HelpCase> {};

// Each command gets the same number 42 and key "Queue", so the expected target shows which of them
// the command uses.
TEST_P(HelpCommands, MapOntoTheHtmlHelpPages) {
    EXPECT_EQ(MapHelpCommand(GetParam().command, 42, "Queue"), GetParam().target);
}

// Only the context commands carry the number and only kHelpKey carries the key. The unknown
// command 999 falls back to the contents page, while kHelpQuit gives the default target, for which
// HelpPage finds no page.
INSTANTIATE_TEST_SUITE_P(Cases, HelpCommands,
                         testing::Values(HelpCase{kHelpContext, {HelpTarget::Kind::Topic, 42, {}}},
                                         HelpCase{kHelpContextPopup, {HelpTarget::Kind::Topic, 42, {}}},
                                         HelpCase{kHelpQuit, {}},
                                         HelpCase{kHelpContents, {HelpTarget::Kind::Contents, 0, {}}},
                                         HelpCase{kHelpFinder, {HelpTarget::Kind::Contents, 0, {}}},
                                         HelpCase{kHelpKey, {HelpTarget::Kind::Index, 0, "Queue"}},
                                         HelpCase{kHelpPartialKey, {HelpTarget::Kind::Search, 0, {}}},
                                         HelpCase{999, {HelpTarget::Kind::Contents, 0, {}}}));

TEST(Help, TopicPageFallsBackToTheIndexPage) {
    ondalink::test::TempDir dir("host-help");
    const std::string folder = dir.path().string() + "/";
    // Checked before any file is written: without an index page there is nothing to fall back to.
    EXPECT_FALSE(HelpPage(folder, {HelpTarget::Kind::Contents, 0, {}}));
    ondalink::test::WriteFile(dir.File("index.html"), "<html></html>");
    ondalink::test::WriteFile(dir.File("7.html"), "<html></html>");
    EXPECT_EQ(HelpPage(folder, {HelpTarget::Kind::Topic, 7, {}}), dir.File("7.html"));
    EXPECT_EQ(HelpPage(folder, {HelpTarget::Kind::Topic, 8, {}}), dir.File("index.html"));
    EXPECT_FALSE(HelpPage(folder, {}));
    // The result is the position in the list: the first entry has neither number nor text and is
    // skipped, so "Panel" at 1 wins over the later entry with number 5.
    EXPECT_EQ(FindHelpSource({{0, ""}, {0, "Panel"}, {5, ""}}), 1u);
    EXPECT_FALSE(FindHelpSource({{0, ""}}));
}

TEST(Settings, DefaultsWrittenBackOnlyUnderAnExistingKey) {
    auto reg = platform::MakeMemoryRegistry();
    // Without the key, loading still returns the defaults but must not create the key.
    HostSettings s = LoadHostSettings(*reg);
    EXPECT_EQ(s.ipPort, 5769);
    EXPECT_EQ(s.pollTick, 10000);
    EXPECT_FALSE(reg->KeyExists(kTeskalKey));

    reg->CreateKey(kTeskalKey);
    WriteRegInteger(kTeskalKey, "IpPort", 6000, *reg);
    // A string where a boolean belongs: loading ignores it and takes the default, true.
    WriteRegString(kTeskalKey, "Toolbar", "wrong kind", *reg);
    s = LoadHostSettings(*reg);
    EXPECT_EQ(s.ipPort, 6000);
    EXPECT_TRUE(s.toolbar);
    // The fallbacks passed here (0, false, "x") differ from the defaults, so these checks pass
    // only if loading really wrote the missing values under the key.
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "PollTick", 0, false, *reg), 10000);
    EXPECT_TRUE(ReadRegBool(kTeskalKey, "InfoPanel", false, false, *reg));
    EXPECT_EQ(ReadRegString(kTeskalKey, "IpAddr", "x", false, *reg), "");
}

TEST(Settings, ToolbarLayoutIsOneBinaryValue) {
    auto reg = platform::MakeMemoryRegistry();
    EXPECT_TRUE(LoadToolbarsPos(*reg).empty());
    // Zero bytes at the start and end, and a 255, would show a layout stored as text or cut at a
    // zero.
    const std::vector<uint8_t> state{0, 1, 2, 255, 0};
    EXPECT_TRUE(SaveToolbarsPos(*reg, state));
    EXPECT_EQ(LoadToolbarsPos(*reg), state);
    EXPECT_EQ(reg->Read(kToolbarsPosKey, kToolbarsPosValue)->kind, platform::RegValue::Kind::Binary);
}

}  // namespace
}  // namespace ondalink::host
