// The library's state against a recording host: the tool commands and their
// reply handlers, MainMsg's dispatch, MainTick's refresh, ticks and buzzer
// poll, the request tracker and the settings.

#include <gtest/gtest.h>

#include "common/DiagTextKeys.h"
#include "common/RegUtils.h"
#include "diag/plugin/PluginCore.h"
#include "diag/plugin/RequestTracker.h"
#include "platform/Registry.h"
#include "tests/diag/plugin/RecordingHost.h"

namespace ondalink::plugin {
namespace {

using test::NoticeIcon;
using test::RecordingHost;
using test::RecordingWindow;
using Strings = std::vector<std::string>;

// Each test gets a new host, table and core. The core is built from the other two and keeps using
// them, so they are declared before it: members are built in order of declaration and destroyed in
// reverse.
class PluginCoreTest : public ::testing::Test {
protected:
    // The core already exists when this body runs and still sees the texts set here. In these
    // texts "^" becomes a carriage return in the shown message, and "$" is replaced by a value
    // from the reply.
    PluginCoreTest() {
        texts.Set(kUpsCustomSection, "BuzzerOnMsg", "Buzzer on?");
        texts.Set(kUpsCustomSection, "BuzzerOffMsg", "Buzzer off?");
        texts.Set(kUpsCustomSection, "CalibrationOnMsg", "Start^test?");
        texts.Set(kUpsCustomSection, "CalibrationOffMsg", "Stop^test?");
        texts.Set(kUpsCustomSection, "SuccessResult", "Done");
        texts.Set(kUpsCustomSection, "BattResetErrMsg", "History not reset");
        texts.Set(kUpsCustomSection, "EventsResetErrMsg", "Events not reset");
        texts.Set(kUpsCustomSection, "UnknownResult", "Result $?");
        texts.Set(kTeskalSection, "UpsCalTest0", "Refused");
        texts.Set(kTeskalSection, "UpsCalTest1", "Started");
        texts.Set(kTeskalSection, "UpsCalTest3", "Stopped^after $");
        texts.Set(kTeskalSection, "Unknown", "(unknown)");
    }

