/*
 * Keeps two figures in step, the battery charge in the settings record and the seconds left in the
 * UPS record, with the full autonomy as the scale between them. While charging, the charge is
 * stepped and the seconds are derived from it; while counting down, the seconds are stepped and
 * the charge is derived from them. Models that report their own time left skip this and only have
 * the UPS's reserve subtracted. All state lives in the caller's two records.
 */
#include "common/BatteryEstimate.h"

#include <cmath>

#include "common/GlobalUtils.h"
#include "common/ModelTypes.h"

namespace ondalink {

float AddRechargePercent(int32_t rechargeSeconds, int32_t steps, float percent) {
    // The stored default is -1 (not known); dividing by it would drive the
    // charge down instead of up.
    if (rechargeSeconds <= 0) return percent;
    // With a recharge time of 14400 s one step adds 100 / 14400, about 0.007 percent. The 100.0
    // keeps the division from being done in integers.
    double charged = double{percent} + 100.0 / rechargeSeconds * steps;
    return charged > 100.0 ? 100.0f : static_cast<float>(charged);
}

int32_t ChargeToSeconds(int32_t fullSeconds, float percent) {
    // nearbyint rounds halves to even in the default rounding mode. The
    // product is exact and divided once, so an exact half stays one (7 / 100
    // first would make 7 % of 150 s a hair above 10.5).
    return static_cast<int32_t>(std::nearbyint(double{percent} * fullSeconds / 100.0));
}

float SecondsToChargePercent(int32_t seconds, int32_t fullSeconds) {
    if (seconds == 0 || fullSeconds == 0) return 0.0f;
    // Only the lower end is limited here: more seconds than the full autonomy give a charge above
    // 100.
    auto percent = static_cast<float>(static_cast<double>(seconds) / fullSeconds * 100.0);
    return percent < 0.0f ? 0.0f : percent;
}

bool HasProtocol(int32_t modelType) {
    return modelType >= 0 && modelType <= kLastModelProtocolType;
}

bool HasOwnEstimate(int32_t modelType, bool upsOwnAutonomy) {
    switch (modelType) {
        case ModelKorvane0:
        case ModelMegatec1:
        case ModelMegatec3:
        case ModelMegatec7:
            return true;
        case ModelKorvane2:
        case ModelKorvane5:
        case ModelKorvane6:
            return !upsOwnAutonomy;
        default:
            return false;
    }
}

int32_t FullAutonomySeconds(const TSetupData& setup, const TUpsData& ups) {
    const TUpsSetup& u = setup.UpsSetup;
    // -1 is the stored mark for a load not known, so the exact comparison is meant.
    bool calibrated = ups.MainData.CalibrationState != kCalibrationUnsupported && u.UpsLoadPercent != -1.0f;
    return (u.UpsSmartAutonomy != 0 || calibrated) ? u.UpsAutonomyTime : setup.ServerSetup.UpsFixedTime;
}

int32_t SecondsAboveUpsReserve(int32_t secondsLeft, std::string_view reserveTime, int32_t modelType) {
    // 64 bits, because minutes turned into seconds can exceed 32 bits: 40,000,000 x 60 is 2.4
    // billion.
    int64_t reserve = TryParseInt32(reserveTime).value_or(0);
    // The Pantor UPS reports its reserve in minutes, the maker's in seconds.
    if (modelType == ModelPantor4) reserve *= 60;
    int64_t above = int64_t{secondsLeft} - reserve;
    // The upper limit matters for a negative reserve text, which adds to the seconds left.
    return above < 0 ? 0 : static_cast<int32_t>(above > INT32_MAX ? INT32_MAX : above);
}

void RecomputeTimeLeft(const TSetupData& setup, TUpsData& ups) {
    int32_t seconds = ChargeToSeconds(FullAutonomySeconds(setup, ups), setup.UpsSetup.UpsBatteryCapacity);
    ups.MainData.SecondsLeft = seconds < 0 ? 0 : seconds;
}

void RecomputeChargeFromTimeLeft(TSetupData& setup, const TUpsData& ups) {
    setup.UpsSetup.UpsBatteryCapacity =
        SecondsToChargePercent(ups.MainData.SecondsLeft, FullAutonomySeconds(setup, ups));
}

namespace {
bool OwnEstimate(const TSetupData& setup, const TUpsData& ups) {
    return HasOwnEstimate(setup.UpsSetup.ProtocolSetup.ModelType, ups.MainData.UpsOwnAutonomy != 0);
}
}  // namespace

void UpdateTimeLeftEstimate(const TSetupData& setup, TUpsData& ups) {
    if (OwnEstimate(setup, ups)) RecomputeTimeLeft(setup, ups);
}

void StepBatteryCharge(TSetupData& setup, TUpsData& ups) {
    TUpsSetup& u = setup.UpsSetup;
    if (u.UpsRechargeTime <= 0 || u.UpsBatteryCapacity >= 100.0f) return;
    u.UpsBatteryCapacity = AddRechargePercent(u.UpsRechargeTime, 1, u.UpsBatteryCapacity);
    UpdateTimeLeftEstimate(setup, ups);
}

void UpdateRechargeEstimate(TSetupData& setup, TUpsData& ups) {
    if (OwnEstimate(setup, ups)) StepBatteryCharge(setup, ups);
}

int32_t CountDownOwnEstimate(TSetupData& setup, TUpsData& ups) {
    if (ups.MainData.SecondsLeft <= 0) return 0;
    ups.MainData.SecondsLeft -= 1;
    // With a full autonomy of 600 s, going from 300 to 299 s moves the charge from 50 to about
    // 49.83 percent.
    RecomputeChargeFromTimeLeft(setup, ups);
    return ups.MainData.SecondsLeft;
}

int32_t CountDownTimeLeft(TSetupData& setup, TUpsData& ups) {
    int32_t type = setup.UpsSetup.ProtocolSetup.ModelType;
    if (!HasProtocol(type)) return 0;
    if (OwnEstimate(setup, ups)) return CountDownOwnEstimate(setup, ups);
    // Computes a result only; the reported SecondsLeft and the charge stay unchanged.
    return SecondsAboveUpsReserve(ups.MainData.SecondsLeft, ups.MainData.ReserveTime, type);
}

}  // namespace ondalink
