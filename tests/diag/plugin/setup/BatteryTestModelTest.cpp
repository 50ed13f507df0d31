/*
 * Checks the battery test's logic without a dialog. ReportOfResult turns a result field into the
 * box to show; the model's Start gives the line to post, and Received and Tick then say whether
 * the wait goes on, has finished or has timed out. Times are passed in as plain milliseconds, so
 * no clock is needed.
 */
#include <gtest/gtest.h>

#include "diag/plugin/setup/BatteryTestModel.h"

namespace ondalink::plugin {
namespace {

using Expand = BatteryTestReport::Expand;

TEST(BatteryTestResult, EveryResultHasItsBox) {
    // The result field and the box expected for it: warning or information, the text's key, and
    // how the argument goes into that text.
    struct Case {
        const char* field;
        bool warning;
        const char* key;
        Expand how;
        const char* argument;
    } cases[] = {
        {"@", true, "BatteryTestImpossible", Expand::None, ""},
        {"&", true, "BatteryTestUnav", Expand::None, ""},
        {"255", true, "BatteryTestReplace", Expand::LineBreaks, ""},
        {"0", false, "BatteryTestOk", Expand::None, ""},
        {"40", false, "BatteryTestResult", Expand::Argument, "40"},
        {"100", false, "BatteryTestResult", Expand::Argument, "100"},
        {"50", true, "UnknownResult", Expand::Argument, "50"},
        {"x1", true, "UnknownResult", Expand::Argument, "x1"},
    };
    for (const Case& c : cases) {
        BatteryTestReport r = ReportOfResult(c.field);
        EXPECT_EQ(r.Warning, c.warning) << c.field;
        EXPECT_EQ(r.Key, c.key) << c.field;
        EXPECT_EQ(r.How, c.how) << c.field;
        EXPECT_EQ(r.Argument, c.argument) << c.field;
    }
}

TEST(BatteryTestRun, ReplyFinishesTheTest) {
    BatteryTestModel test;
    EXPECT_EQ(test.Start(5), "<|400|>");
    EXPECT_FALSE(test.CloseAllowed());
    EXPECT_EQ(test.Received({"400", "40"}), BatteryTestModel::Event::Finished);
    EXPECT_EQ(test.Result().Argument, "40");
    EXPECT_TRUE(test.CloseAllowed());
}

TEST(BatteryTestRun, ModularStateFinishesOnlyWhenNoLongerRunning) {
    BatteryTestModel test;
    test.Start(5);
    // The first field after 402 is the running flag: with 1 the result field is not yet looked at.
    EXPECT_EQ(test.Received({"402", "1", "&"}), BatteryTestModel::Event::None);
    EXPECT_TRUE(test.Running());
    EXPECT_EQ(test.Received({"402", "0", "255"}), BatteryTestModel::Event::Finished);
    EXPECT_EQ(test.Result().Key, "BatteryTestReplace");
}

TEST(BatteryTestRun, TimeOutReturnsToAskingAndYesStartsTheTestAgain) {
    BatteryTestModel test;
    test.Start(1000);
    // The ticks reach 14900 ms after the start, well within the wait, and the progress must not
    // have reached its maximum by then.
    for (int i = 0; i < 150; ++i) EXPECT_EQ(test.Tick(1000 + i * 100), BatteryTestModel::Event::None);
    EXPECT_LT(test.Progress(), kProgressMax);
    // Exactly 40000 ms is still in time; the wait ends one millisecond later.
    EXPECT_EQ(test.Tick(1000 + 40000), BatteryTestModel::Event::None);
    EXPECT_EQ(test.Tick(1000 + 40001), BatteryTestModel::Event::TimedOut);
    EXPECT_TRUE(test.CloseAllowed());
    // A server whose UPS has no modular test state answers 402 without a
    // running flag: only a new 400 gets this UPS's result.
    EXPECT_EQ(test.Start(50000), "<|400|>");
    EXPECT_EQ(test.Received({"400", "80"}), BatteryTestModel::Event::Finished);
}

TEST(BatteryTestRun, LinkLostEndsTheWait) {
    BatteryTestModel test;
    test.Start(0);
    // A lost link ends the wait with the same event as a time-out, so the caller handles both in
    // one way.
    EXPECT_EQ(test.Received({"500"}), BatteryTestModel::Event::TimedOut);
    EXPECT_FALSE(test.Running());
}

}  // namespace
}  // namespace ondalink::plugin
