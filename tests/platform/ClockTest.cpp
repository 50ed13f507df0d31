/*
 * Checks that the fake clock moves its monotonic and wall time together without waiting, and that
 * the system clock really advances over a sleep.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace ondalink::platform {
namespace {

TEST(FakeClockTest, SleepAdvancesBothClocksWithoutWaiting) {
    FakeClock clock;
    const int64_t mono = clock.MonotonicMs();
    const int64_t wall = clock.WallSeconds();
    clock.SleepMs(12000);
    EXPECT_EQ(clock.MonotonicMs() - mono, 12000);
    EXPECT_EQ(clock.WallSeconds() - wall, 12);
    EXPECT_EQ(clock.SleptMs(), 12000);
}

TEST(FakeClockTest, LocalTimeRoundTripsThroughSetLocalTime) {
    FakeClock clock;
    // Two seconds before midnight on a Thursday, weekday 4. Adding 2000 ms must carry through to
    // day 18, weekday 5 and second 0 of the day.
    LocalTime t{2026, 12, 17, 23, 59, 58, 0, 4};
    clock.SetLocalTime(t);
    EXPECT_EQ(clock.LocalNow(), t);
    clock.AdvanceMs(2000);
    LocalTime next = clock.LocalNow();
    EXPECT_EQ(next.day, 18);
    EXPECT_EQ(next.hour, 0);
    EXPECT_EQ(next.weekday, 5);
    EXPECT_EQ(next.SecondsOfDay(), 0);
}

TEST(SystemClockTest, MonotonicNeverGoesBack) {
    Clock& clock = Clock::System();
    int64_t a = clock.MonotonicMs();
    clock.SleepMs(2);
    EXPECT_GE(clock.MonotonicMs(), a + 2);
}

}  // namespace
}  // namespace ondalink::platform
