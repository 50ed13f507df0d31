/*
 * Tests the schedule's data without a dialog. StartTransfer and TakeLine collect the server's 202
 * lines into entries, and TakeLine returns true once the transfer is over; Add and Delete edit the
 * list, and SaveLine writes it as one 203 request. ViewEntry and EntryText turn a stored entry
 * into its line in the tree. Entries are kept as comma-separated text, with the code and index in
 * front.
 */
#include <gtest/gtest.h>

#include "diag/plugin/setup/ProtocolChecks.h"
#include "diag/plugin/setup/ScheduleModel.h"

namespace ondalink::plugin {
namespace {

// Fixed texts with simple date and time forms, so the expected strings do not depend on the
// system's settings: 37800 seconds become "10h30".
ScheduleTexts Texts() {
    ScheduleTexts t;
    t.Frequency = {"Once", "Daily", "Weekly"};
    t.AtDate = "on";
    t.AtTime = "at";
    t.Every = "every";
    t.Restore = "Restore";
    t.Days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    t.Date = [](int64_t day) { return "day" + std::to_string(day); };
    t.Time = [](int s) { return std::to_string(s / 3600) + "h" + std::to_string(s / 60 % 60); };
    return t;
}

TEST(ScheduleTransfer, EmptyScheduleCompletesAtOnce) {
    ScheduleModel model;
    model.StartTransfer();
    EXPECT_TRUE(model.TakeLine({"202", "0"}));
    EXPECT_TRUE(model.Entries().empty());
}

TEST(ScheduleTransfer, LinesFillTheirIndexesUntilTheEndMark) {
    ScheduleModel model;
    model.StartTransfer();
    EXPECT_FALSE(model.TakeLine({"202", "2"}));
    // Entry 2 comes before entry 1: the index places the entry, not the order of arrival.
    EXPECT_FALSE(model.TakeLine({"202", "2", "BT", "W", "0", "37800", "-1", "-1"}));
    EXPECT_FALSE(model.TakeLine({"202", "9", "BT", "W", "0", "37800", "-1", "-1"})) << "a larger index is ignored";
    EXPECT_FALSE(model.TakeLine({"202", "1", "SR", "D", "0", "79200", "0", "21600"}));
    EXPECT_TRUE(model.TakeLine({"202", "@"}));
    ASSERT_EQ(model.Entries().size(), 2u);
    EXPECT_EQ(model.Entries()[0], "202,1,SR,D,0,79200,0,21600");
    // Saving leaves out the code and the index; the entries go out in the order of the list.
    EXPECT_EQ(model.SaveLine(), "<|203|SR,D,0,79200,0,21600|BT,W,0,37800,-1,-1|>");
}

TEST(ScheduleTransfer, CountsAboveTheEntryLimitAreUnreadable) {
    ScheduleModel model;
    model.StartTransfer();
    // One entry too many ends the transfer at once with an empty list, before any entry line is
    // read.
    EXPECT_TRUE(model.TakeLine({"202", std::to_string(kMaxScheduleEntries + 1)}));
    EXPECT_TRUE(model.Entries().empty());
    // Too large for a 32-bit integer: it must not wrap into a count that looks valid.
    EXPECT_TRUE(model.TakeLine({"202", "99999999999999"}));
    EXPECT_TRUE(model.Entries().empty());
}

struct AddCase {
    const char* name;
    // In order: kind, frequency, day, time, whether to restore, restore day, restore time. {0, 1,
    // 0, 79200, true, 0, 21600} is a daily shutdown at 22:00 with a restore at 6:00.
    NewEntry entry;
    AddResult result;
    const char* saved;  // the 203 line after the add
};

class ScheduleAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(ScheduleAdd, ChecksAndBuildsTheEntry) {
    const AddCase& c = GetParam();
    ScheduleModel model;
    EXPECT_EQ(model.Add(c.entry), c.result);
    // A refused entry leaves the model as it was: not modified, and with the empty list as its
    // save line.
    EXPECT_EQ(model.Modified(), c.result == AddResult::Added);
    EXPECT_EQ(model.SaveLine(), c.saved);
}

// A daily restore may lie earlier in the day than the shutdown, as 21600 after 79200, because it
// then falls on the next day; only the same time is refused. A single shutdown compares date and
// time together: second 0 of day 46001 comes one second after second 86399 of day 46000 and is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ScheduleAdd,
    ::testing::Values(
        AddCase{"DailyShutdownWithRestore",
                {0, 1, 0, 79200, true, 0, 21600},
                AddResult::Added,
                "<|203|SR,D,0,79200,0,21600|>"},
        AddCase{"WeeklyBatteryTestIgnoresRestore",
                {1, 2, 0, 37800, true, 3, 100},
                AddResult::Added,
                "<|203|BT,W,0,37800,-1,-1|>"},
        AddCase{
            "DailyRestoreAtTheSameTimeRefused", {0, 1, 0, 79200, true, 0, 79200}, AddResult::WrongRestore, "<|203|0|>"},
        AddCase{"OnceRestoreOneSecondLaterAccepted",
                {0, 0, 46000, 86399, true, 46001, 0},
                AddResult::Added,
                "<|203|SR,O,46000,86399,46001,0|>"},
        AddCase{
            "OnceRestoreBeforeRefused", {0, 0, 46000, 3600, true, 46000, 3599}, AddResult::WrongRestore, "<|203|0|>"},
        AddCase{"WeeklySameDaySameTimeRefused", {0, 2, 3, 3600, true, 3, 3600}, AddResult::WrongRestore, "<|203|0|>"},
        AddCase{"DayBefore1900Invalid", {2, 0, -5, 3600, false, 0, 0}, AddResult::Invalid, "<|203|0|>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleModel, DeleteAndTheEntryLimit) {
    ScheduleModel model;
    for (size_t i = 0; i < kMaxScheduleEntries; ++i) ASSERT_EQ(model.Add({1, 1, 0, 60, false, 0, 0}), AddResult::Added);
    EXPECT_EQ(model.Add({1, 1, 0, 60, false, 0, 0}), AddResult::Full);
    // The adds have set the mark, so it is cleared to show that Delete sets it again.
    model.SetModified(false);
    // Index 7000 lies past the end and is skipped, so only two entries go.
    model.Delete({0, 5, 7000});
    EXPECT_EQ(model.Entries().size(), kMaxScheduleEntries - 2);
    EXPECT_TRUE(model.Modified());
}

TEST(ScheduleTree, EntryTexts) {
    const ScheduleTexts t = Texts();
    // ViewEntry gives nothing for an entry it cannot read, and the tree then does not show it.
    auto text = [&](const char* entry) {
        auto view = ViewEntry(entry);
        return view ? EntryText(*view, t) : std::string("(hidden)");
    };
    EXPECT_EQ(text(",,SR,D,0,79200,0,21600"), "Daily -> at 22h0  [Restore at 6h0]");
    EXPECT_EQ(text("202,1,BT,W,0,37800,-1,-1"), "Weekly -> every Sunday at 10h30");
    EXPECT_EQ(text("202,1,AT,O,46000,3600,-1,-1"), "Once -> on day46000 at 1h0");
    EXPECT_EQ(text("202,1,SR,W,9,86400,-1,-1"), "Weekly -> every ??? at ???");
    EXPECT_EQ(text("202,1,XX,W,0,0,-1,-1"), "(hidden)");
    // Without the two restore fields the entry is incomplete and is hidden.
    EXPECT_EQ(text("202,1,SR,W,0,0"), "(hidden)");
}

}  // namespace
}  // namespace ondalink::plugin
