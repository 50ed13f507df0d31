/*
 * Checks the text of the diagnostic replies, framed as a code and its fields between bars. The
 * fixture holds the UPS data, the setup, the identified flag and the challenge; a test fills what
 * it needs, and Reply hands them to BuildReply. Most tests compare the whole line, while those
 * that care about a count or a position use Fields. Building is not free of side effects: the
 * table replies empty their tables in the fixture's data, so the order of calls matters there.
 */
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/services/DiagReplies.h"

namespace ondalink::server {
namespace {

class DiagReplyTest : public testing::Test {
protected:
    // The context is made anew for each call, so changes to the members between calls show in the
    // next reply. BuildReply works on the fixture's own data, not on a copy, which is how a table
    // can be found empty the second time.
    std::string Reply(int32_t code, std::string_view value = "") {
        ReplyContext context{ups, setup, identified, challenge};
        return BuildReply(code, value, context);
    }
    // The fields of a reply, without the code and the frame marks.
    StringList Fields(int32_t code, std::string_view value = "") {
        StringList items;
        std::string line = Reply(code, value);
        EXPECT_TRUE(SplitMessage(line, items)) << line;
        // at() throws on an empty list, so a line that could not be split fails the test instead
        // of reading out of bounds.
        EXPECT_EQ(items.at(0), std::to_string(code));
        // With the code removed, index 0 is the first field: Fields(102).at(2) is the third field
        // after the code.
        items.erase(items.begin());
        return items;
    }