    RecordingHost host;
    TableTexts texts;
    PluginCore core{host, texts, PluginSettings{}};
};

TEST_F(PluginCoreTest, BuzzerReplyChecksEveryWindowAndTheHost) {
    RecordingWindow a, b;
    core.AddChild(1, a);
    core.AddChild(4, b);
    host.now = 5000;
    // A server line holds its number and fields between bars. This one reports the buzzer as on,
    // and that must reach both windows, the host's menu and the stored state. It also sets the
    // time of the last poll.
    core.MainMsg("<|110|1|>");
    EXPECT_TRUE(core.Tools().BuzzerState());
    ASSERT_EQ(a.itemStates.size(), 1u);
    EXPECT_EQ(a.itemStates[0].tag, 3);
    EXPECT_TRUE(a.itemStates[0].value);
    EXPECT_EQ(a.itemStates[0].mode, ItemStateMode::Checked);
    EXPECT_EQ(b.itemStates.size(), 1u);
    EXPECT_EQ(core.Tools().LastBuzzerPoll(), 5000u);
    // The answer to the switching command, 303, is handled like the answer to the poll, 110.
    core.MainMsg("<|303|0|>");
    EXPECT_FALSE(core.Tools().BuzzerState());
    EXPECT_EQ(host.ItemStates(), (std::vector<test::ItemState>{{MenuTag::Tools, 3, ItemStateMode::Checked, true},
                                                               {MenuTag::Tools, 3, ItemStateMode::Checked, false}}));
    // Missing or unreadable state counts as off.
    core.MainMsg("<|110|True|>");
    // The word "True" is readable and counts as on; a number isn't required.
    EXPECT_TRUE(core.Tools().BuzzerState());
    core.MainMsg("<|110|>");
    EXPECT_FALSE(core.Tools().BuzzerState());
}

TEST_F(PluginCoreTest, ToggleBuzzerAsksAndSendsTheOppositeState) {
    // Sending the command doesn't change the stored state; only the reply on the next line does.
    // That is why the second call asks about switching off. The last call is answered with no: its
    // question is recorded, but no request follows.
    core.Tools().ToggleBuzzer();
    core.MainMsg("<|303|1|>");
    core.Tools().ToggleBuzzer();
    host.answer = false;
    core.Tools().ToggleBuzzer();
    EXPECT_EQ(host.questions, (Strings{"Buzzer on?", "Buzzer off?", "Buzzer off?"}));
    EXPECT_EQ(host.Requests(), (Strings{"<|303|1|>", "<|303|0|>"}));
}

TEST_F(PluginCoreTest, CalibrationUnavailableDisablesTheAutonomyTestForGood) {
    RecordingWindow w;
    core.AddChild(1, w);
    // The seventh field after the number is the calibration state. "&" there means that the test
    // isn't available, which disables tool 6 both in the host's menu and in the window.
    core.MainMsg("<|101|0|0|50|35|1200|100|&|>");
    EXPECT_EQ(core.Tools().CalibrationState(), "&");
    EXPECT_EQ(host.ItemStates(), (std::vector<test::ItemState>{{MenuTag::Tools, 6, ItemStateMode::Enabled, false}}));
    ASSERT_EQ(w.itemStates.size(), 1u);
    EXPECT_EQ(w.itemStates[0].tag, 6);
    EXPECT_FALSE(w.itemStates[0].value);
    EXPECT_EQ(w.itemStates[0].mode, ItemStateMode::Enabled);
    core.MainMsg("<|101|0|0|50|35|1200|100|0|>");
    EXPECT_EQ(core.Tools().CalibrationState(), "0");
    EXPECT_EQ(host.ItemStates().size(), 1u);  // not enabled again
    // Fewer than seven fields count as "&".
    core.MainMsg("<|101|0|0|>");
    EXPECT_EQ(core.Tools().CalibrationState(), "&");
}

TEST_F(PluginCoreTest, AutonomyTestQuestionFollowsTheState) {
    core.Tools().ToggleAutonomyTest();
    core.MainMsg("<|101|0|0|50|35|1200|100|1|>");
    core.Tools().ToggleAutonomyTest();
    // With the state at "&" the next call does nothing, neither asking nor sending. This is why
    // three calls leave two questions and two requests.
    core.MainMsg("<|101|0|0|50|35|1200|100|&|>");
    core.Tools().ToggleAutonomyTest();
    EXPECT_EQ(host.questions, (Strings{"Start\rtest?", "Stop\rtest?"}));
    EXPECT_EQ(host.Requests(), (Strings{"<|401|1|>", "<|401|0|>"}));
}

// What one reply to the autonomy test must cause. Without a notice none may be shown, and the icon
// is then not compared. The disabled flag expects the calibration state to be "&" afterwards.
struct AutonomyCase {
    const char* line;
    Strings requests;
    std::optional<std::string> notice;
    NoticeIcon icon;
    bool disabled;
};

class AutonomyReplyTest : public PluginCoreTest, public ::testing::WithParamInterface<AutonomyCase> {};

TEST_P(AutonomyReplyTest, NoticeAndRequests) {
    const AutonomyCase& c = GetParam();
    core.MainMsg(c.line);
    EXPECT_EQ(host.Requests(), c.requests);
    if (c.notice) {
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, *c.notice);
        EXPECT_EQ(host.notices[0].icon, c.icon);
        EXPECT_FALSE(host.notices[0].wait);
    } else {
        EXPECT_TRUE(host.notices.empty());
    }
    EXPECT_EQ(core.Tools().CalibrationState() == "&", c.disabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutonomyReplyTest,
    ::testing::Values(
        AutonomyCase{"<|401|3|3725|>", {"<|101|>"}, "Stopped\rafter 1 h  02 m  05 s", NoticeIcon::Information, false},
        AutonomyCase{"<|401|3|x|>", {"<|101|>"}, "Stopped\rafter ???", NoticeIcon::Information, false},
        // A test stopped before any time on battery measured nothing.
        AutonomyCase{"<|401|3|&|>", {"<|101|>"}, "Stopped\rafter (unknown)", NoticeIcon::Information, false},
        AutonomyCase{"<|401|1|&|>", {"<|101|>"}, "Started", NoticeIcon::Information, false},
        AutonomyCase{"<|401|0|&|>", {"<|101|>"}, "Refused", NoticeIcon::Warning, false},
        AutonomyCase{"<|401|9|&|>", {"<|101|>"}, "Result 9?", NoticeIcon::Warning, false},
        AutonomyCase{"<|401|zz|&|>", {}, "Result zz?", NoticeIcon::Warning, false},
        AutonomyCase{"<|401|&|&|>", {}, std::nullopt, NoticeIcon::Warning, true},
        AutonomyCase{"<|401|3|>", {}, std::nullopt, NoticeIcon::Warning, true}));

TEST_F(PluginCoreTest, ResetRepliesAskForFreshData) {
    core.MainMsg("<|304|1|>");
    // A successful reset asks for both the history and the battery data, in this order.
    EXPECT_EQ(host.Requests(), (Strings{"<|107|>", "<|106|>"}));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, "Done");
    EXPECT_FALSE(host.notices[0].wait);

