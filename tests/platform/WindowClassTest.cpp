/*
 * Exercises named window classes whose owner keeps a lock file and a listening Unix socket in one
 * folder. Most tests create an owner there, look for it, send it commands or ask it to close, and
 * compare what its handler put into the shared log. Forked children play the parts that need
 * another process or user: an owner that dies without cleaning up, a client with a different uid,
 * a holder of a leftover lock. The WindowClassOwnerRule tests touch no files and feed fixed values
 * to the functions behind the ownership decision.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/WindowClass.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

using test::RunInChild;

// Collects the commands an owner receives, for waiting on them.
class CommandLog {
public:
    // The lambda keeps a pointer to this log, so the log must outlive the owner it is given to. It
    // runs on another thread than the test's, which may be blocked reading the socket's answer,
    // hence the lock.
    WindowClassOwner::Handler Handler() {
        return [this](WindowCommand c) {
            std::lock_guard lock(mutex_);
            commands_.push_back(c);
            changed_.notify_all();
        };
    }
    // Returns once count commands are there or after five seconds. A time-out is not reported as
    // such: the caller gets the shorter list and its own comparison fails.
    std::vector<WindowCommand> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return commands_.size() >= count; });
        return commands_;
    }
    // Does not wait, so a command still on its way is missed.
    std::vector<WindowCommand> Now() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_ and kept in order of arrival. Readers get copies, so a later command
    // cannot change a list under comparison.
    std::vector<WindowCommand> commands_;
};

// Connects to a class socket and exchanges one raw line; the answer, or ""
// when the connection failed. Uses no allocation after fork-safe setup.
std::string RawExchange(const std::string& socketPath, const std::string& line) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed and the copy stops one byte before the end of the array, so the path
    // stays null-terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char buf[64] = {};
    // A single read is enough for the short answers expected here. It blocks until the owner
    // answers or closes; a close without an answer also gives "", just like a failed connection.
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// GoogleTest builds a new fixture for each test, so folder and log are not shared between tests.
// An owner held as a local of the test body is destroyed before log_ and dir_, which it still
// uses.
class WindowClassTest : public testing::Test {
protected:
    test::TempDir dir_{"windowclass"};
    std::string Dir() const { return dir_.path().string(); }
    CommandLog log_;
};

TEST_F(WindowClassTest, ClassExistsExactlyWhileItsOwnerLives) {
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmStart9x"));
    std::string error;
    auto owner = WindowClassOwner::Create(Dir(), "TFrmStart9x", log_.Handler(), &error);
    ASSERT_TRUE(owner) << error;
    EXPECT_TRUE(WindowClassExists(Dir(), "TFrmStart9x"));
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmFennwick"));
    // Asked from a second process too, since a class has to be visible outside the process that
    // owns it. The lambda's result comes back as the child's exit code, 0 for seen.
    EXPECT_EQ(RunInChild([&] { return WindowClassExists(Dir(), "TFrmStart9x") ? 0 : 1; }), 0);

    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "TFrmStart9x.sock").c_str(), &st), 0);
    // The mask drops the file type bits. Mode 0600 lets only the owning user, and root, connect.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second owner is refused even within the same process, and the error has to tell the
    // reason.
    EXPECT_FALSE(WindowClassOwner::Create(Dir(), "TFrmStart9x", log_.Handler(), &error));
    EXPECT_NE(error.find("already has an owner"), std::string::npos) << error;

    // The checks below do not wait, so the owner must have removed both files by the time its
    // destructor returns.
    owner.reset();
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmStart9x"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "TFrmStart9x.sock"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "TFrmStart9x.lock")) << "nothing left for anyone to lock";
}

TEST_F(WindowClassTest, OwnerStampLastsAsLongAsItsOwner) {
    EXPECT_FALSE(WindowClassOwnerStamp(Dir(), "TFrmStart9x"));
    auto first = WindowClassOwner::Create(Dir(), "TFrmStart9x", log_.Handler());
    ASSERT_TRUE(first);
    const std::optional<uint64_t> stamp = WindowClassOwnerStamp(Dir(), "TFrmStart9x");
    ASSERT_TRUE(stamp);
    EXPECT_NE(*stamp, 0u);
    // Compares two optionals, so a second lookup that found no stamp would fail here as well.
    EXPECT_EQ(WindowClassOwnerStamp(Dir(), "TFrmStart9x"), stamp) << "the same owner, the same stamp";
    first.reset();
    EXPECT_FALSE(WindowClassOwnerStamp(Dir(), "TFrmStart9x"));
    // A new owner's stamp differs: WindowTest.TaskbarChangeIsSeenOncePerNewTaskbar.
}

TEST_F(WindowClassTest, CommandsReachTheHandler) {
    auto owner = WindowClassOwner::Create(Dir(), "TFrmQuenda", log_.Handler());
    ASSERT_TRUE(owner);
    std::string error;
    EXPECT_TRUE(SendWindowCommand(Dir(), "TFrmQuenda", WindowCommand::Activate, &error)) << error;
    EXPECT_TRUE(SendWindowCommand(Dir(), "TFrmQuenda", WindowCommand::Close, &error)) << error;
    // Waits instead of looking at once, so the check does not depend on the handler having run
    // before the send returned. The comparison covers the order as well.
    EXPECT_EQ(log_.WaitFor(2), (std::vector{WindowCommand::Activate, WindowCommand::Close}));

    const std::string sock = Dir() + "/TFrmQuenda.sock";
    EXPECT_EQ(RawExchange(sock, "REBOOT\n"), "UNKNOWN\n");
    // A line far longer than any command still gets an answer and not just a dropped connection.
    EXPECT_EQ(RawExchange(sock, std::string(200, 'C') + "\n"), "UNKNOWN\n");
    EXPECT_EQ(RawExchange(sock, "CLOSE\r\n"), "OK\n");
    // Three means the two sends above and this CLOSE. Had either UNKNOWN line reached the handler,
    // it would have been logged earlier and raised the count.
    EXPECT_EQ(log_.WaitFor(3).size(), 3u);

    EXPECT_FALSE(SendWindowCommand(Dir(), "TFrmPelmira", WindowCommand::Close, &error));
    EXPECT_NE(error.find("TFrmPelmira"), std::string::npos) << error;
}

TEST_F(WindowClassTest, ParsingAndPeerRule) {
    EXPECT_EQ(ParseWindowCommand("CLOSE"), WindowCommand::Close);
    EXPECT_EQ(ParseWindowCommand("ACTIVATE\r"), WindowCommand::Activate);
    // The match is exact in case and spaces, with a single trailing carriage return allowed.
    // "ACTIVATE\r" loses it and matches, while "ACTIVATE\r\r" would still have one left over.
    for (const char* bad : {"", "close", "CLOSE ", " CLOSE", "CLOSEX", "ACTIVATE\r\r"}) {
        EXPECT_FALSE(ParseWindowCommand(bad).has_value()) << bad;
    }
    // The client's uid comes first, the owner's second. Root may command every owner and a user
    // may command their own; 1000 towards an owner run by root is refused.
    EXPECT_TRUE(PeerMayCommand(0, 1000));
    EXPECT_TRUE(PeerMayCommand(1000, 1000));
    EXPECT_TRUE(PeerMayCommand(0, 0));
    EXPECT_FALSE(PeerMayCommand(1001, 1000));
    EXPECT_FALSE(PeerMayCommand(1000, 0));
}

TEST_F(WindowClassTest, PeerOfAnotherUserIsDenied) {
    if (!test::CanSwitchToOtherUser()) GTEST_SKIP() << "needs root to run a client as another user";
    if (!test::OtherUserCanReach(Dir())) GTEST_SKIP() << "temp folder not reachable by another user";
    // Opens the folder itself to other users, so that a refusal below comes from the socket and
    // not from the path to it.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    auto owner = WindowClassOwner::Create(Dir(), "TFrmPelmira", log_.Handler());
    ASSERT_TRUE(owner);
    const std::string sock = Dir() + "/TFrmPelmira.sock";

    // With the socket's mode the other user cannot even connect; it still
    // sees the class by its lock.
    EXPECT_EQ(RunInChild([&] {
                  if (!test::BecomeOtherUser()) return test::kChildSkip;
                  // Unknown means that the probe was kept from connecting and cannot tell a live
                  // listener from a dead socket. The distinct return values show which of the
                  // steps went wrong.
                  if (ProbeOwnerSocket(sock) != ProbeResult::Unknown) return 2;
                  if (!WindowClassExists(Dir(), "TFrmPelmira")) return 3;
                  return RawExchange(sock, "CLOSE\n").empty() ? 0 : 1;
              }),
              0);
    // Past the mode, the credential check still refuses it.
    ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);
    const int code = RunInChild([&] {
        if (!test::BecomeOtherUser()) return test::kChildSkip;
        return RawExchange(sock, "CLOSE\n") == "DENIED\n" ? 0 : 1;
    });
    if (code == test::kChildSkip) GTEST_SKIP() << "cannot switch user";
    EXPECT_EQ(code, 0);
    // Has to come before root's CLOSE below, which does reach the handler and would fill the log.
    EXPECT_TRUE(log_.Now().empty());
    EXPECT_EQ(RawExchange(sock, "CLOSE\n"), "OK\n");  // root still may
}

// The server killed with SIGKILL leaves its root-owned 0600 socket and its
// lock file; any local user may then lock that file. Other users cannot
// connect to the socket to see that nobody listens: the lock must not count
// for them, or the launcher refuses to start the server again.
TEST_F(WindowClassTest, LeftoverLockHeldByAnotherUserIsNoOwner) {
    if (!test::CanSwitchToOtherUser()) GTEST_SKIP() << "needs root to run a client as another user";
    if (!test::OtherUserCanReach(Dir())) GTEST_SKIP() << "temp folder not reachable by another user";
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    ASSERT_EQ(RunInChild([&] {
                  // Static, so that the owner is still alive when the lambda returns. A local
                  // would be destroyed there and would remove the very files this test needs to
                  // find.
                  static std::unique_ptr<WindowClassOwner> killed =
                      WindowClassOwner::Create(Dir(), "TFrmStart9x", nullptr);
                  return killed ? 0 : 1;
              }),
              0);
    const std::string lock = Dir() + "/TFrmStart9x.lock";
    const std::string sock = Dir() + "/TFrmStart9x.sock";

    int ready[2];
    int release[2];
    // The first pipe tells the parent whether the child got the lock; the second keeps the child
    // waiting until the parent closes its end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child must close its copy of release[1]: as long as any write end is open, its read
    // further down cannot see the end of the pipe.
    test::ForkedChild squatter([&] {
        ::close(ready[0]);
        ::close(release[1]);
        char ok = 0;
        if (test::BecomeOtherUser()) {
            // Read access is enough for an exclusive flock, so whoever may open the lock file for
            // reading can also hold it.
            const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB turns a lock held elsewhere into a reported failure; without it the child
            // would block and the parent would wait for its byte.
            ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        }
        (void)!::write(ready[1], &ok, 1);
        char byte = 0;
        (void)!::read(release[0], &byte, 1);  // holds the lock until the test is done
        return ok ? 0 : 1;
    });
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    // Blocks until the child has tried to take the lock, so the checks below run while it is held.
    // If the child dies first, the read returns 0 and the test stops here.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1) << "the other user could not lock the leftover file";

    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmStart9x")) << "root sees that nobody listens";
    EXPECT_EQ(RunInChild([&] {
                  if (!test::BecomeOtherUser()) return test::kChildSkip;
                  // For this user the socket is no help, so the decision rests on uids: the lock
                  // belongs to the other user but the socket to root, and that mismatch means no
                  // owner.
                  if (ProbeOwnerSocket(sock) != ProbeResult::Unknown) return 2;
                  return WindowClassExists(Dir(), "TFrmStart9x") ? 1 : 0;
              }),
              0);

    // A live owner of root's is still seen by the other user, squatter or not.
    auto owner = WindowClassOwner::Create(Dir(), "TFrmStart9x", log_.Handler());
    // The squatter still holds its lock on the leftover file at this point, so a new owner must be
    // able to start in spite of it.
    ASSERT_TRUE(owner);
    EXPECT_EQ(RunInChild([&] {
                  if (!test::BecomeOtherUser()) return test::kChildSkip;
                  return WindowClassExists(Dir(), "TFrmStart9x") ? 0 : 1;
              }),
              0);
    ::close(release[1]);
    // Closing the pipe above ended the child's read. It returns 0 only if it really had the lock
    // during the checks.
    EXPECT_EQ(squatter.Wait(), 0);
}

// An answering socket means an owner whatever the uids are, and a socket nobody listens on means
// none even when they match. Only a refused probe looks at them, and then both must be known and
// equal.
TEST(WindowClassOwnerRule, RefusingSocketCountsOnlyWhenTheLockHolderOwnsIt) {
    // An empty optional, for a uid that could not be found out.
    constexpr std::optional<uid_t> kUnknown;
    const struct {
        const char* name;
        ProbeResult socket;
        std::optional<uid_t> holder;
        std::optional<uid_t> socketOwner;
        bool alive;
    } cases[] = {
        {"answers", ProbeResult::Answers, kUnknown, kUnknown, true},
        {"answers, other holder", ProbeResult::Answers, 1000, 0, true},
        {"nobody listens", ProbeResult::NoOwner, 0, 0, false},
        {"refuses, root holds root's socket", ProbeResult::Unknown, 0, 0, true},
        {"refuses, user holds own socket", ProbeResult::Unknown, 1000, 1000, true},
        {"refuses, user holds root's socket", ProbeResult::Unknown, 1000, 0, false},
        {"refuses, root holds a user's socket", ProbeResult::Unknown, 0, 1000, false},
        {"refuses, holder unknown", ProbeResult::Unknown, kUnknown, 0, false},
        {"refuses, socket gone", ProbeResult::Unknown, 0, kUnknown, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeldClassHasOwner(c.socket, c.holder, c.socketOwner), c.alive) << c.name;
    }
}

// The text has the layout of /proc/locks: device numbers in hex, the inode in decimal. Only an
// exclusive FLOCK entry that is held, not waited for, names a holder. For fe:00 and inode 77 the
// first four lines differ in type, access, device or inode, so the last line gives 506, although
// it has no newline.
TEST(WindowClassOwnerRule, LockHolderFromTheLockTable) {
    const std::string table =
        "1: POSIX  ADVISORY  WRITE 500 fe:00:77 0 EOF\n"
        "2: FLOCK  ADVISORY  READ 501 fe:00:77 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 502 fe:01:77 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 503 fe:00:770 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 504 00:1a:88 0 EOF\n"
        "5: -> FLOCK  ADVISORY  WRITE 505 fe:00:99 0 EOF\n"
        "6: FLOCK  ADVISORY  WRITE -1 fe:00:66 0 EOF\n"
        "7: OFDLCK ADVISORY  WRITE -1 fe:00:55 0 EOF\n"
        "8: FLOCK  ADVISORY  WRITE 506 fe:00:77 0 EOF";
    const struct {
        unsigned major;
        unsigned minor;
        ino_t inode;
        std::optional<pid_t> holder;
    } cases[] = {
        {0xfe, 0, 77, 506},           // not the record lock, the shared lock or another device's
        {0xfe, 1, 77, 502},           // minor in hex
        {0, 0x1a, 88, 504},           // tmpfs-like device numbers
        {0xfe, 0, 99, std::nullopt},  // only a waiter
        {0xfe, 0, 66, std::nullopt},  // a holder of another pid namespace
        {0xfe, 0, 55, std::nullopt},  // not a flock
        {0xfe, 0, 7, std::nullopt},
    };
    // Inodes are compared as whole numbers: 7 must not match the entries for 77, nor 77 the entry
    // for 770.
    for (const auto& c : cases) {
        EXPECT_EQ(FlockHolderPid(table, c.major, c.minor, c.inode), c.holder) << c.inode;
    }
    EXPECT_EQ(FlockHolderPid("", 0xfe, 0, 77), std::nullopt);
    // A pid that is no number and a line cut short are passed over without an error.
    EXPECT_EQ(FlockHolderPid("garbage\n1: FLOCK ADVISORY WRITE x fe:00:77 0 EOF\n1: FLOCK", 0xfe, 0, 77), std::nullopt);

    // The Uid line lists the real uid first and the effective one second, so 1000 followed by 0
    // gives 0. A line with only the real uid gives nothing.
    EXPECT_EQ(EffectiveUidOfStatus("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t1\t1\t1\t1\n"), 0u);
    EXPECT_EQ(EffectiveUidOfStatus("Uid:\t0\t65534\t0\t0"), 65534u);
    EXPECT_EQ(EffectiveUidOfStatus("Name:\tx\nGid:\t1\t1\t1\t1\n"), std::nullopt);
    EXPECT_EQ(EffectiveUidOfStatus("Uid:\t1000\n"), std::nullopt);
}

TEST_F(WindowClassTest, CloseWindowByClassReturnsWhenTheOwnerGoesAway) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A program with a window: it ends when asked to close.
    test::ForkedChild child([&] {
        ::close(ready[0]);
        std::mutex m;
        std::condition_variable cv;
        bool closing = false;
        // The handler refers to m, cv and closing, so they are declared before the owner and
        // outlive it.
        auto owner = WindowClassOwner::Create(Dir(), "TFrmFennwick", [&](WindowCommand c) {
            if (c != WindowCommand::Close) return;
            std::lock_guard lock(m);
            closing = true;
            cv.notify_all();
        });
        char ok = owner ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        std::unique_lock lock(m);
        // The limit lets the child end even if no close command ever arrives.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return closing; });
        // The handler also takes m. Holding it while the owner is torn down could leave both sides
        // stuck if the teardown waits for a running handler.
        lock.unlock();
        owner.reset();
        return 0;
    });
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1);

    std::string error;
    // Uses the real clock because the child needs real time to react. Closed has to mean that the
    // owner is already gone, since the next line checks without waiting.
    EXPECT_EQ(CloseWindowByClass(Dir(), "TFrmFennwick", Clock::System(), &error), CloseResult::Closed) << error;
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmFennwick"));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(CloseWindowByClass(Dir(), "TFrmFennwick"), CloseResult::NotFound);
}

TEST_F(WindowClassTest, CloseWindowByClassGivesUpAfterThirtySeconds) {
    auto owner = WindowClassOwner::Create(Dir(), "TFrmStart9x", log_.Handler());  // never closes
    ASSERT_TRUE(owner);
    // The wait runs on fake time, so the thirty seconds are counted and not spent.
    FakeClock clock;
    std::string error;
    EXPECT_EQ(CloseWindowByClass(Dir(), "TFrmStart9x", clock, &error), CloseResult::TimedOut);
    EXPECT_GE(clock.SleptMs(), 30000);
    // The extra 100 ms leave room for the last sleep to run past the limit.
    EXPECT_LE(clock.SleptMs(), 30100);
    // Exactly one Close: the command is not repeated while waiting.
    EXPECT_EQ(log_.Now(), std::vector{WindowCommand::Close});
}

TEST_F(WindowClassTest, StaleFilesAndSquattersDoNotBlockANewOwner) {
    // An owner that died left its socket and lock file behind.
    ASSERT_EQ(RunInChild([&] {
                  // Static for the same reason as above: the owner must not be destroyed inside
                  // the child, or it would tidy up its files.
                  static std::unique_ptr<WindowClassOwner> leaked =
                      WindowClassOwner::Create(Dir(), "TFrmBinder", nullptr);
                  return leaked ? 0 : 1;
              }),
              0);
    ASSERT_TRUE(std::filesystem::exists(dir_.path() / "TFrmBinder.sock"));
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmBinder"));

    // Someone holds the public lock file open and locked as an owner would:
    // that is no owner, since nobody listens on the class socket.
    int squatter = ::open((dir_.path() / "TFrmBinder.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(squatter, 0);
    // Can wait without LOCK_NB, because the kernel released the dead owner's lock when its process
    // ended.
    ASSERT_EQ(::flock(squatter, LOCK_EX), 0);
    // This process may connect to the socket, so the refusal is a definite NoOwner and not
    // Unknown.
    EXPECT_EQ(ProbeOwnerSocket(Dir() + "/TFrmBinder.sock"), ProbeResult::NoOwner);
    EXPECT_FALSE(WindowClassExists(Dir(), "TFrmBinder"));
    EXPECT_EQ(CloseWindowByClass(Dir(), "TFrmBinder"), CloseResult::NotFound);

    std::string error;
    // Binding to an existing socket path fails, so the new owner has to clear the leftover socket
    // first, and do so while the squatter holds the old lock file.
    auto owner = WindowClassOwner::Create(Dir(), "TFrmBinder", log_.Handler(), &error);
    ASSERT_TRUE(owner) << error;
    EXPECT_TRUE(WindowClassExists(Dir(), "TFrmBinder"));
    EXPECT_EQ(ProbeOwnerSocket(Dir() + "/TFrmBinder.sock"), ProbeResult::Answers);
    EXPECT_TRUE(SendWindowCommand(Dir(), "TFrmBinder", WindowCommand::Activate, &error)) << error;
    EXPECT_EQ(log_.WaitFor(1), std::vector{WindowCommand::Activate}) << "the probes are no commands";
    ::close(squatter);
}

}  // namespace
}  // namespace ondalink::platform