    TUpsData ups;
    TSetupData setup;
    bool identified = true;
    std::string challenge;
};

TEST_F(DiagReplyTest, EveryReplyHasItsFieldCount) {
    // Blank fields count: the frame's last item is ">", so the split keeps them.
    challenge = "c0ffee";
    // The data is otherwise at its defaults, so these counts hold even when nothing has been read
    // from a UPS. Reply 100 has 11 fields because the challenge follows the ten identification
    // fields. Replies whose length depends on a list, such as 109 and 136, are tested by their
    // whole line further down.
    const std::pair<int32_t, size_t> counts[] = {
        {100, 11}, {101, 7}, {102, 12}, {103, 10}, {104, 64}, {105, 64}, {106, 8},  {107, 6}, {108, 8},
        {110, 1},  {111, 7}, {113, 1},  {131, 9},  {132, 24}, {133, 22}, {134, 10}, {135, 9}, {138, 12},
        {150, 9},  {151, 8}, {152, 8},  {153, 7},  {154, 11}, {155, 10}, {300, 5},  {301, 8}, {302, 7},
        {303, 1},  {304, 1}, {305, 1},  {306, 1},  {307, 7},  {310, 3},  {311, 8},  {312, 5}, {313, 2},
        {314, 4},  {315, 3}, {400, 1},  {401, 2},  {402, 2},
    };
    for (auto [code, count] : counts) {
        EXPECT_EQ(Fields(code).size(), count) << Reply(code);
    }
}

TEST(DiagReplyFieldsTest, TheServerBuildsEveryFieldOfEveryReply) {
    // Every place in the protocol's field list that the builder does not cover is a failure of its
    // own, so one run names them all.
    for (const protocol::ReplyFieldPlace& place : protocol::UnattachedReplyFields(ReplyBuilderCovers)) {
        ADD_FAILURE() << "reply " << place.Code << " field " << place.Index << " has no reader";
    }
}

TEST_F(DiagReplyTest, ServerMessagesAndUnknownCodesHaveNoFields) {
    EXPECT_EQ(Reply(500), "<|500|>");
    EXPECT_EQ(Reply(501), "<|501|>");
    EXPECT_EQ(Reply(502), "<|502|>");
    // An unknown code is still framed and sent back, but its value is dropped.
    EXPECT_EQ(Reply(777, "ignored"), "<|777|>");
}

// The value goes in as it stands, bars included: "1|first line" becomes two fields. Whoever passes
// it must already have put it in field form.
TEST_F(DiagReplyTest, ValueIsTheSingleFieldOfTransfersUploadShutdownAndProof) {
    EXPECT_EQ(Reply(200, "3"), "<|200|3|>");
    EXPECT_EQ(Reply(200, "1|first line"), "<|200|1|first line|>");
    EXPECT_EQ(Reply(202, "2|SR|D|0|79200|-1|21600"), "<|202|2|SR|D|0|79200|-1|21600|>");
    EXPECT_EQ(Reply(201, "@"), "<|201|@|>");
    EXPECT_EQ(Reply(203, "1"), "<|203|1|>");
    EXPECT_EQ(Reply(309, "0"), "<|309|0|>");
    EXPECT_EQ(Reply(160, "1"), "<|160|1|>");
}

TEST_F(DiagReplyTest, IdentificationNamesTheModelOnceIdentifiedAndCarriesTheChallenge) {
    ups.Info.ModelName = "Vela 650";
    ups.Info.FamilyName = "Vela";
    ups.Info.ModuleCount = "1";
    ups.Info.NominalPowerW = "390";
    ups.Info.NominalPowerVA = "650";
    ups.Info.Firmware = "2.1";
    ups.Info.SerialNumber = "SN1";
    ups.Info.PluginLibrary = "Pirnet.so";
    ups.Info.FamilyCode = "1";
    setup.ServerSetup.SrvLocation = "Rack 4";
    // Set only so that the last check can show that the password does not get into the reply.
    setup.ServerSetup.SrvMonitorPassword = "secret";
    challenge = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(Reply(100),
              "<|100|Vela 650|Vela|1|390|650|2.1|SN1|Pirnet.so|1|Rack 4|"
              "00112233445566778899aabbccddeeff|>");
    identified = false;
    challenge = "";
    // Before identification only the model name is replaced by "&"; the other texts are sent as
    // held. An empty challenge leaves a blank last field, so the field count stays the same.
    EXPECT_EQ(Reply(100), "<|100|&|Vela|1|390|650|2.1|SN1|Pirnet.so|1|Rack 4||>");
    EXPECT_EQ(Reply(100).find("secret"), std::string::npos);
}

// One row of inputs for reply 101 and the whole line they must give.
struct MainDataCase {
    const char* name;
    float load;
    float charge;
    int32_t modelType;
    uint8_t ownAutonomy;
    const char* calibration;
    const char* testState;
    const char* line;
};

TEST_F(DiagReplyTest, MainDataInTenthsWithTheCalibrationAsClientsRead) {
    // Load and charge are sent in tenths, with halves going to the even neighbour: 57.25 gives
    // 572.5 and so 572, 0.75 gives 7.5 and so 8. These inputs are exact in binary, so the halves
    // are real ones. The last field is usually the calibration state, but the own autonomy flag
    // turns it into "&" for ModelKorvane5 and not for ModelMegatec1, and test state "3" turns "@"
    // into "0".
    const MainDataCase cases[] = {
        {"tenths", 45.67f, 100, ModelKorvane0, 0, "0", "0", "<|101|0|0|457|31|600|1000|0|>"},
        {"half to even down", 0.25f, 57.25f, ModelKorvane0, 0, "@", "0", "<|101|0|0|2|31|600|572|@|>"},
        {"half to even up", 0.75f, 0.75f, ModelKorvane0, 0, "0", "0", "<|101|0|0|8|31|600|8|0|>"},
        {"no marker mapping", -1, 100, ModelKorvane0, 0, "0", "0", "<|101|0|0|-10|31|600|1000|0|>"},
        {"own autonomy", 10, 100, ModelKorvane5, 1, "0", "0", "<|101|0|0|100|31|600|1000|&|>"},
        {"own autonomy other type", 10, 100, ModelMegatec1, 1, "0", "0", "<|101|0|0|100|31|600|1000|0|>"},
        {"test stopped", 10, 100, ModelKorvane0, 0, "@", "3", "<|101|0|0|100|31|600|1000|0|>"},
    };
    // The members outlive each pass, so all the inputs are set again for every row.
    for (const MainDataCase& c : cases) {
        ups.MainData.PowerState = "0";
        ups.MainData.Fault = "0";
        ups.MainData.LoadR = c.load;
        ups.MainData.InternalTemperature = "31";
        ups.MainData.SecondsLeft = 600;
        ups.MainData.UpsOwnAutonomy = c.ownAutonomy;
        ups.MainData.CalibrationState = c.calibration;
        ups.Test.AutonomyTestState = c.testState;
        setup.UpsSetup.UpsBatteryCapacity = c.charge;
        setup.UpsSetup.ProtocolSetup.ModelType = c.modelType;
        EXPECT_EQ(Reply(101), c.line) << c.name;
    }
}

TEST_F(DiagReplyTest, ModularMainDataMapsLoadMarkers) {
    ups.MainData.PowerState = "1";
    ups.MainData.Fault = "0";
    ups.MainData.LoadR = 12.34f;
    // Unlike reply 101, which sends a load of -1 as -10, this reply turns the two special load
    // values into "&" and "@".
    ups.MainData.LoadS = kLoadNotAvailable;
    ups.MainData.LoadT = kLoadNotApplicable;
    ups.MainData.InternalTemperature = "40";
    ups.MainData.SecondsLeft = 1200;
    ups.MainData.ReserveTime = "5";
    // The charge comes from the setup, not from the UPS data; 99.96 makes 999.6 tenths and rounds
    // to 1000.
    setup.UpsSetup.UpsBatteryCapacity = 99.96f;
    EXPECT_EQ(Reply(131), "<|131|1|0|123|&|@|40|1200|5|1000|>");
}

TEST_F(DiagReplyTest, ApparentPowerIsRoundedWhenItIsANumber) {
    // Halves go to the even number here too: 1234.5 gives 1234 and 1235.5 gives 1236. A text that
    // is not wholly a number, such as "12a", a marker or an empty one, passes unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"1234.5", "1234"}, {"1235.5", "1236"}, {"99.4", "99"}, {"650", "650"},
        {"&", "&"},         {"@", "@"},         {"12a", "12a"}, {"", ""},
    };
    for (auto [in, out] : cases) {
        ups.Output.PhaseR.ApparentPower = in;
        ups.Input.PhaseR.ApparentPower = in;
        EXPECT_EQ(Fields(102).at(2), out) << in;
        EXPECT_EQ(Fields(103).at(2), out) << in;
    }
}

TEST_F(DiagReplyTest, EventListShowsAtMostTheEntriesItHolds) {
    ups.Events.Count = "3";
    // The date is stored with the part that is sent last in front, so "26", "03", "09" becomes
    // 09/03/26. The seventh item is not sent. A date or time with unknown parts shrinks to a
    // single "&".
    ups.Events.List = {
        {"26", "03", "09", "10", "05", "6", "1"},
        {"&", "&", "&", "&", "&", "40", "&"},
    };
    // The count field repeats the stored "3" although only two entries are held, so a reader
    // cannot take it as the number of entries that follow.
    EXPECT_EQ(Reply(109), "<|109|3|09/03/26,10:05,6|&,&,40|>");
    ups.Events.Count = "1";
    EXPECT_EQ(Reply(109), "<|109|1|09/03/26,10:05,6|>");
    ups.Events.Count = "&";
    // A count that is not a number is passed on and no entries are sent, although two are held.
    EXPECT_EQ(Reply(109), "<|109|&|>");
}

TEST_F(DiagReplyTest, CalendarAndModuleList) {
    ups.Calendar.Enabled = "1";
    EXPECT_EQ(Reply(112), "<|112|1|0|>");
    ups.Calendar.StepCount = 1;
    ups.Calendar.Steps = {{"1", "*", "*", "1", "6", "30", "2"}};
    EXPECT_EQ(Reply(112), "<|112|1|1|1,*,*,1,6,30,2|>");
    // Reply 308 carries the same fields as 112, under its own code.
    EXPECT_EQ(Reply(308), "<|308|1|1|1,*,*,1,6,30,2|>");
    ups.Info.ModelModuleCount = "3";
    // An empty module list adds no field at all, not even a blank one.
    EXPECT_EQ(Reply(130), "<|130|3|>");
    ups.Info.ModuleList = {"1", "2", "4"};
    EXPECT_EQ(Reply(130), "<|130|3|1,2,4|>");
}

TEST_F(DiagReplyTest, TablesAreSentOnce) {
    ups.AlarmTextTable = {"2", {{"1", "Overload"}, {"2", "Overheat"}}};
    ups.ActiveAlarmList = {"1", {{"3", "17"}}};
    ups.EventTextTable = {"1", {{"9", "Mains failure"}}};
    // The first text is the number of entries and the second is sent ahead of it, so the reply
    // begins with 1 and then 2.
    ups.ModularEventList = {"2", "1", {{"09/03/26", "10:05", "9"}, {"09/03/26", "10:06", "10"}}};
    EXPECT_EQ(Reply(136), "<|136|2|1,Overload|2,Overheat|>");
    // Sending the table empties it, so the same request now reports no entries until the table is
    // filled again.
    EXPECT_EQ(Reply(136), "<|136|0|>");
    EXPECT_EQ(Reply(137), "<|137|1|3,17|>");
    EXPECT_EQ(Reply(137), "<|137|0|>");
    EXPECT_EQ(Reply(140), "<|140|1|9,Mains failure|>");
    EXPECT_EQ(Reply(140), "<|140|0|>");
    EXPECT_EQ(Reply(139), "<|139|1|2|09/03/26,10:05,9|09/03/26,10:06,10|>");
    // Only the entries and their count are cleared; the leading 1 stays.
    EXPECT_EQ(Reply(139), "<|139|1|0|>");
}

TEST_F(DiagReplyTest, AutonomyTestStateAndMeasuredAutonomy) {
    ups.Test.AutonomyTestState = "2";
    // The autonomy is known from the start, so the "&" in the next two replies comes from the test
    // state and not from a missing value.
    setup.UpsSetup.UpsAutonomyTime = 1380;
    EXPECT_EQ(Reply(401), "<|401|2|&|>");
    EXPECT_EQ(Reply(401, "1"), "<|401|1|&|>");
    // A stop that stored a measure leaves the record at "3".
    ups.Test.AutonomyTestState = "3";
    EXPECT_EQ(Reply(401), "<|401|3|1380|>");
    EXPECT_EQ(Reply(401, "3"), "<|401|3|1380|>");
    // The value given replaces only the state field. Whether the autonomy is shown depends on the
    // recorded state, so "4" still brings 1380 while the record is at "3".
    EXPECT_EQ(Reply(401, "4"), "<|401|4|1380|>");
}

TEST_F(DiagReplyTest, AnAutonomyTestThatMeasuredNothingEndsWithoutAnAutonomy) {
    // Stopped before any time on battery: the record went back to idle and
    // the autonomy learned before the test is no result of it.
    ups.Test.AutonomyTestState = "0";
    setup.UpsSetup.UpsAutonomyTime = 300;
    EXPECT_EQ(Reply(401, "3"), "<|401|3|&|>");
    EXPECT_EQ(Reply(401, "4"), "<|401|4|&|>");
}

TEST_F(DiagReplyTest, StoredTextsKeepTheIdentificationsFieldCount) {
    ups.Info.ModelName = "Vela|650";
    ups.Info.FamilyName = "Ve\rla";
    ups.Info.ModuleCount = "1";
    ups.Info.NominalPowerW = "390";
    ups.Info.NominalPowerVA = "650";
    ups.Info.Firmware = "2.1|x";
    // The length of 5 is needed because the text holds a zero character, where a plain C string
    // would end. The literal is in two pieces so that the digit 1 is not read as part of the octal
    // escape.
    ups.Info.SerialNumber = std::string(
        "SN\0"
        "1\n",
        5);
    ups.Info.PluginLibrary = "Pirnet.so";
    ups.Info.FamilyCode = "1";
    setup.ServerSetup.SrvLocation = "Lab|7 #x";
    challenge = "c0ffee";
    const std::string reply = Reply(100);
    // Bars and control characters are taken out and not replaced, since a bar inside a text would
    // add a field and shift the ones after it.
    EXPECT_EQ(reply, "<|100|Vela650|Vela|1|390|650|2.1x|SN1|Pirnet.so|1|Lab7 #x|c0ffee|>");
    StringList fields;
    ASSERT_TRUE(SplitMessage(reply, fields));
    EXPECT_EQ(fields.size(), 12u);  // the code and the 11 fields

    setup.UpsSetup.UpsModelName = "Vela 650";
    // ModelName, Firmware and SerialNumber still hold such characters and are not named, so an
    // empty list does not mean that all of Info is free of them.
    EXPECT_EQ(StoredReplyTextsToClean(setup, ups), (std::vector<std::string_view>{"SrvLocation", "FamilyName"}));
    setup.ServerSetup.SrvLocation = "Lab 7 #x";
    ups.Info.FamilyName = "Vela";
    EXPECT_TRUE(StoredReplyTextsToClean(setup, ups).empty());
}

TEST_F(DiagReplyTest, WaveformsAreVoltagesThenCurrents) {
    for (size_t i = 0; i < kWaveformSamples; ++i) {
        ups.Samples.OutputSamples.Voltage[i] = "v" + std::to_string(i);
        ups.Samples.OutputSamples.Current[i] = "i" + std::to_string(i);
    }
    // Voltage i lands at index i and current i at 32 + i, so the last current, i31, is field 63.
    StringList fields = Fields(104);
    ASSERT_EQ(fields.size(), 64u);
    EXPECT_EQ(fields[0], "v0");
    EXPECT_EQ(fields[31], "v31");
    EXPECT_EQ(fields[32], "i0");
    EXPECT_EQ(fields[63], "i31");
    // Only the output samples were filled, so a blank here shows that reply 105 reads a different
    // set.
    EXPECT_EQ(Fields(105)[0], "");
}

TEST_F(DiagReplyTest, ModuleRepliesLeadWithNumberAndStatus) {
    ups.Module.HardwareData.ModuleNumber = "2";
    ups.Module.HardwareData.Status = '0';
    ups.Module.HardwareData.PositiveBus = "400";
    ups.Module.HardwareData.NegativeBus = "401";
    ups.Module.HardwareData.InverterHeatSink = "50";
    ups.Module.HardwareData.BoosterHeatSink = "51";
    ups.Module.HardwareData.FanSpeed = "80";
    // Number and status differ from those in HardwareData, so the leading 2 and 0 of reply 155
    // show which record they are taken from.
    ups.Module.BatteryData.ModuleNumber = "9";
    ups.Module.BatteryData.Status = '1';
    ups.Module.BatteryData.BatteryVoltage = "2700";
    ups.Module.BatteryData.BatteryCurrent = "12";
    ups.Module.MainData.ChargerStatus = "1";
    EXPECT_EQ(Reply(155), "<|155|2|0|2700|1|12|400|401|50|51|80|>");
    // Reply 150 does not borrow the status from the hardware or battery record, both of which are
    // set here.
    EXPECT_EQ(Fields(150).at(1), "&");  // no status read yet
}

TEST(TenthsTextTest, RoundsHalvesToEven) {
    // -0.04 is -0.4 tenths and rounds to a negative zero, which must be written as "0" without a
    // sign.
    const std::pair<double, const char*> cases[] = {
        {45.67, "457"}, {100, "1000"}, {0.25, "2"}, {0.75, "8"}, {0, "0"}, {-1, "-10"}, {-0.04, "0"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(TenthsText(value), text) << value;
}

}  // namespace
}  // namespace ondalink::server
