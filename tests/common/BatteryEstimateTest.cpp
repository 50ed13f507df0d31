/*
 * Pins the battery arithmetic with worked numbers, then runs the estimate steps that build on it.
 * Those steps share two records: the charge lives in the setup record and the time left in the UPS
 * data record, and the tests expect both to be updated in place. Recharging raises the charge and
 * derives the time from it, while the countdown lowers the time and derives the charge from that.
 * Models that report their own time left must come through the same calls with both values
 * untouched.
 */
#include "common/BatteryEstimate.h"

#include <gtest/gtest.h>

#include "common/ModelTypes.h"

namespace ondalink {
namespace {

TEST(BatteryEstimateTest, ArithmeticRoutines) {
    // One second of a 100 s recharge adds 1 point; in the next case three seconds would take 99.5
    // to 102.5, so the cap shows.
    EXPECT_FLOAT_EQ(AddRechargePercent(100, 1, 50.0f), 51.0f);
    EXPECT_FLOAT_EQ(AddRechargePercent(100, 3, 99.5f), 100.0f);  // capped
    EXPECT_FLOAT_EQ(AddRechargePercent(1, 1, 0.0f), 100.0f);
    // An unknown recharge time (default -1, or 0) leaves the charge alone
    // instead of draining it or dividing by zero.
    EXPECT_FLOAT_EQ(AddRechargePercent(-1, 1, 50.0f), 50.0f);
    EXPECT_FLOAT_EQ(AddRechargePercent(0, 1, 50.0f), 50.0f);

    // Halves round to even.
    EXPECT_EQ(ChargeToSeconds(5, 50.0f), 2);
    // 2.5 goes down to 2 and 3.5 goes up to 4; only the pair together rules out both truncation
    // and rounding halves up.
    EXPECT_EQ(ChargeToSeconds(7, 50.0f), 4);
    EXPECT_EQ(ChargeToSeconds(300, 100.0f), 300);
    EXPECT_EQ(ChargeToSeconds(300, 33.4f), 100);
    // 7 % of 150 s is exactly 10.5 s: an exact half, not one a hair above.
    EXPECT_EQ(ChargeToSeconds(150, 7.0f), 10);
    // 7 % of 350 s is 24.5, again an exact half that goes to the even 24.
    EXPECT_EQ(ChargeToSeconds(350, 7.0f), 24);

    EXPECT_FLOAT_EQ(SecondsToChargePercent(150, 300), 50.0f);
    EXPECT_FLOAT_EQ(SecondsToChargePercent(0, 300), 0.0f);
    // A full time of 0 gives 0 rather than a division by zero, and a negative time left counts as
    // none.
    EXPECT_FLOAT_EQ(SecondsToChargePercent(150, 0), 0.0f);
    EXPECT_FLOAT_EQ(SecondsToChargePercent(-10, 300), 0.0f);
}

TEST(BatteryEstimateTest, OwnEstimateModels) {
    for (int type : {ModelKorvane0, ModelMegatec1, ModelMegatec3, ModelMegatec7}) {
        EXPECT_TRUE(HasOwnEstimate(type, false)) << type;
        EXPECT_TRUE(HasOwnEstimate(type, true)) << type;
    }
    // For these models the second argument decides: once it is true, the estimate is no longer
    // ours. The first group ignores it.
    for (int type : {ModelKorvane2, ModelKorvane5, ModelKorvane6}) {
        EXPECT_TRUE(HasOwnEstimate(type, false)) << type;
        EXPECT_FALSE(HasOwnEstimate(type, true)) << type;
    }
    // The last two values lie outside the known protocol types on either side; the cast keeps the
    // whole braced list of type int.
    for (int type : {int{ModelPantor4}, kLastModelProtocolType + 1, -1})
        EXPECT_FALSE(HasOwnEstimate(type, false)) << type;
}

TEST(BatteryEstimateTest, ReserveTimeOfPantorIsInMinutes) {
    struct Case {
        int32_t secondsLeft;
        const char* reserve;
        int32_t type;
        int32_t expected;
    } cases[] = {
        {600, "5", ModelPantor4, 300},   // 5 minutes
        {600, "5", ModelKorvane2, 595},  // 5 seconds
        {600, "&", ModelPantor4, 600},   // not a number: no reserve
        {200, "5", ModelPantor4, 0},     // never below 0
        {100, "120", ModelKorvane5, 0},
    };
    // The reserve arrives as text and its unit depends on the model: "5" takes 300 s from a Pantor
    // but 5 s from a Korvane. With 200 s left, 300 s of reserve would give -100, hence the floor
    // of 0.
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsAboveUpsReserve(c.secondsLeft, c.reserve, c.type), c.expected)
            << c.secondsLeft << " " << c.reserve << " type " << c.type;
    }
}

class EstimateTest : public testing::Test {
protected:
    // The autonomy time (600) and the fixed time (300) differ on purpose, so a result tells which
    // of them was used. The reserve "&" is not a number and so takes nothing off.
    void SetUp() override {
        setup_.UpsSetup.ProtocolSetup.ModelType = ModelKorvane0;
        setup_.UpsSetup.UpsAutonomyTime = 600;
        setup_.UpsSetup.UpsLoadPercent = 40.0f;
        setup_.UpsSetup.UpsBatteryCapacity = 50.0f;
        setup_.UpsSetup.UpsRechargeTime = 100;
        setup_.ServerSetup.UpsFixedTime = 300;
        ups_.MainData.CalibrationState = "0";
        ups_.MainData.ReserveTime = "&";
    }
    TSetupData setup_;
    TUpsData ups_;
};

