/*
 * Reads real time from std::chrono or simulates it, and both kinds of clock turn epoch seconds
 * into calendar fields through ToLocalTime. The simulated clock holds a monotonic and a wall
 * counter in milliseconds; a sleep or an advance moves both by the same amount, while the setters
 * replace the wall value only. One mutex guards these counters and readers take it too, so no
 * thread sees a sleep half applied.
 */
#include "platform/Clock.h"

#include <ctime>
#include <thread>

namespace ondalink::platform {

LocalTime ToLocalTime(int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    // tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 0 becomes 2026 and
    // 1.
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.weekday = tm.tm_wday;
    return lt;
}

int64_t FromLocalTime(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Negative makes mktime find out from the zone's rules whether daylight saving applies; the 0
    // left by the initialiser would claim standard time.
    tm.tm_isdst = -1;
    std::time_t r = std::mktime(&tm);
    return static_cast<int64_t>(r);
}

Clock& Clock::System() {
    static SystemClock clock;
    return clock;
}

int64_t SystemClock::MonotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::WallSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

LocalTime SystemClock::LocalNow() const {
    using namespace std::chrono;
    auto now = system_clock::now();
    // Seconds and milliseconds come from one reading, so they cannot straddle a second: 1500 gives
    // 1 and 500.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    LocalTime lt = ToLocalTime(ms / 1000);
    lt.millisecond = static_cast<int>(ms % 1000);
    return lt;
}

void SystemClock::SleepMs(int64_t ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

FakeClock::FakeClock(int64_t wallSeconds, int64_t monotonicMs)
    : wallMs_(wallSeconds * 1000), monotonicMs_(monotonicMs) {}

int64_t FakeClock::MonotonicMs() const {
    std::lock_guard lock(mutex_);
    return monotonicMs_;
}

int64_t FakeClock::WallSeconds() const {
    std::lock_guard lock(mutex_);
    return wallMs_ / 1000;
}

LocalTime FakeClock::LocalNow() const {
    std::lock_guard lock(mutex_);
    LocalTime lt = ToLocalTime(wallMs_ / 1000);
    lt.millisecond = static_cast<int>(wallMs_ % 1000);
    return lt;
}

void FakeClock::SleepMs(int64_t ms) {
    std::lock_guard lock(mutex_);
    if (ms > 0) {
        monotonicMs_ += ms;
        wallMs_ += ms;
        // Counts sleeps only; AdvanceMs leaves it alone.
        sleptMs_ += ms;
    }
}

void FakeClock::AdvanceMs(int64_t ms) {
    std::lock_guard lock(mutex_);
    monotonicMs_ += ms;
    wallMs_ += ms;
}

void FakeClock::SetLocalTime(const LocalTime& t) {
    std::lock_guard lock(mutex_);
    wallMs_ = FromLocalTime(t) * 1000 + t.millisecond;
}

void FakeClock::SetWallSeconds(int64_t wallSeconds) {
    std::lock_guard lock(mutex_);
    wallMs_ = wallSeconds * 1000;
}

int64_t FakeClock::SleptMs() const {
    std::lock_guard lock(mutex_);
    return sleptMs_;
}

}  // namespace ondalink::platform
