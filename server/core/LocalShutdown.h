#pragma once

// What the server does about time on battery: how long the computer may
// still run before it must shut down, the second-by-second battery
// estimate, the autonomy calibration test with the learned values it
// stores, and the local shutdown itself (the UPS-off request, then the
// local shutdown script). Everything runs under the server lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "server/core/ScheduleHook.h"
#include "server/core/ServerData.h"

namespace ondalink::server {

// The local shutdown script under InstallPath.
inline constexpr std::string_view kLocalShutdownScript = "script/system/lcldown.sh";

// The language text (LOGS) of a UPS-off that could not reach the UPS.
inline constexpr std::string_view kUpsOffImpossibleText = "UpsOffImpossible";

// The UPS does not answer: the command tick saw the link lost, or the loss
// was reported and the return not yet.
bool LinkDown(const TServerData& state);

// seconds / 60 rounded to the nearest integer, halves to even.
int64_t RoundedMinutes(int64_t seconds);
// Decimal text of RoundedMinutes; "0" when seconds is negative.
std::string MinutesText(int64_t seconds);

// Seconds left before the shutdown is due (may be negative): smart mode
// keeps SrvDownTime seconds of autonomy; fixed mode runs UpsFixedTime
// seconds on battery, or less when the estimate runs out first.
int32_t TimeToShutdown(const TSetupData& setup, const TUpsData& ups, const TServerData& state);

// A learned percentage as stored: '.', at most four decimals, no trailing
// zeros ("100", "57.5", "33.3333").
std::string LearnedDecimalText(float value);

// The learned values of the "UPS Server" key. Write failures are ignored.
class LearnedValues {
public:
    // initialCharge: the UpsBatteryCapacity read at start, so an unchanged
    // charge is not written again.
    LearnedValues(platform::Registry& registry, float initialCharge);
    // The charge now stored (the settings were read again).
    void RememberStoredCharge(float charge);
    // Writes UpsBatteryCapacity when its stored text changes; true when written.
    bool SaveBatteryCharge(float percent);
    void SaveAutonomyTime(int32_t seconds);
    void SaveLoadPercent(float percent);

private:
    platform::Registry& registry_;
    std::string lastCharge_;
};

// The restart of the UPS after a scheduled shutdown.
struct RestartPlan {
    int64_t DelaySeconds = 1;       // for the UPS-off request, at least 1
    platform::LocalTime RestartAt;  // local date and time of the restart
};
// The restart of entry (repetition "O", "D" or "W") seen from now: the
// restart moment, and its absolute distance from now less upsOffDelay (1
// when not above 0). Nothing when the entry has no restart ("-1") or its
// fields are not usable.
std::optional<RestartPlan> PlanScheduledRestart(const TScheduleRecord& entry, int64_t nowEpochSeconds,
                                                int32_t upsOffDelay);

// What the local shutdown needs of the server core.
class LocalShutdownHost {
public:
    virtual ~LocalShutdownHost() = default;
    virtual void QueueInternalRequest(int32_t code, const StringList& params) = 0;
    virtual void AppendLogLine(std::string_view text) = 0;
    virtual const std::string& SchedulerPrefix() const = 0;
    // The language text LOGS/key.
    virtual std::string LogText(std::string_view key) const = 0;
    virtual std::optional<TScheduleRecord> ScheduleEntry(int32_t index) const = 0;
    // Starts the local shutdown script (hidden, in the server's context, not waiting).
    virtual void RunShutdownScript(const std::string& path) = 0;
    // EvaluateUpsStatus.
    virtual void EvaluateStatus() = 0;
};

class LocalShutdown {
public:
    LocalShutdown(TSetupData& setup, TUpsData& ups, TServerData& state, LearnedValues& learned, platform::Clock& clock,
                  LocalShutdownHost& host)
        : setup_(setup), ups_(ups), state_(state), learned_(learned), clock_(clock), host_(host) {}

    int32_t TimeToShutdown() const { return server::TimeToShutdown(setup_, ups_, state_); }
    // The estimate of every second: recharge on mains, count-down on battery
    // (evaluating the status when it runs out), the stored charge, and the
    // validity of the calibration at the present load.
    void UpdateBatteryEstimates();
    // A calibration starts: CalibrationState "1", time left and charge 0.
    // Nothing changes while one already runs.
    void StartCalibration();
    // StoreCalibrationResult, then AutonomyTestState "3"; true. A test that
    // ends before any second on battery measured nothing: the learned
    // values stay as they were (the charge and the calibration state as
    // before the start), AutonomyTestState "0"; false.
    bool StopCalibration();
    // The measured autonomy (the seconds counted on battery since the
    // start) becomes UpsAutonomyTime at the present load.
    void StoreCalibrationResult();
    // The UPS-off request (when UpsOffEnabled) with its restart, then the
    // local shutdown script. While the link is down no UPS-off is queued
    // (it is logged as impossible): the script still runs. An unscheduled
    // shutdown asks for the restart after UpsOnDelay when upsOnEnabled.
    void ShutdownLocalComputer(bool scheduled, bool upsOnEnabled);
    // The same with the stored UpsOnEnabled.
    void ShutdownLocalComputer(bool scheduled) { ShutdownLocalComputer(scheduled, setup_.UpsSetup.UpsOnEnabled != 0); }
    // The learned charge, written when it changed.
    void SaveBatteryCharge() { learned_.SaveBatteryCharge(setup_.UpsSetup.UpsBatteryCapacity); }

private:
    TSetupData& setup_;
    TUpsData& ups_;
    TServerData& state_;
    LearnedValues& learned_;
    platform::Clock& clock_;
    LocalShutdownHost& host_;
    // Seconds the running calibration has measured on battery.
    int32_t measuredSeconds_ = 0;
    // What the start of the calibration set aside.
    float chargeBeforeTest_ = 0.0f;
    std::string calibrationBeforeTest_;
};

}  // namespace ondalink::server