TEST_F(EstimateTest, FullAutonomyFollowsCalibration) {
    EXPECT_EQ(FullAutonomySeconds(setup_, ups_), 600);
    ups_.MainData.CalibrationState = "&";
    EXPECT_EQ(FullAutonomySeconds(setup_, ups_), 300);
    // The smart autonomy flag brings back the 600 s although the calibration state has not
    // changed.
    setup_.UpsSetup.UpsSmartAutonomy = 1;
    EXPECT_EQ(FullAutonomySeconds(setup_, ups_), 600);
    setup_.UpsSetup.UpsSmartAutonomy = 0;
    ups_.MainData.CalibrationState = "@";
    setup_.UpsSetup.UpsLoadPercent = -1.0f;
    EXPECT_EQ(FullAutonomySeconds(setup_, ups_), 300);
}

TEST_F(EstimateTest, RechargeStepsTheChargeAndTheTimeLeft) {
    UpdateRechargeEstimate(setup_, ups_);
    EXPECT_FLOAT_EQ(setup_.UpsSetup.UpsBatteryCapacity, 51.0f);
    // 51 % of the 600 s autonomy is 306 s.
    EXPECT_EQ(ups_.MainData.SecondsLeft, 306);
    setup_.UpsSetup.UpsBatteryCapacity = 100.0f;
    // 17 does not fit a full charge, which would be 600 s, so a recomputed time would be noticed.
    ups_.MainData.SecondsLeft = 17;
    UpdateRechargeEstimate(setup_, ups_);  // full: nothing moves
    EXPECT_FLOAT_EQ(setup_.UpsSetup.UpsBatteryCapacity, 100.0f);
    EXPECT_EQ(ups_.MainData.SecondsLeft, 17);
}

TEST_F(EstimateTest, UnknownRechargeTimeLeavesChargeUnchanged) {
    for (int32_t recharge : {0, -1}) {
        setup_.UpsSetup.UpsRechargeTime = recharge;
        setup_.UpsSetup.UpsBatteryCapacity = 50.0f;
        // Half of 600 s would be 300, so 123 survives only if the time left is not derived again.
        ups_.MainData.SecondsLeft = 123;
        for (int second = 0; second < 5; ++second) UpdateRechargeEstimate(setup_, ups_);
        EXPECT_FLOAT_EQ(setup_.UpsSetup.UpsBatteryCapacity, 50.0f) << recharge;
        EXPECT_EQ(ups_.MainData.SecondsLeft, 123) << recharge;
    }
}

TEST_F(EstimateTest, CountDownOfOwnEstimate) {
    ups_.MainData.SecondsLeft = 300;
    EXPECT_EQ(CountDownTimeLeft(setup_, ups_), 299);
    EXPECT_EQ(ups_.MainData.SecondsLeft, 299);
    // The charge is derived from the new time left: 299 of 600 s is about 49.83 %.
    EXPECT_NEAR(setup_.UpsSetup.UpsBatteryCapacity, 299.0f / 600 * 100, 1e-4);
    ups_.MainData.SecondsLeft = 0;
    EXPECT_EQ(CountDownTimeLeft(setup_, ups_), 0);
    EXPECT_EQ(ups_.MainData.SecondsLeft, 0);
}

TEST_F(EstimateTest, ModelsReportingTheirOwnTimeLeftAreNotEstimated) {
    struct Case {
        int32_t type;
        uint8_t ownFlag;
        int32_t expectedCountDown;
    } cases[] = {
        {ModelPantor4, 0, 1200 - 10 * 60},   // Pantor: reserve 10 minutes
        {ModelKorvane2, 1, 1200 - 10},       // maker's with own autonomy: reserve 10 seconds
        {kLastModelProtocolType + 1, 0, 0},  // no protocol
    };
    // The countdown returns the time above the reserve, 1200 - 600 = 600 s or 1200 - 10 = 1190 s,
    // yet stores nothing; a type without a protocol returns 0.
    for (const Case& c : cases) {
        setup_.UpsSetup.ProtocolSetup.ModelType = c.type;
        setup_.UpsSetup.UpsBatteryCapacity = 50.0f;
        ups_.MainData.UpsOwnAutonomy = c.ownFlag;
        ups_.MainData.SecondsLeft = 1200;
        ups_.MainData.ReserveTime = "10";
        UpdateRechargeEstimate(setup_, ups_);
        UpdateTimeLeftEstimate(setup_, ups_);
        EXPECT_EQ(CountDownTimeLeft(setup_, ups_), c.expectedCountDown) << c.type;
        EXPECT_EQ(ups_.MainData.SecondsLeft, 1200) << c.type;
        EXPECT_FLOAT_EQ(setup_.UpsSetup.UpsBatteryCapacity, 50.0f) << c.type;
    }
}

}  // namespace
}  // namespace ondalink
