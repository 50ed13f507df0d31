/*
 * Checks a thread wrapper for its stack size, refused starts, stop requests, moves and the
 * deletion of its own handle. The bodies report through atomics; the test thread reads them after
 * Join, or spins on a flag where no handle is left to join.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <system_error>

namespace ondalink::platform {
namespace {

// A stack larger than any address space: the system refuses the thread.
constexpr std::size_t kImpossibleStack = std::size_t{1} << 50;

// The stack size the running thread was given.
std::size_t OwnStackBytes() {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, not for the defaults. A failure gives 0,
    // which falls below each expected minimum.
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
    std::size_t bytes = 0;
    ::pthread_attr_getstacksize(&attr, &bytes);
    ::pthread_attr_destroy(&attr);
    return bytes;
}

TEST(WorkerThread, TheThreadHasTheStackItAskedFor) {
    const std::size_t kLeast = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    struct Case {
        std::size_t asked;
        std::size_t least;
        std::size_t most;
    } cases[] = {
        {512 * 1024, 512 * 1024, 512 * 1024 + 4096},
        {100000, 100000, 100000 + 4096},  // rounded up to whole pages
        {1, kLeast, kLeast + 4096},
    };
    // With 4096-byte pages, 100000 bytes become 25 pages or 102400, within the one page of slack.
    // A request for 1 byte is raised to the system's minimum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::atomic<std::size_t> seen{0};
        int error = -1;
        WorkerThread thread =
            WorkerThread::TryStart([&](std::stop_token) { seen = OwnStackBytes(); }, ThreadOptions{c.asked}, &error);
        ASSERT_EQ(error, 0) << c.asked;
        thread.Join();
        EXPECT_GE(seen.load(), c.least) << c.asked;
        EXPECT_LE(seen.load(), c.most) << c.asked;
    }
}

TEST(WorkerThread, ARefusedStartIsReportedAndRunsNothing) {
    std::atomic<bool> ran{false};
    int error = 0;
    WorkerThread thread =
        WorkerThread::TryStart([&](std::stop_token) { ran = true; }, ThreadOptions{kImpossibleStack}, &error);
    EXPECT_NE(error, 0);
    // A handle without a thread counts as finished, and joining it returns at once.
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(thread.Finished());
    thread.Join();
    EXPECT_FALSE(ran);
    // The constructor has no error argument, so it throws where TryStart reports.
    EXPECT_THROW(WorkerThread([&](std::stop_token) { ran = true; }, ThreadOptions{kImpossibleStack}),
                 std::system_error);
    EXPECT_FALSE(ran);
}

TEST(WorkerThread, TheStopRequestEndsTheBodyAndTheOwnerJoinsIt) {
    std::atomic<bool> stopped{false};
    // The pause would last ten minutes, so a prompt end shows that the stop request cut it short.
    WorkerThread thread([&](std::stop_token st) { stopped = !PauseUnlessStopped(st, 600000); });
    EXPECT_TRUE(thread.Running());
    EXPECT_FALSE(thread.IsCurrentThread());
    WorkerThread moved(std::move(thread));
    EXPECT_FALSE(thread.Running());
    moved.RequestStop();
    moved.Join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(moved.Finished());
}

TEST(WorkerThread, AThreadThatDropsItsOwnHandleEndsWithoutTakingTheProcess) {
    std::atomic<bool> done{false};
    auto holder = std::make_unique<WorkerThread>();
    std::atomic<WorkerThread*> self{nullptr};
    *holder = WorkerThread([&](std::stop_token) {
        // The body may start before the assignment to *holder is complete. self is set only
        // afterwards, so the handle is not deleted while still being written.
        while (!self.load()) {
        }
        EXPECT_TRUE(self.load()->IsCurrentThread());
        delete self.load();  // detaches
        done = true;
    });
    self = holder.release();
    // The locals must outlive the body, and setting done is its last use of them.
    while (!done) {
    }
}

}  // namespace
}  // namespace ondalink::platform