    // Overwriting the host clears its records between the steps. The core works on the same
    // object, so it needs no rebuilding.
    host = RecordingHost{};
    core.MainMsg("<|304|0|>");
    EXPECT_TRUE(host.Requests().empty());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, "History not reset");
    // The failure notice has its wait flag set, whereas the one for success does not.
    EXPECT_TRUE(host.notices[0].wait);

    host = RecordingHost{};
    core.MainMsg("<|305|1|>");
    EXPECT_EQ(host.Requests(), (Strings{"<|109|>"}));
    host = RecordingHost{};
    // A reply without a result field counts as a failure: no new events are asked for and the
    // error text is shown.
    core.MainMsg("<|305|>");
    EXPECT_TRUE(host.Requests().empty());
    EXPECT_EQ(host.notices.at(0).text, "Events not reset");
}

TEST_F(PluginCoreTest, ResetCommandsAskFirst) {
    core.Tools().ResetBatteryHistory();
    core.Tools().ResetEvents();
    host.answer = false;
    core.Tools().ResetEvents();
    // The third command was answered with no and so left no request.
    EXPECT_EQ(host.Requests(), (Strings{"<|304|>", "<|305|>"}));
}

TEST_F(PluginCoreTest, MainMsgIgnoresLongEmptyAndOtherLines) {
    // Apart from its length of 4100 characters this is a well-formed buzzer reply. If the length
    // weren't checked first, it would switch the state on and fail the last expectation.
    core.MainMsg(std::string("<|110|1|") + std::string(4090, 'x') + "|>");
    core.MainMsg("");
    core.MainMsg("<|102|1|>");
    core.MainMsg("garbage");
    EXPECT_TRUE(host.NothingSent());
    EXPECT_FALSE(core.Tools().BuzzerState());
}

TEST_F(PluginCoreTest, FirstTickPollsTheBuzzerThenEveryThirtySeconds) {
    host.now = 40000;
    core.MainTick();
    EXPECT_EQ(host.Requests(), (Strings{"<|110|>"}));
    // Exactly 30000 ms after the poll isn't late enough; one millisecond more is.
    host.now += 30000;
    core.MainTick();
    EXPECT_EQ(host.Requests().size(), 1u);
    host.now += 1;
    core.MainTick();
    EXPECT_EQ(host.Requests().size(), 2u);
    // A buzzer reply starts the period again.
    host.now += 20000;
    core.MainMsg("<|110|0|>");
    // It is now 40 seconds since the last poll but only 20 since the reply, so nothing is due yet.
    host.now += 20000;
    core.MainTick();
    EXPECT_EQ(host.Requests().size(), 2u);
}

TEST_F(PluginCoreTest, TickCountWrapDoesNotStopThePoll) {
    host.now = 0xFFFFF000u;
    core.MainTick();
    // The elapsed time has to come from an unsigned subtraction, which stays right across the
    // wrap. Comparing the two counts directly would make time seem to run backwards.
    host.now = 30000;  // 34096 ms later, across the wrap
    core.MainTick();
    EXPECT_EQ(host.Requests().size(), 2u);
}

