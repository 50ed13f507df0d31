#include "server/core/LocalShutdown.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "common/BatteryEstimate.h"
#include "common/ModelTypes.h"
#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "common/protocol/InternalRequests.h"
#include "common/protocol/ScheduleEntries.h"

namespace ondalink::server {

int64_t RoundedMinutes(int64_t seconds) {
    int64_t minutes = seconds / 60;
    int64_t rest = seconds % 60;
    if (rest < 0) {
        rest += 60;
        --minutes;
    }
    if (rest > 30 || (rest == 30 && (minutes % 2) != 0)) ++minutes;
    return minutes;
}

std::string MinutesText(int64_t seconds) {
    if (seconds < 0) return "0";
    return std::to_string(RoundedMinutes(seconds));
}

namespace {

bool ReportsOwnTimeLeft(const TSetupData& setup, const TUpsData& ups) {
    int32_t type = setup.UpsSetup.ProtocolSetup.ModelType;
    if (type == ModelPantor4) return true;
    return MayReportOwnAutonomy(type) && ups.MainData.UpsOwnAutonomy == 1;
}

bool OnBattery(const TUpsData& ups) {
    return ups.MainData.PowerState == kPowerOnBattery || ups.MainData.PowerState == kPowerLowBattery;
}

}  // namespace

int32_t TimeToShutdown(const TSetupData& setup, const TUpsData& ups, const TServerData& state) {
    const TServerSetup& server = setup.ServerSetup;
    const TUpsMainData& main = ups.MainData;
    if (setup.UpsSetup.UpsSmartAutonomy) return main.SecondsLeft - server.SrvDownTime;
    if (ReportsOwnTimeLeft(setup, ups)) return server.UpsFixedTime - state.SecondsOnBattery;
    if (main.CalibrationState == kCalibrationUnsupported || setup.UpsSetup.UpsLoadPercent == -1.0f) {
        return main.SecondsLeft;
    }
    int64_t fixed = int64_t{server.UpsFixedTime} + main.SecondsLeft - main.SecondsLeftAtBattery;
    return static_cast<int32_t>(std::min<int64_t>(main.SecondsLeft, fixed));
}

std::string LearnedDecimalText(float value) {
    std::string text = fmt::format("{:.4f}", static_cast<double>(value));
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

// ---- Learned values ------------------------------------------------------

LearnedValues::LearnedValues(platform::Registry& registry, float initialCharge)
    : registry_(registry), lastCharge_(LearnedDecimalText(initialCharge)) {}

void LearnedValues::RememberStoredCharge(float charge) {
    lastCharge_ = LearnedDecimalText(charge);
}

bool LearnedValues::SaveBatteryCharge(float percent) {
    // Once a second on battery and during a recharge: writing an unchanged
    // value would rewrite the settings file every second for nothing.
    std::string text = LearnedDecimalText(percent);
    if (text == lastCharge_) return false;
    try {
        WriteRegString(kUpsServerKey, "UpsBatteryCapacity", text, registry_);
        lastCharge_ = std::move(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void LearnedValues::SaveAutonomyTime(int32_t seconds) {
    try {
        WriteRegInteger(kUpsServerKey, "UpsAutonomyTime", seconds, registry_);
    } catch (const std::exception&) {
    }
}

void LearnedValues::SaveLoadPercent(float percent) {
    try {
        WriteRegString(kUpsServerKey, "UpsLoadPercent", LearnedDecimalText(percent), registry_);
    } catch (const std::exception&) {
    }
}

// ---- Scheduled restart ---------------------------------------------------

namespace {

// The local date days after the date of t (time of day kept from t).
platform::LocalTime AddDays(const platform::LocalTime& t, int days) {
    using namespace std::chrono;
    sys_days day = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)} +
                   std::chrono::days{days};
    year_month_day ymd{day};
    platform::LocalTime r = t;
    r.year = static_cast<int>(ymd.year());
    r.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    r.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    r.weekday = static_cast<int>(weekday{day}.c_encoding());
    return r;
}

}  // namespace

std::optional<RestartPlan> PlanScheduledRestart(const TScheduleRecord& entry, int64_t nowEpochSeconds,
                                                int32_t upsOffDelay) {
    if (entry.RestartDay == "-1" || entry.RestartTime == "-1") return std::nullopt;
    auto restartDay = TryParseInt64(entry.RestartDay);
    auto restartTime = TrySecondsToTime(entry.RestartTime);
    if (!restartDay || !restartTime || !TryParseInt64(entry.RestartTime)) return std::nullopt;

    platform::LocalTime now = platform::ToLocalTime(nowEpochSeconds);
    platform::LocalTime date;
    if (entry.Repetition == "O") {
        if (*restartDay < 0 || *restartDay > 2958465) return std::nullopt;  // past 31/12/9999
        date = protocol::DateOfDayNumber(*restartDay);
    } else if (entry.Repetition == "D") {
        auto shutdownTime = TrySecondsToTime(entry.Time);
        int shutdownSeconds = shutdownTime ? shutdownTime->SecondsOfDay() : 0;
        // A daily entry falls due only once its time of day has passed, so a
        // time of day still ahead means the shutdown was due yesterday and
        // is carried out after midnight: its restart counts from that day.
        int shutdownDay = now.SecondsOfDay() < shutdownSeconds ? -1 : 0;
        date = AddDays(now, shutdownDay + (shutdownSeconds > restartTime->SecondsOfDay() ? 1 : 0));
    } else if (entry.Repetition == "W") {
        if (*restartDay < 0 || *restartDay > 6) return std::nullopt;
        int offset = static_cast<int>(*restartDay) - now.weekday;
        if (offset < 0) offset += 7;
        date = AddDays(now, offset);
    } else {
        return std::nullopt;
    }
    date.hour = restartTime->hour;
    date.minute = restartTime->minute;
    date.second = restartTime->second;
    date.millisecond = 0;
    int64_t moment = platform::FromLocalTime(date);
    if (moment == -1) return std::nullopt;
    if (entry.Repetition == "W" && moment < nowEpochSeconds) {
        // The restart weekday is today but its time has gone: next week's.
        date = AddDays(date, 7);
        moment = platform::FromLocalTime(date);
        if (moment == -1) return std::nullopt;
    }
    RestartPlan plan;
    plan.RestartAt = date;
    // A restart moment already past (a one-time restart set before its
    // shutdown) brings the UPS back as soon as it can, never at a time
    // mirrored into the future.
    plan.DelaySeconds = moment - nowEpochSeconds - upsOffDelay;
    if (plan.DelaySeconds <= 0) plan.DelaySeconds = 1;
    return plan;
}

// ---- Estimates and calibration -------------------------------------------

void LocalShutdown::UpdateBatteryEstimates() {
    TUpsMainData& main = ups_.MainData;
    if (!OnBattery(ups_)) {
        UpdateRechargeEstimate(setup_, ups_);
    } else if (ups_.Test.AutonomyTestState == kAutonomyTestStarted ||
               ups_.Test.AutonomyTestState == kAutonomyTestAlreadyRunning) {
        // The calibration measures how long the battery lasts.
        ++main.SecondsLeft;
        ++measuredSeconds_;
        return;
    } else if (!state_.ShutdownStarted) {
        if (CountDownTimeLeft(setup_, ups_) <= 0) host_.EvaluateStatus();
    }
    SaveBatteryCharge();
    // A calibration holds only near the load it was measured at. A model
    // without the calibration keeps its state.
    if (setup_.UpsSetup.UpsLoadPercent != -1.0f && main.CalibrationState != kCalibrationRunning &&
        main.CalibrationState != kCalibrationUnsupported) {
        main.CalibrationState =
            std::fabs(setup_.UpsSetup.UpsLoadPercent - main.LoadR) > 10.0f ? kCalibrationNotValid : kCalibrationValid;
    }
}

void LocalShutdown::StartCalibration() {
    // Two starts can both pass the checks before the first has completed.
    // The second must not set aside the first one's zeroes as the state to
    // go back to, nor throw away the seconds already measured.
    if (ups_.MainData.CalibrationState == kCalibrationRunning) return;
    measuredSeconds_ = 0;
    chargeBeforeTest_ = setup_.UpsSetup.UpsBatteryCapacity;
    calibrationBeforeTest_ = ups_.MainData.CalibrationState;
    ups_.MainData.CalibrationState = kCalibrationRunning;
    ups_.MainData.SecondsLeft = 0;
    setup_.UpsSetup.UpsBatteryCapacity = 0.0f;
}

bool LocalShutdown::StopCalibration() {
    if (measuredSeconds_ > 0) {
        StoreCalibrationResult();
        ups_.Test.AutonomyTestState = kAutonomyTestStopped;
        return true;
    }
    // An autonomy of 0 s would make the next mains failure shut the
    // computer down at once.
    setup_.UpsSetup.UpsBatteryCapacity = chargeBeforeTest_;
    SaveBatteryCharge();
    // On mains no power change will end the calibration state: end it here.
    // On battery the return of the mains ends it.
    if (ups_.MainData.PowerState == kPowerOnMains) ups_.MainData.CalibrationState = calibrationBeforeTest_;
    ups_.Test.AutonomyTestState = kAutonomyTestIdle;
    return false;
}

void LocalShutdown::StoreCalibrationResult() {
    TUpsSetup& learned = setup_.UpsSetup;
    learned.UpsBatteryCapacity = 0.0f;
    learned.UpsLoadPercent = ups_.MainData.LoadR;
    // The seconds counted on battery, not SecondsLeft: a UPS that reports
    // its own time left overwrites SecondsLeft at every status poll, and its
    // remaining time at the end of the test is no measure of the full one.
    learned.UpsAutonomyTime = measuredSeconds_;
    learned_.SaveBatteryCharge(learned.UpsBatteryCapacity);
    learned_.SaveAutonomyTime(learned.UpsAutonomyTime);
    learned_.SaveLoadPercent(learned.UpsLoadPercent);
    ups_.MainData.SecondsLeft = 0;
    learned.UpsBatteryCapacity = 0.0f;
}

// ---- The local shutdown --------------------------------------------------

bool LinkDown(const TServerData& state) {
    return state.CommLostNow || state.CommLostReported;
}

void LocalShutdown::ShutdownLocalComputer(bool scheduled, bool upsOnEnabled) {
    const TUpsSetup& ups = setup_.UpsSetup;
    if (ups.UpsOffEnabled && LinkDown(state_)) {
        // A request queued now would wait for the UPS to answer again, maybe
        // hours later with the load back on mains, and cut its power then.
        host_.AppendLogLine(host_.LogText(kUpsOffImpossibleText));
    } else if (ups.UpsOffEnabled) {
        StringList params = {std::to_string(ups.UpsOffDelay)};
        if (scheduled) {
            std::optional<TScheduleRecord> entry = host_.ScheduleEntry(state_.SchedEntryIndex);
            std::optional<RestartPlan> plan =
                entry ? PlanScheduledRestart(*entry, clock_.WallSeconds(), ups.UpsOffDelay) : std::nullopt;
            if (plan) {
                params.push_back(std::to_string(plan->DelaySeconds));
                FormatSettings formats;
                std::string text = host_.LogText("SchedulerRestartDateTime");
                text =
                    ExpandTextArgs(text, {FormatDate(plan->RestartAt, formats), FormatTime(plan->RestartAt, formats)});
                host_.AppendLogLine(host_.SchedulerPrefix() + text);
            } else {
                params.push_back("@");
                host_.AppendLogLine(host_.SchedulerPrefix() + host_.LogText("SchedulerNoRestart"));
            }
        } else {
            params.push_back(upsOnEnabled ? std::to_string(ups.UpsOnDelay) : "@");
        }
        host_.QueueInternalRequest(protocol::ReqUpsOff, params);
    }
    host_.RunShutdownScript(setup_.InstallPath + std::string(kLocalShutdownScript));
}

}  // namespace ondalink::server
