/*
 * Checks that the loop used without a desktop takes work from other threads, reacts to kicks and
 * obeys timer changes. Each test ends its loop by calling Quit from inside a handler or posted
 * work, so a lost wake-up shows as a hang.
 */
#include "server/program/HeadlessLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace ondalink::server {
namespace {

TEST(HeadlessLoopTest, PostedWorkFromAnotherThreadRunsInTheLoop) {
    HeadlessLoop loop;
    std::thread::id ranIn;
    std::thread poster([&] {
        loop.Post([&] {
            ranIn = std::this_thread::get_id();
            loop.Quit();
        });
    });
    loop.Run();
    poster.join();
    EXPECT_EQ(ranIn, std::this_thread::get_id());
}

TEST(HeadlessLoopTest, AKickRunsTheCommandTickWithoutWaitingForItsPeriod) {
    HeadlessLoop loop;
    int ticks = 0;
    loop.SetTickHandlers(nullptr, [&] {
        ++ticks;
        loop.Quit();
    });
    // Idle: no tick would ever be worth running without the kick.
    loop.SetCommandWorkDue([] { return std::optional<int64_t>(); });
    loop.SetCommandTimerEnabled(true);
    // The kick may come before Run has started, and it must not be lost then, as nothing else
    // would cause a tick.
    std::thread kicker([&] { loop.KickCommandTick(); });
    loop.Run();
    kicker.join();
    EXPECT_EQ(ticks, 1);
}

TEST(HeadlessLoopTest, ATimerStoppedByATickStaysStopped) {
    HeadlessLoop loop;
    int commandTicks = 0;
    int mainTicks = 0;
    loop.SetTickHandlers([&] { ++mainTicks; },
                         [&] {
                             // The zero expected below requires the first command tick to come
                             // before any main tick. The other eleven give a main timer that was
                             // not really stopped time to fire.
                             if (++commandTicks == 1) loop.SetMainTimerEnabled(false);
                             if (commandTicks == 12) loop.Quit();
                         });
    loop.SetMainTimerEnabled(true);
    loop.SetCommandTimerEnabled(true);
    loop.Run();
    EXPECT_EQ(mainTicks, 0);
    EXPECT_EQ(commandTicks, 12);
}

}  // namespace
}  // namespace ondalink::server
