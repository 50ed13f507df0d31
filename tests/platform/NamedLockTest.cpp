/*
 * Checks mutexes and counting semaphores that processes share by name through a common folder. The
 * test process holds an object while a child tries for the same one, and the child's outcome comes
 * back as its return code. What is tested is who may hold an object, when it becomes free again,
 * including after its holder has died, and which names and counts are refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/NamedLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

using test::RunInChild;

constexpr int kChildAcquired = 10;
constexpr int kChildBusy = 11;
constexpr int kChildFailed = 12;

// The child's mutex lives only inside the lambda, so a successful try leaves nothing held for the
// next step of the test.
int ChildTriesMutex(const std::string& dir, const std::string& name) {
    return RunInChild([&] {
        NamedMutex m;
        switch (m.TryAcquire(dir, name)) {
            case AcquireStatus::Acquired:
                return kChildAcquired;
            case AcquireStatus::Busy:
                return kChildBusy;
            case AcquireStatus::Failed:
                return kChildFailed;
        }
        return kChildFailed;
    });
}

class NamedLockTest : public testing::Test {
protected:
    test::TempDir dir_{"namedlock"};
    std::string Dir() const { return dir_.path().string(); }
};

TEST_F(NamedLockTest, MutexHasOneHolderAcrossProcesses) {
    NamedMutex first;
    std::string error;
    ASSERT_EQ(first.TryAcquire(Dir(), "QorUpsServer", &error), AcquireStatus::Acquired) << error;
    EXPECT_EQ(ChildTriesMutex(Dir(), "QorUpsServer"), kChildBusy);

    NamedMutex sameProcess;
    // The lock has to exclude a second object in the same process too. A lock owned by the process
    // as a whole, such as an fcntl record lock, would be granted here.
    EXPECT_EQ(sameProcess.TryAcquire(Dir(), "QorUpsServer"), AcquireStatus::Busy);
    EXPECT_FALSE(sameProcess.Held());

    first.Release();
    EXPECT_EQ(ChildTriesMutex(Dir(), "QorUpsServer"), kChildAcquired);
    // An object that was refused once can be used for another try.
    EXPECT_EQ(sameProcess.TryAcquire(Dir(), "QorUpsServer"), AcquireStatus::Acquired);
}

TEST_F(NamedLockTest, MutexOfADeadHolderIsFree) {
    // The child takes the mutex and ends without releasing it.
    ASSERT_EQ(RunInChild([&] {
                  // Static, so returning from the lambda does not destroy it and the mutex is
                  // still held as the child comes to its end.
                  static NamedMutex leaked;
                  return leaked.TryAcquire(Dir(), "QorRsServer") == AcquireStatus::Acquired ? 0 : 1;
              }),
              0);
    NamedMutex m;
    EXPECT_EQ(m.TryAcquire(Dir(), "QorRsServer"), AcquireStatus::Acquired);
}

TEST_F(NamedLockTest, MutexFilesArePrivateAndNamesAreChecked) {
    NamedMutex m;
    ASSERT_EQ(m.TryAcquire(Dir(), "QorUpsConfig"), AcquireStatus::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "QorUpsConfig.mutex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Names become file names in the folder, so separators, a leading dot, a space and the empty
    // name are turned down before a file is made.
    for (const char* bad : {"", "../escape", "a/b", ".hidden", "sp ace"}) {
        std::string error;
        NamedMutex n;
        EXPECT_EQ(n.TryAcquire(Dir(), bad, &error), AcquireStatus::Failed) << bad;
        EXPECT_NE(error.find("invalid object name"), std::string::npos) << error;
    }
    std::string error;
    NamedMutex missingDir;
    // A missing folder is not created, and the message carries the path that could not be opened.
    EXPECT_EQ(missingDir.TryAcquire(Dir() + "/missing", "QorX", &error), AcquireStatus::Failed);
    EXPECT_NE(error.find("missing/QorX.mutex"), std::string::npos) << error;
}

TEST_F(NamedLockTest, SemaphoreExistsWhileAnyProcessHasItOpen) {
    // The codes have another sense here: busy means the semaphore already existed, acquired means
    // that this child created it.
    auto childOpens = [&] {
        return RunInChild([&] {
            NamedSemaphore s;
            bool existed = false;
            if (!s.Open(Dir(), "QorUpsBinder", 1, &existed)) return kChildFailed;
            return existed ? kChildBusy : kChildAcquired;
        });
    };
    EXPECT_EQ(childOpens(), kChildAcquired);  // nobody has it: created

    NamedSemaphore s;
    // Starts as true so that the check below shows that Open really set it.
    bool existed = true;
    std::string error;
    ASSERT_TRUE(s.Open(Dir(), "QorUpsBinder", 1, &existed, &error)) << error;
    EXPECT_FALSE(existed);
    EXPECT_EQ(childOpens(), kChildBusy);

    NamedSemaphore second;
    ASSERT_TRUE(second.Open(Dir(), "QorUpsBinder", 1, &existed));
    EXPECT_TRUE(existed);
    s.Close();
    EXPECT_EQ(childOpens(), kChildBusy);  // the second opener keeps it alive
    second.Close();
    EXPECT_EQ(childOpens(), kChildAcquired);
}

TEST_F(NamedLockTest, SemaphoreGrantsAtMostItsCount) {
    NamedSemaphore s;
    bool existed = false;
    ASSERT_TRUE(s.Open(Dir(), "Pool", 2, &existed));
    EXPECT_TRUE(s.TryAcquire());
    EXPECT_TRUE(s.TryAcquire());
    EXPECT_FALSE(s.TryAcquire());

    auto childTakesSlot = [&] {
        return RunInChild([&] {
            NamedSemaphore c;
            bool e = false;
            if (!c.Open(Dir(), "Pool", 2, &e)) return kChildFailed;
            return c.TryAcquire() ? kChildAcquired : kChildBusy;
        });
    };
    EXPECT_EQ(childTakesSlot(), kChildBusy);
    // The parent held both slots, so the child found none; giving back one is enough for the child
    // to succeed.
    EXPECT_TRUE(s.Release());
    EXPECT_EQ(childTakesSlot(), kChildAcquired);
    EXPECT_TRUE(s.Release());
    // Both slots have been given back by now, and a release without a slot held is refused, so the
    // count cannot grow past 2.
    EXPECT_FALSE(s.Release());

    NamedSemaphore bad;
    std::string error;
    EXPECT_FALSE(bad.Open(Dir(), "Pool", 0, &existed, &error));
    EXPECT_FALSE(bad.Open(Dir(), "Pool", 65, &existed, &error));
    // After a failed Open the object stays unusable, and trying for a slot simply reports false.
    EXPECT_FALSE(bad.TryAcquire());
}

}  // namespace
}  // namespace ondalink::platform
