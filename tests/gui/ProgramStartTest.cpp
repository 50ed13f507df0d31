// The shared start-up of the windowed programs, as a program of its own
// (program_start_probe) started twice, signalled and closed through its
// window class.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "platform/WindowClass.h"
#include "tests/support/ChildProcess.h"

namespace ondalink::test {
namespace {

// The offscreen platform lets Qt open its windows without a display server, so the probe runs the
// same way on a build machine.
std::vector<std::string> Desktop() {
    return EnvironmentWith(ProcessEnvironment(), {{"QT_QPA_PLATFORM", "offscreen"}});
}

// Gives the probe's command line in the order its main reads argv[1] to argv[4]. It insists on
// exactly four arguments and leaves with 2 otherwise, so a new parameter has to be added on both
// sides.
std::vector<std::string> Probe(const std::string& instance, const std::string& object, const std::string& windowClass,
                               bool stopSignals) {
    return {ONDALINK_PROGRAM_START_PROBE, instance, object, windowClass, stopSignals ? "stop" : "nostop"};
}

// Polls without a tight bound: the machine may be busy building.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline: a condition that came true during the final 50 ms sleep,
    // or while a busy machine held this thread up, still counts.
    return condition();
}

// The line break is part of the search, so a line that has only partly arrived does not match, and
// "ran 0" is not found in a longer number that begins with 0. The start of the line is not
// checked.
bool Says(ChildProgram& program, const std::string& line) {
    return program.Stdout().find(line + "\n") != std::string::npos;
}

struct SecondStartCase {
    const char* name;
    const char* instance;
    const char* object;
    const char* windowClass;
    bool secondEnds;  // with exit code 0, the first one activated
};

class SecondStart : public testing::TestWithParam<SecondStartCase> {};

TEST_P(SecondStart, EndsAndActivatesTheFirstOnlyWhereTheProgramIsSingle) {
    const SecondStartCase& c = GetParam();
    ChildProgram first(Probe(c.instance, c.object, c.windowClass, false), Desktop());
    // The second start has to wait for this. "ready" comes from a timer inside the event loop,
    // after ClaimInstance, so by then the first one holds the instance. Started together, either
    // of them could win the claim.
    ASSERT_TRUE(Eventually([&] { return Says(first, "ready"); })) << first.Output();
    ChildProgram second(Probe(c.instance, c.object, c.windowClass, false), Desktop());
    if (c.secondEnds) {
        // A refused ClaimInstance makes main return 0 before the window and the "ready" timer
        // exist, hence the empty output.
        EXPECT_EQ(second.Wait(30000), 0) << second.Output();
        EXPECT_EQ(second.Stdout(), "") << "the second one shows no window";
        EXPECT_TRUE(Eventually([&] { return Says(first, "activated"); })) << first.Output();
    } else {
        // Waiting for the second "ready" gives the next check its meaning: the second one is then
        // past ClaimInstance, the step at which a single program would have given way.
        EXPECT_TRUE(Eventually([&] { return Says(second, "ready"); })) << second.Output();
        EXPECT_FALSE(Says(first, "activated"));
    }
    EXPECT_TRUE(first.Running()) << first.Output();
}

// In the last row "-" becomes an empty window class in the probe. The names turn into parts of the
// test names, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ProgramStart, SecondStart,
    testing::Values(SecondStartCase{"MachineMutex", "mutex", "QorProbeMutex", "TFrmProbe", true},
                    SecondStartCase{"SessionSemaphore", "semaphore", "QorUpsBinder", "TFrmBinder", true},
                    SecondStartCase{"AnyNumber", "none", "unused", "-", false}),
    [](const testing::TestParamInfo<SecondStartCase>& info) { return std::string(info.param.name); });

enum class Request { Sigterm, Sigint, ClassClose };

struct StopCase {
    const char* name;
    bool stopSignals;
    Request request;
    int exitCode;
    bool loopEnds;  // "ran 0": the window closed and the loop ended
};

class StopRequest : public testing::TestWithParam<StopCase> {};

TEST_P(StopRequest, ClosesTheWindowOrEndsTheProcess) {
    const StopCase& c = GetParam();
    // Instance none keeps other running probes out of the result: none of them can make this one
    // leave with 0 before it is stopped.
    ChildProgram program(Probe("none", "unused", "TFrmProbe", c.stopSignals), Desktop());
    ASSERT_TRUE(Eventually([&] { return Says(program, "ready"); })) << program.Output();
    switch (c.request) {
        case Request::Sigterm:
            program.Signal(SIGTERM);
            break;
        case Request::Sigint:
            program.Signal(SIGINT);
            break;
        case Request::ClassClose: {
            std::string error;
            // The folder is worked out from the class name alone, so this process has to arrive at
            // the same one as the probe, which is why both get the same environment base and
            // "TFrmProbe".
            const auto dir = platform::PrepareObjectDir(platform::ScopeOfObject("TFrmProbe"), &error);
            ASSERT_TRUE(dir) << error;
            EXPECT_EQ(platform::CloseWindowByClass(*dir, "TFrmProbe", platform::Clock::System(), &error),
                      platform::CloseResult::Closed)
                << error;
            break;
        }
    }
    // Wait comes before the search for "ran 0": the probe prints that line without flushing, so
    // through a pipe it may arrive only when the process exits.
    EXPECT_EQ(program.Wait(30000), c.exitCode) << program.Output();
    EXPECT_EQ(Says(program, "ran 0"), c.loopEnds) << program.Output();
}

// With "nostop" SIGTERM keeps its default action and kills the process inside the loop, so no
// "ran" line appears and the expected status is 128 + 15 = 143. The class close works without the
// stop signals, as the last row shows.
INSTANTIATE_TEST_SUITE_P(ProgramStart, StopRequest,
                         testing::Values(StopCase{"SigtermCloses", true, Request::Sigterm, 0, true},
                                         StopCase{"SigintCloses", true, Request::Sigint, 0, true},
                                         StopCase{"SigtermEndsWithoutStopSignals", false, Request::Sigterm,
                                                  128 + SIGTERM, false},
                                         StopCase{"ClassCloseCloses", false, Request::ClassClose, 0, true}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(ProgramStart, WithoutADesktopSaysSoAndEndsWithOne) {
    // The probe calls OpenApplication before ClaimInstance, so it ends here without reaching the
    // mutex named in its arguments.
    const ProgramResult result =
        RunProgram(Probe("mutex", "QorProbeMutex", "TFrmProbe", true),
                   EnvironmentWith(ProcessEnvironment(), {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Probe: no desktop.\n");
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace ondalink::test
