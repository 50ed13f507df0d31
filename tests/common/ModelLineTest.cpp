/*
 * Checks the path of a model from its text line to the settings of the configuration program.
 * ModelLineBuilder supplies a valid line in which each test changes the fields it cares about. The
 * ModelLineTest cases parse such lines, read typed values from them and load a scrambled file. The
 * ApplyUpsModelTest cases apply a line to setup data and capabilities held by the fixture, and
 * check what is taken, what stays and how far a bad line gets.
 */
#include "common/ModelDatabase.h"

#include <gtest/gtest.h>

#include "common/DeCrypt.h"
#include "tests/common/ModelLineBuilder.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

using test::ModelLineBuilder;

// A number is true unless it equals zero, so "0.5" is true and not cut to 0. Otherwise only the
// words true and false count, in any case; a blank, "yes" or "inf" gives no value rather than
// false.
TEST(ModelLineTest, BooleanFieldsFollowTheNumberAndWordRule) {
    struct Case {
        const char* text;
        std::optional<bool> expected;
    } cases[] = {
        {"0", false},       {"1", true},           {"2", true},          {"-1", true},        {"0.0", false},
        {"0.5", true},      {"True", true},        {"TRUE", true},       {"false", false},    {"fAlSe", false},
        {"", std::nullopt}, {"yes", std::nullopt}, {"1a", std::nullopt}, {"T", std::nullopt}, {"inf", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseModelBool(c.text), c.expected) << c.text;
}

TEST(ModelLineTest, LineNeedsExactlyThirtyNineFields) {
    std::string line = ModelLineBuilder().Line();
    ASSERT_TRUE(ModelLine::Parse(line));
    // A blank last field is dropped by the split: 38 fields.
    EXPECT_FALSE(ModelLine::Parse(ModelLineBuilder().Set(kModelLastLoggable, " ").Line()));
    // A fortieth field is refused as well; extra fields are not ignored.
    EXPECT_FALSE(ModelLine::Parse(line + "|1"));
    EXPECT_FALSE(ModelLine::Parse(""));
    // Blank inner fields are kept and fields are trimmed.
    auto padded = ModelLine::Parse(ModelLineBuilder().Set(kModelName, "  Ups A \t").Set(kModelUsbIds, " ").Line());
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->Field(kModelName), "Ups A");
    // The blank field stays as an empty string, so the fields after it keep their numbers.
    EXPECT_EQ(padded->Field(kModelUsbIds), "");
}

// One bad pair voids the whole list: "1637,20833;x,2" gives nothing, not its first pair. An empty
// field is valid and gives an empty list, which differs from no value. A closing ';' and blanks
// around a pair are accepted, hex numbers are not.
TEST(ModelLineTest, UsbIdentifierPairs) {
    struct Case {
        const char* field;
        std::optional<std::vector<TUsbId>> expected;
    } cases[] = {
        {"", std::vector<TUsbId>{}},      {"1637,20833", std::vector<TUsbId>{{1637, 20833}}},
        {"1637,20833;x,2", std::nullopt}, {"1637,20833; 1,2 ;", std::vector<TUsbId>{{1637, 20833}, {1, 2}}},
        {"1637", std::nullopt},           {"0x665,1", std::nullopt},
    };
    for (const Case& c : cases) {
        auto line = ModelLine::Parse(ModelLineBuilder().Set(kModelUsbIds, c.field).Line());
        // Parsing succeeds even with bad identifiers; they are judged only when UsbIds is called.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->UsbIds(), c.expected) << c.field;
    }
}

TEST(ModelLineTest, TimeoutsAboveSixtyFiveSecondsDoNotWrap) {
    auto line = ModelLine::Parse(
        ModelLineBuilder().Set(kModelReplyTimeout, "70").Set(kModelBatteryTestReplyTimeout, "-1").Line());
    ASSERT_TRUE(line);
    // 70 seconds are 70000 ms, more than the 65535 that 16 bits hold; a 16-bit result would wrap
    // to 4464.
    EXPECT_EQ(line->TimeoutMs(kModelReplyTimeout), 70000u);
    // A negative time gives no value instead of turning into a huge unsigned one.
    EXPECT_EQ(line->TimeoutMs(kModelBatteryTestReplyTimeout), std::nullopt);
}

