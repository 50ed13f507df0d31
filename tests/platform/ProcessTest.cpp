/*
 * Exercises the spawning of child processes, the watch on a running child, and the splitting and
 * encoding of command lines. Most spawn tests start the probe program, which writes what it was
 * given into a record file; the test waits for that file and compares it with the request. The
 * probe takes its settings from environment variables, which are process-wide and survive from one
 * test or table case to the next unless cleared. Tests that reuse a record path must delete the
 * old record first, or they would read a stale one.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/platform/ProbePattern.h"
#include "tests/platform/ProbeRecord.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;
using test::ProbeProgram;
using test::WaitForProbeRecord;

// With environment left empty the child sees this process's own variables, which is how the setenv
// calls in the tests reach the probe.
SpawnOptions Options(bool wait, std::optional<std::vector<std::string>> environment = {},
                     std::optional<RunAsUser> runAs = {}) {
    SpawnOptions options;
    options.wait = wait;
    options.environment = std::move(environment);
    options.runAs = std::move(runAs);
    return options;
}

// Each test gets its own output file for the probe, passed through the
// environment so that argv stays exactly what the test gives.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = dir_.File("probe.out");
        setenv("ONDALINK_PROBE_OUT", out_.c_str(), 1);
        // Settings left by an earlier test in this process would otherwise delay the probe or
        // change its exit code here.
        ClearProbeSettings();
    }

    // Leaves ONDALINK_PROBE_OUT alone, so a table test can call it between cases and keep its
    // record path.
    static void ClearProbeSettings() {
        for (const char* name : {"ONDALINK_PROBE_SLEEP_MS", "ONDALINK_PROBE_EXIT", "ONDALINK_PROBE_STDOUT_BYTES",
                                 "ONDALINK_PROBE_IGNORE_TERM", "ONDALINK_PROBE_DAEMON_MS"}) {
            unsetenv(name);
        }
    }

    // A copy of the probe that user nobody can run, writing its record into a
    // folder that nobody can write. Empty when no child of nobody could reach
    // the test folder.
    struct UnprivilegedProbe {
        // A copy inside the test folder, because the build folder may be closed to other users.
        std::string program;
        std::string out;
        // Writable by everyone; the child can also use it as its working folder.
        std::string folder;
    };
    // Checks that every folder above the test folder can be entered by others, then opens the test
    // folder itself and adds a world-writable subfolder and a copy of the probe. Gives nothing if
    // a parent blocks the way, and the callers then leave out their unprivileged part.
    std::optional<UnprivilegedProbe> PrepareUnprivilegedProbe() {
        // Starts at the parent, since the test folder's own mode is set just below. Entering a
        // path needs the execute bit on each folder along it; read permission is not required.
        for (fs::path p = dir_.path().parent_path(); p != p.root_path(); p = p.parent_path()) {
            if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
                return std::nullopt;
            }
        }
        // Adds up to 0755: others may enter and list the folder but not write to it.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        fs::path shared = dir_.path() / "shared";
        fs::create_directories(shared);
        // Write access to the folder itself is needed, because the probe creates a ".tmp" file
        // there and renames it to the final name.
        fs::permissions(shared, fs::perms::all);
        fs::path probe = dir_.path() / "probe";
        // skip_existing lets a repeated call pass when the copy is already there.
        fs::copy_file(ProbeProgram(), probe, fs::copy_options::skip_existing);
        return UnprivilegedProbe{probe.string(), (shared / "probe.out").string(), shared.string()};
    }

    test::TempDir dir_{"ondalink-process"};
    std::string out_;
};

// Used as both user and group id in the tests that switch users.
constexpr uid_t kNobody = 65534;

TEST_F(ProcessTest, ArgumentsArriveUnchanged) {
    // A shell in between would expand $HOME, run the part after the semicolon, split the words and
    // drop the empty argument. Each must reach the child as it stands.
    std::vector<std::string> argv = {
        ProbeProgram(), "two words", "\"quoted\" and 'single'", "$HOME; rm -rf /tmp/x | cat &", "line\nbreak", "",
        "back\\slash*"};
    SpawnResult r = SpawnProcess(argv, Options(true));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitStatus, 0);
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    // Both sides are compared in encoded form. The record holds one item per line, and the
    // encoding turns the newline inside an argument into a backslash and an n, so it cannot break
    // a line in two.
    EXPECT_EQ(record->Argv(), EncodeArgv(argv));
}

TEST_F(ProcessTest, ChildGetsOwnSessionNullStdinAndNoInheritedDescriptors) {
    // Opened without O_CLOEXEC on purpose: the spawn must close it anyway.
    int leaked = ::open(out_.c_str(), O_WRONLY | O_CREAT, 0600);
    // Below 3 the descriptor would pass for a standard one, and the list check further down could
    // not reveal a leak.
    ASSERT_GE(leaked, 3);
    // open has already created this file. Were it left, the wait below could take the empty file
    // for the record; the descriptor stays open without the name.
    fs::remove(out_);
    SpawnResult r = SpawnProcess({ProbeProgram()}, Options(true));
    ::close(leaked);
    ASSERT_TRUE(r.started) << r.error;
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    // The probe leaves out the descriptor it uses to list the folder, so a fourth entry can only
    // be an inherited one.
    EXPECT_EQ(record->fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(record->stdinTarget, "/dev/null");
    EXPECT_EQ(record->pid, r.pid);
    // A process that starts a new session becomes leader of both session and group, so all three
    // ids equal its pid.
    EXPECT_EQ(record->sid, r.pid);
    EXPECT_EQ(record->pgid, r.pid);
    EXPECT_NE(record->sid, ::getsid(0));
}

TEST_F(ProcessTest, WaitFlagWaitsForTheEndAndReportsExitCode) {
    setenv("ONDALINK_PROBE_SLEEP_MS", "300", 1);
    setenv("ONDALINK_PROBE_EXIT", "7", 1);
    SpawnResult waited = SpawnProcess({ProbeProgram()}, Options(true));
    ASSERT_TRUE(waited.started) << waited.error;
    EXPECT_EQ(waited.exitStatus, 7);
    // The probe writes its record after the 300 ms sleep and before it exits, so the file must
    // exist as soon as a waiting call returns.
    EXPECT_TRUE(fs::exists(out_)) << "returned before the child ended";

    // Without this the first child's record would make the check for a detached start fail.
    fs::remove(out_);
    // Leaves the call a full second to return before the record can appear.
    setenv("ONDALINK_PROBE_SLEEP_MS", "1000", 1);
    // Default options: no wait is asked for.
    SpawnResult detached = SpawnProcess({ProbeProgram()});
    ASSERT_TRUE(detached.started) << detached.error;
    EXPECT_FALSE(fs::exists(out_)) << "waited although not asked to";
    EXPECT_TRUE(WaitForProbeRecord(out_));
}

// Polls for up to 10 seconds, since the reaping happens in the background at no fixed moment.
bool Reaped(pid_t pid) {
    // A zombie keeps its /proc entry; a reaped child loses it.
    return test::WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10000);
}

TEST_F(ProcessTest, ChildNobodyWaitsForIsReaped) {
    SpawnResult r = SpawnProcess({ProbeProgram()});
    ASSERT_TRUE(r.started) << r.error;
    // The record shows that the child got as far as its last steps, so the check that follows is
    // about its end and not its start.
    ASSERT_TRUE(WaitForProbeRecord(out_));
    EXPECT_TRUE(Reaped(r.pid)) << "child " << r.pid << " left as a zombie";
}

// A reaper that collected any child of the process would take the exit status away from whoever
// waits for it. Both waiters must still get their own codes, 5 and 9, while the reaper has a 500
// ms child to look after.
TEST_F(ProcessTest, ReaperLeavesOtherChildrenToTheirWaiters) {
    // Keep the reaper busy with a child of its own while others are waited for.
    setenv("ONDALINK_PROBE_SLEEP_MS", "500", 1);
    ASSERT_TRUE(SpawnProcess({ProbeProgram()}).started);
    unsetenv("ONDALINK_PROBE_SLEEP_MS");

    // Set before the child is started, because it gets its environment at that point.
    setenv("ONDALINK_PROBE_EXIT", "5", 1);
    test::ChildProgram own({ProbeProgram()});
    // Time for the second child to end and lie uncollected while the first still sleeps; a greedy
    // reaper would take it now, and Wait could not report 5.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(own.Wait(60000), 5);

    setenv("ONDALINK_PROBE_EXIT", "9", 1);
    SpawnResult waited = SpawnProcess({ProbeProgram()}, Options(true));
    EXPECT_EQ(waited.exitStatus, 9);
}

// The calls use default options, so a program that cannot be executed must be reported even when
// nobody waits for the child. An empty list and an empty program name are both refused as "no
// program".
TEST_F(ProcessTest, StartFailuresReturnFalseWithTheProgram) {
    std::string notExecutable = dir_.File("plain.txt");
    test::WriteFile(notExecutable, "text");
    struct Case {
        std::vector<std::string> argv;
        std::string inError;
    } cases[] = {
        {{dir_.File("missing-program"), "x"}, "missing-program"},
        {{"ondalink-no-such-program-in-path"}, "ondalink-no-such-program-in-path"},
        {{notExecutable}, "plain.txt"},
        {{}, "no program"},
        {{""}, "no program"},
    };
    for (const auto& c : cases) {
        SpawnResult r = SpawnProcess(c.argv);
        EXPECT_FALSE(r.started) << c.inError;
        EXPECT_NE(r.error.find(c.inError), std::string::npos) << r.error;
    }
}

TEST_F(ProcessTest, GivenEnvironmentReplacesTheCallersOwn) {
    // The output path has to be listed again: the given list replaces the whole environment,
    // including what SetUp exported. Exactly two entries may arrive.
    SpawnResult r = SpawnProcess(
        {ProbeProgram()}, Options(true, std::vector<std::string>{"ONDALINK_PROBE_OUT=" + out_, "ONLY_THIS=1 2"}));
    ASSERT_TRUE(r.started) << r.error;
    auto record = WaitForProbeRecord(out_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->env.size(), 2u);
    EXPECT_TRUE(record->HasEnv("ONLY_THIS=1 2"));
}

TEST_F(ProcessTest, RunAsUserDropsEveryPrivilege) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    auto unprivileged = PrepareUnprivilegedProbe();
    if (!unprivileged) GTEST_SKIP() << "the test folder cannot be entered by an unprivileged child";
    const fs::path probe = unprivileged->program;
    const fs::path shared = unprivileged->folder;
    const std::string out = unprivileged->out;
    const uid_t nobody = kNobody;
    // Opened without O_CLOEXEC, to check that the road which switches users closes inherited
    // descriptors too. This is not the file the child writes to, which lies in the shared folder.
    int leaked = ::open(out_.c_str(), O_WRONLY | O_CREAT, 0600);
    // The last RunAsUser field is the folder the child must start in, as the cwd check below
    // expects.
    SpawnResult r =
        SpawnProcess({probe.string(), "a b"}, Options(true, std::vector<std::string>{"ONDALINK_PROBE_OUT=" + out},
                                                      RunAsUser{nobody, nobody, {}, shared.string()}));
    ::close(leaked);
    ASSERT_TRUE(r.started) << r.error;
    auto record = WaitForProbeRecord(out);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Argv(), EncodeArgv({probe.string(), "a b"}));
    EXPECT_EQ(record->uid, nobody);
    EXPECT_EQ(record->euid, nobody);
    EXPECT_EQ(record->gid, nobody);
    EXPECT_EQ(record->egid, nobody);
    // Either no supplementary groups or just the child's own group; any other entry would be one
    // kept from root.
    EXPECT_TRUE(record->groups.empty() || record->groups == std::vector<long>{static_cast<long>(nobody)});
    EXPECT_EQ(record->fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(record->stdinTarget, "/dev/null");
    EXPECT_EQ(record->sid, r.pid);
    EXPECT_EQ(record->cwd, shared.string());

    // A failed start has to come back through the user switch as well, with the program named,
    // although the call does not wait.
    SpawnResult missing = SpawnProcess({dir_.File("missing")}, Options(false, {}, RunAsUser{nobody, nobody, {}, "/"}));
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("missing"), std::string::npos) << missing.error;
}

// Reads the link in the same form as the probe does, so the two can be compared. The error_code
// overload yields an empty string for a closed descriptor instead of throwing.
std::string FdTarget(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// Where fds 1 and 2 of the child lead, through both roads of the spawn: the
// direct one and the one that switches users (when the test runs as root).
TEST_F(ProcessTest, OutputGoesWhereAsked) {
    // Taken in the test process: without discard or capture the child must lead to these very
    // targets.
    const std::string ownOut = FdTarget(1);
    const std::string ownErr = FdTarget(2);
    struct Case {
        const char* name;
        // Sends stdout and stderr to /dev/null, but capture takes precedence for stdout; with both
        // set only stderr is discarded.
        bool discard;
        bool capture;
        std::string stdoutTarget;  // "pipe" stands for any pipe
        std::string stderrTarget;
    } cases[] = {
        {"caller's own", false, false, ownOut, ownErr},
        {"discarded", true, false, "/dev/null", "/dev/null"},
        {"captured", false, true, "pipe", ownErr},
        {"captured, stderr discarded", true, true, "pipe", "/dev/null"},
    };
    std::optional<UnprivilegedProbe> unprivileged;
    if (::geteuid() == 0) unprivileged = PrepareUnprivilegedProbe();
    for (bool asNobody : {false, true}) {
        // The second round needs root and a test folder that others can enter; otherwise only the
        // direct road is tested.
        if (asNobody && !unprivileged) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asNobody ? " as nobody" : ""));
            const std::string out = asNobody ? unprivileged->out : out_;
            // All cases of a round share one path, so the previous record has to go before the
            // next start.
            fs::remove(out);
            setenv("ONDALINK_PROBE_OUT", out.c_str(), 1);
            SpawnOptions options = Options(true);
            if (asNobody) options.runAs = RunAsUser{kNobody, kNobody, {}, "/"};
            options.discardOutput = c.discard;
            if (c.capture) options.capture = CaptureOptions{};
            SpawnResult r = SpawnProcess({asNobody ? unprivileged->program : ProbeProgram()}, options);
            ASSERT_TRUE(r.started) << r.error;
            EXPECT_EQ(r.exitStatus, 0);
            auto record = WaitForProbeRecord(out);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->fds, (std::vector<int>{0, 1, 2})) << "a pipe or /dev/null leaked";
            EXPECT_EQ(record->stdinTarget, "/dev/null");
            if (c.stdoutTarget == "pipe") {
                // rfind with position 0 can match only at the start, so this is a prefix test. If
                // the test's own stdout is a pipe, the expected text is "pipe:[n]" and not "pipe",
                // and the exact comparison below applies.
                EXPECT_EQ(record->stdoutTarget.rfind("pipe:", 0), 0u) << record->stdoutTarget;
            } else {
                EXPECT_EQ(record->stdoutTarget, c.stdoutTarget);
            }
            EXPECT_EQ(record->stderrTarget, c.stderrTarget);
        }
    }
}

// A captured run keeps a bounded stdout, still drains the rest (a child
// blocked on a full pipe would never end), ends with the child even when a
// daemon it left holds the pipe, and stops a hung child: SIGTERM, then
// SIGKILL for one that ignores it.
TEST_F(ProcessTest, CapturedRunIsBoundedInSizeAndTime) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        // The first number bounds the bytes kept and the second is the time limit in milliseconds:
        // 1000 keeps 1000 of 300000 bytes, and 200 cuts off a child that sleeps for 30000.
        CaptureOptions capture;
        // 300000 is more than a Linux pipe holds by default (65536), so the probe could not finish
        // unless the surplus were read and thrown away.
        size_t written;  // bytes the probe writes
        size_t kept;
        bool timedOut;
        // A child ended by a signal reports 128 plus its number: 143 for SIGTERM (15), 137 for
        // SIGKILL (9).
        int exitStatus;
    } cases[] = {
        {"output and exit code", {{"ONDALINK_PROBE_EXIT", "3"}}, {4096, 10000, 2000}, 1000, 1000, false, 3},
        {"output over the bound", {}, {1000, 10000, 2000}, 300000, 1000, false, 0},
        {"no output", {}, {4096, 10000, 2000}, 0, 0, false, 0},
        {"daemon left holding stdout",
         {{"ONDALINK_PROBE_DAEMON_MS", "30000"}},
         {4096, 10000, 2000},
         500,
         500,
         false,
         0},
        {"hung child", {{"ONDALINK_PROBE_SLEEP_MS", "30000"}}, {4096, 200, 5000}, 100, 100, true, 128 + SIGTERM},
        {"hung child ignoring SIGTERM",
         {{"ONDALINK_PROBE_SLEEP_MS", "30000"}, {"ONDALINK_PROBE_IGNORE_TERM", "1"}},
         {4096, 200, 200},
         100,
         100,
         true,
         128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps one case's sleep, exit code or daemon out of the next.
        ClearProbeSettings();
        for (const auto& [name, value] : c.env) setenv(name, value, 1);
        const std::string written = std::to_string(c.written);
        setenv("ONDALINK_PROBE_STDOUT_BYTES", written.c_str(), 1);
        SpawnOptions options;
        options.capture = c.capture;
        // The daemon must not hold the test's own stderr open.
        options.discardOutput = true;
        SpawnResult r = SpawnProcess({ProbeProgram()}, options);
        ASSERT_TRUE(r.started) << r.error;
        // Each pattern character depends only on its position, so the pattern of the kept length
        // equals the start of the longer one. This shows that the first bytes are kept, in order.
        EXPECT_EQ(r.output, test::ProbeStdoutPattern(c.kept));
        EXPECT_EQ(r.outputTruncated, c.kept < c.written);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        // Covers the direct child only. The daemon it forked lives on in the same process group,
        // whose id is the child's pid, so the negative pid in the kill below reaches it.
        EXPECT_TRUE(Reaped(r.pid)) << "captured child left as a zombie";
        ::kill(-r.pid, SIGKILL);  // what the daemon case left behind
    }
}

// Capture must not turn a failed start into an empty but successful run, nor into a time-out.
TEST_F(ProcessTest, CapturedRunOfAMissingProgramDoesNotStart) {
    SpawnOptions options;
    options.capture = CaptureOptions{};
    SpawnResult r = SpawnProcess({dir_.File("missing-program")}, options);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("missing-program"), std::string::npos) << r.error;
    EXPECT_TRUE(r.output.empty());
    EXPECT_FALSE(r.timedOut);
}

// The watch stops the child it holds: a stop, a wait for the end, and
// nothing left to signal for a pid that is no child of this process.
TEST_F(ProcessTest, AChildWatchStopsAndAwaitsItsChild) {
    // Thirty seconds outlast every check here, so an early end can only come from the watch's
    // signal.
    const SpawnResult started = SpawnProcess({"/bin/sleep", "30"});
    ASSERT_TRUE(started.started) << started.error;
    const ChildWatch watch(started.pid);
    // A time-out of 0 asks for the present state without waiting.
    EXPECT_FALSE(watch.WaitEnded(0));
    EXPECT_FALSE(watch.WaitEnded(20)) << "still running";
    ASSERT_TRUE(watch.Terminate());
    EXPECT_TRUE(watch.WaitEnded(10000));
    EXPECT_TRUE(watch.Ended());

    // A fresh child, since the first has already ended; this one gets Kill with no Terminate
    // before it.
    const SpawnResult stubborn = SpawnProcess({"/bin/sleep", "30"});
    ASSERT_TRUE(stubborn.started) << stubborn.error;
    const ChildWatch killed(stubborn.pid);
    ASSERT_TRUE(killed.Kill());
    EXPECT_TRUE(killed.WaitEnded(10000));

    // To kill(2) a pid of -1 means every process the caller may signal, so the watch must hold
    // nothing and refuse both signals. Holding nothing counts as ended.
    const ChildWatch none(-1);
    EXPECT_TRUE(none.WaitEnded(0));
    EXPECT_FALSE(none.Terminate());
    EXPECT_FALSE(none.Kill());
    // This process's parent runs but is no child of it: the watch holds
    // nothing (and so would signal nothing).
    EXPECT_TRUE(ChildWatch(::getppid()).Ended());
}

// The watch behind a notice process: the child ends by another's hand and
// the background reaper collects it, yet the watch sees the end.
TEST_F(ProcessTest, AChildWatchSeesTheEndOfAChildItDoesNotCollect) {
    const SpawnResult started = SpawnProcess({"/bin/sleep", "30"});
    ASSERT_TRUE(started.started) << started.error;
    const ChildWatch watch(started.pid);
    EXPECT_FALSE(watch.Ended());
    // Sent directly and not through the watch, which has to notice an end it did not cause.
    ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
    // Polled, because the child ends some time after kill returns.
    EXPECT_TRUE(test::WaitUntil([&] { return watch.Ended(); }, 10000));
    EXPECT_TRUE(ChildWatch(-1).Ended());
}

// Blanks separate arguments, and quotes of either kind group text and may start in mid-word: a"b
// c"d becomes the one argument "ab cd". An empty pair still yields an argument, and an unclosed
// quote runs to the end of the line. A backslash escapes nothing: in c\"d it stays, and the quote
// after it opens a group, which gives c\d.
TEST(SplitCommandLineTest, QuotesGroupAndNothingElseIsSpecial) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog   a  b ", {"prog", "a", "b"}},
        {"\"/opt/my tools/run\" -x", {"/opt/my tools/run", "-x"}},
        {"prog 'it is' \"it's\" 'say \"hi\"'", {"prog", "it is", "it's", "say \"hi\""}},
        {"prog \"\" ''", {"prog", "", ""}},
        {"a\"b c\"d", {"ab cd"}},
        {"prog \"open to the end", {"prog", "open to the end"}},
        {"prog $HOME;reboot | cat && x > y", {"prog", "$HOME;reboot", "|", "cat", "&&", "x", ">", "y"}},
        {"prog a\\ b c\\\"d", {"prog", "a\\", "b", "c\\d"}},
        {"prog\r\nnext", {"prog", "next"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
    }
}

// No arguments encode to nothing while one empty argument encodes to a pair of quotes, so the two
// stay distinct. Control characters without a short escape become \x and two upper-case digits:
// byte 0x7f is written \x7F.
TEST(EncodeArgvTest, EveryArgumentIsQuotedAndEscaped) {
    struct Case {
        std::vector<std::string> argv;
        const char* encoded;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a b", "c"}, "\"a b\" \"c\""},
        {{"say \"hi\"\\"}, "\"say \\\"hi\\\"\\\\\""},
        {{"l1\nl2\r\t\x01\x7f"}, "\"l1\\nl2\\r\\t\\x01\\x7F\""},
        {{"\" \""}, "\"\\\" \\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeArgv(c.argv), c.encoded);
    }
}

}  // namespace
}  // namespace ondalink::platform
