#pragma once

// The battery-charge and time-left estimate that the UPS server runs once a
// second. Pure arithmetic on the settings record (the learned charge and
// autonomy values) and the UPS data record; no I/O, no lock: callers hold
// the server lock.

#include <cstdint>
#include <string_view>

#include "common/SetupData.h"
#include "common/UpsData.h"

namespace ondalink {

// percent + 100 / rechargeSeconds x steps, at most 100. A recharge time of 0
// or below means "unknown": the charge is returned unchanged.
float AddRechargePercent(int32_t rechargeSeconds, int32_t steps, float percent);
// percent / 100 x fullSeconds, rounded to the nearest integer (halves to even).
int32_t ChargeToSeconds(int32_t fullSeconds, float percent);
// seconds / fullSeconds x 100; 0 when either is 0 or the result is negative.
float SecondsToChargePercent(int32_t seconds, int32_t fullSeconds);

// True for the protocol types that have a driver (0..7).
bool HasProtocol(int32_t modelType);
// True when the server estimates the time left itself: types 0, 1, 3, 7, and
// 2, 5, 6 while the UPS does not report its own autonomy.
bool HasOwnEstimate(int32_t modelType, bool upsOwnAutonomy);

// The full autonomy the estimate scales by: UpsAutonomyTime when smart
// autonomy is on or a calibration is known (calibration state not "&" and
// UpsLoadPercent not -1); UpsFixedTime otherwise.
int32_t FullAutonomySeconds(const TSetupData& setup, const TUpsData& ups);
// The time left above the UPS's own reserve time, never below 0. The reserve
// text is seconds for the maker's protocol and minutes for the Pantor one
// (type 4); a text that is not a number counts as 0.
int32_t SecondsAboveUpsReserve(int32_t secondsLeft, std::string_view reserveTime, int32_t modelType);

// SecondsLeft := the charge's share of the full autonomy (0 when negative).
void RecomputeTimeLeft(const TSetupData& setup, TUpsData& ups);
// UpsBatteryCapacity := SecondsLeft's share of the full autonomy.
void RecomputeChargeFromTimeLeft(TSetupData& setup, const TUpsData& ups);
// RecomputeTimeLeft for own-estimate models; nothing otherwise.
void UpdateTimeLeftEstimate(const TSetupData& setup, TUpsData& ups);
// One second of recharge for a charge below 100, then the time left follows.
// Nothing when UpsRechargeTime is 0 or below (unknown recharge time).
void StepBatteryCharge(TSetupData& setup, TUpsData& ups);
// StepBatteryCharge for own-estimate models; nothing otherwise.
void UpdateRechargeEstimate(TSetupData& setup, TUpsData& ups);
// One second off the own estimate: 0 when nothing is left, else the new
// SecondsLeft (the charge follows it).
int32_t CountDownOwnEstimate(TSetupData& setup, TUpsData& ups);
// The second-by-second count-down of the time left: own-estimate models
// count their estimate down; models that report their own time left give
// the time above the UPS reserve; types without a protocol give 0.
int32_t CountDownTimeLeft(TSetupData& setup, TUpsData& ups);

}  // namespace ondalink