TEST(ModelLineTest, LoadsScrambledFileAndListsNames) {
    test::TempDir dir;
    std::string file = ModelDatabasePath(dir.path().string() + "/");
    // The middle line has no '|', to show that loading does not check the number of fields; that
    // is left to the parsing of a line.
    test::WriteFile(file, ScrambleText(ModelLineBuilder().Set(kModelName, "A").Line()) + "\r\n" +
                              ScrambleText("no separator") + "\r\n" +
                              ScrambleText(ModelLineBuilder().Set(kModelName, " B ").Line()) + "\r\n");
    TUpsDatabase db;
    ASSERT_EQ(LoadModelDatabase(file, db), 0);
    ASSERT_EQ(db.size(), 3u);
    // A name is the text before the first '|', trimmed. A line without one is a name as a whole.
    EXPECT_EQ(ModelNames(db), (StringList{"A", "no separator", "B"}));
    EXPECT_EQ(FindListKey(db, "B"), 2);
    // A failed load returns an error code and also empties the list, so models from an earlier
    // load do not survive it.
    EXPECT_EQ(LoadModelDatabase(dir.File("missing.ups"), db), 2);
    EXPECT_TRUE(db.empty());
}

// The configuration program's application of a model to its settings.
class ApplyUpsModelTest : public testing::Test {
protected:
    // The line under test sits at index 1 behind a short entry, so using the wrong index would
    // fail. setup_ and caps_ are kept between calls, so a second Apply in a test starts from the
    // results of the first.
    int Apply(const std::string& line, bool newModel) {
        TUpsDatabase db{"other|x", line};
        return ApplyUpsModel(1, db, newModel, setup_, caps_);
    }
    TSetupData setup_;
    ModelCapabilities caps_;
};

TEST_F(ApplyUpsModelTest, TakesCapabilitiesOfTheLine) {
    ASSERT_EQ(Apply(ModelLineBuilder().Set(kModelProtocolType, "4").Line(), false), 0);
    EXPECT_EQ(setup_.UpsSetup.ProtocolSetup.ModelType, 4);
    EXPECT_TRUE(caps_.SerialOffered);
    EXPECT_TRUE(caps_.DeviceServerOffered);
    // Follows from the builder's field 8, which is "0", while the serial and device server fields
    // are "1".
    EXPECT_FALSE(caps_.UsbOffered);
    EXPECT_EQ(caps_.UpsOffMode, 1);
    // The delay limits come straight from the line: fields 16 and 17 for switching off, 19 to 21
    // for switching on.
    EXPECT_EQ(caps_.UpsOffDelayMin, 60);
    EXPECT_EQ(caps_.UpsOffDelayMax, 3600);
    EXPECT_EQ(caps_.UpsOnMode, 3);
    EXPECT_EQ(caps_.UpsOnDelayMin, 60);
    EXPECT_EQ(caps_.UpsOnDelayMax, 7200);
    EXPECT_EQ(caps_.UpsOnDelayStep, 60);
    EXPECT_TRUE(caps_.SmartAutonomyOffered);
    EXPECT_TRUE(caps_.CalibrationOffered);
    EXPECT_EQ(caps_.DefaultEventsSection, "Test");
    // Without the new-model flag name and recharge time stay.
    EXPECT_EQ(setup_.UpsSetup.UpsModelName, "");
    // -1 is the value the setup data starts with, so it shows that nothing was written.
    EXPECT_EQ(setup_.UpsSetup.UpsRechargeTime, -1);
}

TEST_F(ApplyUpsModelTest, NewModelTakesNameAndRechargeTime) {
    ASSERT_EQ(Apply(ModelLineBuilder().Set(kModelName, "Ups X").Set(kModelRechargeHours, "6").Line(), true), 0);
    EXPECT_EQ(setup_.UpsSetup.UpsModelName, "Ups X");
    // The line gives hours and the setup stores seconds: 6 becomes 21600.
    EXPECT_EQ(setup_.UpsSetup.UpsRechargeTime, 6 * 3600);
}