TEST_F(PluginCoreTest, ActiveDataWindowIsAskedEveryRefreshTick) {
    RecordingWindow w;
    core.AddChild(2, w);  // at 100000
    // Marks the buzzer as just polled, so that its own request stays out of the way while the
    // refresh is tested.
    core.Tools().SetLastBuzzerPoll(host.now);
    host.active = &w;
    host.now += 4999;
    core.MainTick();
    EXPECT_EQ(w.requests, 0);
    // The refresh is due at exactly 5000 ms, unlike the buzzer poll, which waits for more than its
    // period.
    host.now += 1;
    core.MainTick();
    EXPECT_EQ(w.requests, 1);
    EXPECT_EQ(w.ticks, 2);
    // A window that is not a data window restarts the period.
    RecordingWindow other(false);
    host.active = &other;
    host.now += 4000;
    core.MainTick();
    // This window was never added to the core, so it gets its tick for being the active one.
    EXPECT_EQ(other.ticks, 1);
    host.active = &w;
    host.now += 1000;
    core.MainTick();
    // 5000 ms have passed since the last request but only 1000 since the other window was active,
    // so the window isn't asked yet.
    EXPECT_EQ(w.requests, 1);
}

TEST_F(PluginCoreTest, WindowFailuresStayInTheLibrary) {
    RecordingWindow bad, good;
    bad.throwOnTick = bad.throwOnRequest = true;
    core.AddChild(1, bad);
    core.AddChild(3, good);
    host.active = &bad;
    host.now += 10000;
    // The bad window throws on its tick and again on its request. Neither may reach the host, and
    // the failed tick must not keep the request or the other window's tick from happening.
    EXPECT_NO_THROW(core.MainTick());
    EXPECT_EQ(bad.requests, 1);
    EXPECT_EQ(good.ticks, 1);
}

TEST_F(PluginCoreTest, ChildTableKeepsTheNewerWindow) {
    RecordingWindow first, second;
    core.AddChild(5, first);
    core.AddChild(5, second);
    // The slot already belongs to the second window, so removing the first must leave it alone.
    // Otherwise a window closing late would take out its successor.
    core.RemoveChild(5, first);
    EXPECT_EQ(core.Children().At(5), &second);
    core.RemoveChild(5, second);
    EXPECT_TRUE(core.Children().Empty());
    core.AddChild(12, first);  // outside 1..11: nothing kept
    EXPECT_TRUE(core.Children().Empty());
}

TEST(RequestTracker, OneOutstandingRequestAndTimeOut) {
    RequestTracker t;
    EXPECT_TRUE(t.Begin(0));
    EXPECT_FALSE(t.Begin(10));
    EXPECT_TRUE(t.Outstanding());
    EXPECT_FALSE(t.TimedOut(15000, 15000));
    // The refused Begin(10) must not have moved the start. Counted from 10 only 14991 ms would
    // have passed, and this would not time out.
    EXPECT_TRUE(t.TimedOut(15001, 15000));
    EXPECT_TRUE(t.TimedOut(15001, -15000));  // the magnitude counts
    t.Clear();
    // With nothing outstanding, no elapsed time counts as a time-out.
    EXPECT_FALSE(t.TimedOut(99999, 15000));
    EXPECT_TRUE(t.Begin(0xFFFFFFF0u));
    EXPECT_FALSE(t.TimedOut(100, 15000));  // across the wrap: 116 ms
}

TEST(PluginSettings, DefaultsWrittenBackAndNegativesRefused) {
    auto reg = platform::MakeMemoryRegistry();
    EXPECT_EQ(LoadPluginSettings(*reg).tcpTimeout, 15000);
    EXPECT_FALSE(RegValueExists(kTeskalKey, "TcpTimeout", *reg));  // no key: nothing written
    reg->CreateKey(kTeskalKey);
    // A negative period in the registry is replaced by the default of 5000.
    WriteRegInteger(kTeskalKey, "RefreshTick", -2000, *reg);
    PluginSettings s = LoadPluginSettings(*reg);
    EXPECT_EQ(s.tcpTimeout, 15000);
    EXPECT_EQ(s.refreshTick, 5000);
    // The load found the key without this value and wrote the default into it, so reading gives
    // 15000 and not the 0 passed here.
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "TcpTimeout", 0, false, *reg), 15000);
    // A text where a number belongs falls back to the default as well.
    WriteRegString(kTeskalKey, "TcpTimeout", "soon", *reg);
    EXPECT_EQ(LoadPluginSettings(*reg).tcpTimeout, 15000);
}

}  // namespace
}  // namespace ondalink::plugin
