#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace ondalink::platform {

// Broken-down local wall time, as the suite's logs, schedule and UPS clock
// writes use it. Weekday counts from Sunday = 0.
struct LocalTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int millisecond = 0;
    int weekday = 4;  // 0 = Sunday

    int SecondsOfDay() const { return hour * 3600 + minute * 60 + second; }
    bool operator==(const LocalTime&) const = default;
};

// The one seam for time: every sleep and every clock read of the suite goes
// through a Clock, so timing logic (time-outs, retries, schedules) runs on a
// FakeClock in tests without real waits.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds of a steady clock; only differences are meaningful.
    virtual int64_t MonotonicMs() const = 0;
    // Seconds since the Unix epoch of the wall clock.
    virtual int64_t WallSeconds() const = 0;
    // The current local time (honours TZ).
    virtual LocalTime LocalNow() const = 0;
    // Blocks the calling thread for about ms milliseconds.
    virtual void SleepMs(int64_t ms) = 0;

    // The process-wide real clock.
    static Clock& System();
};

// Converts epoch seconds into local broken-down time (localtime_r).
LocalTime ToLocalTime(int64_t epochSeconds);
// Converts local broken-down time into epoch seconds (mktime); -1 when invalid.
int64_t FromLocalTime(const LocalTime& t);

class SystemClock final : public Clock {
public:
    int64_t MonotonicMs() const override;
    int64_t WallSeconds() const override;
    LocalTime LocalNow() const override;
    void SleepMs(int64_t ms) override;
};

// A clock that moves only when told. SleepMs advances it by the requested
// time at once, so code that sleeps runs instantly; threads that want to see
// another thread's sleep can use WaitForSleepers.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t wallSeconds = 1767225600 /* 2026-01-01 UTC */, int64_t monotonicMs = 1000000);

    int64_t MonotonicMs() const override;
    int64_t WallSeconds() const override;
    LocalTime LocalNow() const override;
    void SleepMs(int64_t ms) override;

    // Moves both the monotonic and the wall clock forward.
    void AdvanceMs(int64_t ms);
    // Sets the wall clock to a local time; the monotonic clock is untouched.
    void SetLocalTime(const LocalTime& t);
    void SetWallSeconds(int64_t wallSeconds);
    // Total milliseconds that SleepMs was asked for.
    int64_t SleptMs() const;

private:
    mutable std::mutex mutex_;
    int64_t wallMs_;
    int64_t monotonicMs_;
    int64_t sleptMs_ = 0;
};

}  // namespace ondalink::platform
