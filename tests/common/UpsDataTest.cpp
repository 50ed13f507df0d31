/*
 * Checks the two promises of TUpsData that the rest relies on: a new object starts out empty, and
 * EmptyTable takes a table back to count "0" without entries. Both tests work on plain values in
 * memory.
 */
#include <gtest/gtest.h>

#include "common/UpsData.h"

namespace ondalink {
namespace {

TEST(UpsDataTest, StartsWithEmptyTextsZeroNumbersAndNoEntries) {
    const TUpsData ups{};
    EXPECT_EQ(ups.Info.ModelName, "");
    EXPECT_EQ(ups.MainData.PowerState, "");
    EXPECT_EQ(ups.MainData.LoadR, 0.0f);
    EXPECT_EQ(ups.MainData.SecondsLeft, 0);
    EXPECT_EQ(ups.Module.Info.Status, '\0');
    EXPECT_TRUE(ups.Info.ModuleList.empty());
    EXPECT_TRUE(ups.Events.List.empty());
    EXPECT_EQ(ups.Samples.OutputSamples.Voltage.size(), 32u);
}

// Emptying a table after it was sent once: count "0", no entries, and
// nothing else of the table touched.
TEST(UpsDataTest, EmptyTableResetsCountAndEntriesOnly) {
    TUpsData ups;
    ups.AlarmTextTable = {"2", {{"1", "Overload"}, {"2", "Overheat"}}};
    // The braces fill the count "1", then the selector "3", then one event. Only the selector may
    // survive the emptying.
    ups.ModularEventList = {"1", "3", {{"01/02/2026", "10:00", "7"}}};
    ups.Events.Count = "1";
    // ReadIndex and ResetResult get values other than their starting ones, so a reset of the whole
    // table would show.
    ups.Events.ReadIndex = 5;
    ups.Events.List.resize(1);
    ups.Events.ResetResult = "1";

    EmptyTable(ups.AlarmTextTable);
    EmptyTable(ups.ModularEventList);
    EmptyTable(ups.Events);

    EXPECT_EQ(ups.AlarmTextTable.Count, "0");
    EXPECT_TRUE(ups.AlarmTextTable.Entries.empty());
    EXPECT_EQ(ups.ModularEventList.Count, "0");
    EXPECT_TRUE(ups.ModularEventList.List.empty());
    EXPECT_EQ(ups.ModularEventList.Selector, "3");
    EXPECT_EQ(ups.Events.Count, "0");
    EXPECT_TRUE(ups.Events.List.empty());
    EXPECT_EQ(ups.Events.ReadIndex, 5);
    EXPECT_EQ(ups.Events.ResetResult, "1");
}

}  // namespace
}  // namespace ondalink