// A column ends up on only if it was on before and the line says the model can log it. VinS is
// stored off and its field is "1", so it stays off; VoutR is on and its field is "1", so it stays
// on.
TEST_F(ApplyUpsModelTest, LoggableFieldsSwitchColumnsOffButNeverOn) {
    // Stored choice: VinS off, VinR off, BattChg and AutTime off.
    setup_.DataColumns.VinS = 0;
    setup_.DataColumns.VinR = 0;
    setup_.DataColumns.BattChg = 0;
    setup_.DataColumns.AutTime = 0;
    // Field 28 (VinS) "1", 27 (VinR) "1", 29 (VinT) "0", 38 (AutTime) "1".
    ASSERT_EQ(Apply(ModelLineBuilder().Set(28, "1").Line(), false), 0);
    EXPECT_EQ(setup_.DataColumns.VinR, 0);  // can log, stored off: stays off
    EXPECT_EQ(setup_.DataColumns.VinS, 0);
    EXPECT_EQ(setup_.DataColumns.VinT, 0);  // cannot log
    EXPECT_EQ(setup_.DataColumns.VoutR, 1);
    EXPECT_EQ(setup_.DataColumns.VoutS, 0);
    EXPECT_EQ(setup_.DataColumns.AutTime, 0);
    // LoggableItems counts from field 27, so item 1 is field 28 and item 2 is field 29. It tells
    // what the model can log, whatever the stored choice.
    EXPECT_TRUE(caps_.LoggableItems[1]);
    EXPECT_FALSE(caps_.LoggableItems[2]);

    // A new model first turns the ten measurable columns on, not charge and autonomy.
    ASSERT_EQ(Apply(ModelLineBuilder().Set(28, "1").Line(), true), 0);
    EXPECT_EQ(setup_.DataColumns.VinR, 1);
    EXPECT_EQ(setup_.DataColumns.VinS, 1);
    // Turned on with the others and then off again, because field 29 is "0".
    EXPECT_EQ(setup_.DataColumns.VinT, 0);
    EXPECT_EQ(setup_.DataColumns.Vbatt, 1);
    EXPECT_EQ(setup_.DataColumns.BattChg, 0);
    // Stays off although field 38 is "1": the new-model step leaves this column alone and the line
    // cannot switch it on.
    EXPECT_EQ(setup_.DataColumns.AutTime, 0);
}

TEST_F(ApplyUpsModelTest, ShortLineFailsAfterTheNewModelColumns) {
    setup_.DataColumns.VinT = 0;
    // The empty last field is dropped by the split, which leaves 38 fields.
    std::string shortLine = ModelLineBuilder().Set(kModelName, "Short").Set(kModelLastLoggable, "").Line();
    EXPECT_EQ(Apply(shortLine, true), kErrModelDatabase);
    EXPECT_EQ(setup_.DataColumns.VinT, 1);        // switched on before the count check
    EXPECT_EQ(setup_.UpsSetup.UpsModelName, "");  // nothing of the line taken
}

// Fields are taken in order and nothing is rolled back, so after an error the caller holds a mix
// of new and old values.
TEST_F(ApplyUpsModelTest, BadFieldKeepsTheValuesTakenBeforeIt) {
    setup_.UpsSetup.ProtocolSetup.ModelType = 9;
    std::string line = ModelLineBuilder().Set(kModelProtocolType, "3").Set(kModelUpsOnMode, "two").Line();
    EXPECT_EQ(Apply(line, false), kErrModelDatabase);
    EXPECT_EQ(setup_.UpsSetup.ProtocolSetup.ModelType, 3);
    EXPECT_EQ(caps_.UpsOffDelayMax, 3600);  // field 17, before 18
    EXPECT_EQ(caps_.UpsOnDelayMax, 0);      // field 20, after 18

    EXPECT_EQ(Apply(ModelLineBuilder().Set(kModelSmartAutonomy, "maybe").Line(), false), kErrModelDatabase);
    // Needs the new-model flag, as the recharge time is taken only then.
    EXPECT_EQ(Apply(ModelLineBuilder().Set(kModelRechargeHours, "").Line(), true), kErrModelDatabase);
    TUpsDatabase empty;
    // Index 0 is already past the end of an empty list and gives the same error as a bad line.
    EXPECT_EQ(ApplyUpsModel(0, empty, false, setup_, caps_), kErrModelDatabase);
}

}  // namespace
}  // namespace ondalink
