/*
 * Drives a SetupModel through a fake tool host and a page sink that records its calls, and checks
 * the request lines posted, the slots shown or cleared and the boxes raised. Replies go in as raw
 * lines through LineReceived. Time stands still until a test moves host.Now, and the effect
 * appears when Tick is called afterwards, so the two belong together in that order.
 */
#include <gtest/gtest.h>

#include "diag/plugin/setup/SetupModel.h"
#include "tests/diag/plugin/setup/FakeToolHost.h"

namespace ondalink::plugin {
namespace {

class RecordingPages : public SetupPages {
public:
    void ShowSlot(int slot) override { Events.push_back("show" + std::to_string(slot)); }
    void ClearSlot(int slot) override { Events.push_back("clear" + std::to_string(slot)); }
    std::vector<std::string> Events;
};

class SetupModelTest : public ::testing::Test {
protected:
    test::FakeToolHost host;
    RecordingPages pages;
    // The first text comes back in a box with its "^" turned into a carriage return. The -15000
    // goes with an unanswered read being repeated once 15001 have passed, which
    // UnansweredReadIsSentAgain checks.
    SetupModel model{host, pages, {"Changed^by another", "Save impossible\rTimeout"}, -15000};

    // Writes a line the request catalogue accepted, as the dialog does.
    bool WriteChecked(int32_t code, const StringList& fields) {
        const std::optional<protocol::CheckedRequestLine> line = protocol::CheckRequestLine(code, fields);
        EXPECT_TRUE(line.has_value()) << code;
        // A refused line gives false, so the empty optional is not dereferenced and the caller's
        // ASSERT_TRUE ends the test before it looks at host.Posted.
        return line && model.Write(*line);
    }
};

TEST_F(SetupModelTest, OutputPageReadsOutputAndAutoselect) {
    model.ReadPage(SlotOutput);
    EXPECT_EQ(host.Posted, (std::vector<std::string>{"<|102|>", "<|113|>"}));
    EXPECT_EQ(pages.Events, (std::vector<std::string>{"clear1", "clear5"}));
    model.ReadPage(SlotFrequencyAutoselect);
    EXPECT_EQ(host.Posted.size(), 2u) << "slot 5 is read with slot 1 only";
}

TEST_F(SetupModelTest, ReadRepliesFillTheRecordsAtTheirPositions) {
    // The record does not start at the first field of each reply: 103 has five fields before its
    // values, while 102 gives its first field, skips four and then gives the rest.
    model.LineReceived("<|103|a|b|c|d|e|1|0|1|1|&|>");
    EXPECT_EQ(RecordTexts(model.InputData), (StringList{"1", "0", "1", "1", "&"}));
    model.LineReceived("<|102|230|x|x|x|x|1|1|0|2|0|1|450|>");
    EXPECT_EQ(RecordTexts(model.OutputData), (StringList{"230", "1", "1", "0", "2", "0", "1", "450"}));
    model.LineReceived("<|106|x|330|295|0|1|600|0|1|>");
    EXPECT_EQ(RecordTexts(model.BatteryData), (StringList{"330", "295", "0", "1", "600", "0", "1"}));
    model.LineReceived("<|138|a|b|c|d|e|f|g|h|1|0|1|0|>");
    EXPECT_EQ(RecordTexts(model.HardwareData), (StringList{"1", "0", "1", "0"}));
    model.LineReceived("<|103|a|b|c|d|e|&|&|&|&|&|>");
    EXPECT_EQ(model.InputData.NeutralSense, "0") << "a later \"&\" keeps the value read";
    model.LineReceived("<|103|>");
    EXPECT_EQ(model.InputData.NeutralSense, "0") << "a short reply raises nothing and keeps the values";
}

TEST_F(SetupModelTest, AWriteReplyNotOursWarnsOnceThenShows) {
    // No write of this group is pending, so the reply counts as a change made elsewhere: its
    // fields go into InputData and slot 0 is shown.
    model.LineReceived("<|300|&|1|0|1|0|>");
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "Changed\rby another");
    EXPECT_EQ(model.InputData.NeutralSense, "1");
    EXPECT_EQ(pages.Events.back(), "show0");
}

TEST_F(SetupModelTest, OwnOutputWriteIsReadAgainASecondLater) {
    TOutputData out;
    out.NominalVoltage = "230";
    out.Frequency = "0";
    out.Bypass = out.ForcedBypass = out.OffLine = out.LoadWaiting = "0";
    out.DipSpeed = "2";
    out.LoadWaitingThreshold = "0";
    ASSERT_TRUE(WriteChecked(protocol::MsgWriteOutputSetup, RecordTexts(out)));
    EXPECT_EQ(host.Posted.back(), "<|301|230|0|0|0|2|0|0|0|>");
    EXPECT_TRUE(model.WritePending(SlotOutput));
    model.LineReceived("<|301|1|>");
    EXPECT_TRUE(host.Boxes.empty());
    // The repeated read falls due between 500 and 1100 after the reply: the first Tick posts
    // nothing more, the second posts 102.
    host.Now += 500;
    model.Tick();
    EXPECT_EQ(host.Posted.size(), 1u);
    host.Now += 600;
    model.Tick();
    EXPECT_EQ(host.Posted.back(), "<|102|>");
}

TEST_F(SetupModelTest, ACheckedLineIsPostedAsItIsWhenItWritesAGroup) {
    struct Case {
        int32_t code;
        StringList fields;
        int slot;  // -1: not a group's write, nothing is posted
    };
    const Case cases[] = {
        {300, {"&", "1", "0", "1", "0"}, SlotInput},
        {306, {"1"}, SlotFrequencyAutoselect},
        {308, {"0"}, SlotProgramming},
        {303, {"1"}, -1},  // the buzzer is a tool, not a setup group
        {101, {}, -1},
    };
    for (const Case& c : cases) {
        const std::optional<protocol::CheckedRequestLine> line = protocol::CheckRequestLine(c.code, c.fields);
        ASSERT_TRUE(line.has_value()) << c.code;
        // The host keeps the lines posted by earlier cases, so the count is taken anew for each
        // one.
        const size_t before = host.Posted.size();
        EXPECT_EQ(model.Write(*line), c.slot >= 0) << c.code;
        if (c.slot < 0) {
            EXPECT_EQ(host.Posted.size(), before) << c.code;
            continue;
        }
        ASSERT_EQ(host.Posted.size(), before + 1) << c.code;
        EXPECT_EQ(host.Posted.back(), line->Text());
        EXPECT_TRUE(model.WritePending(c.slot)) << c.code;
    }
}

TEST_F(SetupModelTest, DisabledProgrammingIsWrittenAsTheFlagAlone) {
    TProgrData p;
    p.Enabled = "0";
    p.Steps = {"0,*,*,*,22,00,1"};
    ASSERT_TRUE(WriteChecked(protocol::MsgWriteCalendar, SetupModel::CalendarFields(p)));
    EXPECT_EQ(host.Posted.back(), "<|308|0|>");
    // No time passes and no Tick is called here, unlike after an output write, whose read waits
    // about a second.
    model.LineReceived("<|308|0|0|>");
    EXPECT_EQ(host.Posted.back(), "<|112|>") << "the calendar is read again at once";
}

TEST_F(SetupModelTest, UnansweredReadIsSentAgain) {
    model.ReadPage(SlotBattery);
    host.Now += 15001;
    model.Tick();
    EXPECT_EQ(host.Posted, (std::vector<std::string>{"<|106|>", "<|106|>"}));
    EXPECT_FALSE(host.Busy);
}

TEST_F(SetupModelTest, LinkLostClearsEverySlot) {
    model.ReadPage(SlotClock);
    model.LineReceived("<|500|>");
    EXPECT_FALSE(model.ReadOutstanding(SlotClock));
    // One clear comes from ReadPage, the others from the lost link, one for each slot. rfind with
    // position 0 tests for the prefix.
    EXPECT_EQ(std::count_if(pages.Events.begin(), pages.Events.end(),
                            [](const std::string& e) { return e.rfind("clear", 0) == 0; }),
              1 + kSetupSlotCount);
    // 20000 is beyond the 15001 after which an unanswered read is repeated, so a read still
    // outstanding would be posted a second time.
    host.Now += 20000;
    model.Tick();
    EXPECT_EQ(host.Posted.size(), 1u);
}

}  // namespace
}  // namespace ondalink::plugin
