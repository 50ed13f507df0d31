#include "platform/DescriptorLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace ondalink::platform {
namespace {

// The soft limit asked for, from the limits in force and the descriptors
// wanted: raised toward wanted, held under the hard limit, never lowered.
TEST(DescriptorLimit, TheSoftLimitRisesTowardWhatIsWantedUnderTheHardOne) {
    struct {
        uint64_t soft, hard, wanted, raised;
    } cases[] = {
        {1024, 4096, 2304, 2304},                   // room under the hard limit
        {1024, 2048, 2304, 2048},                   // capped by the hard limit
        {1024, kUnlimitedDescriptors, 2304, 2304},  // no hard limit
        {4096, 8192, 2304, 4096},                   // enough already: never lowered
        {2304, 4096, 2304, 2304},                   // exactly enough
        {1024, 1024, 2304, 1024},                   // no room at all
        {kUnlimitedDescriptors, kUnlimitedDescriptors, 2304, kUnlimitedDescriptors},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedSoftLimit(c.soft, c.hard, c.wanted), c.raised)
            << "soft " << c.soft << ", hard " << c.hard << ", wanted " << c.wanted;
    }
}

// On the process itself: from a soft limit set a little under the one in
// force (any process may lower its own and raise it again up to the hard one).
TEST(DescriptorLimit, TheProcessLimitIsRaisedButNeverLowered) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_cur == RLIM_INFINITY || before.rlim_cur < 256) GTEST_SKIP() << "no room to lower the limit into";
    rlimit lowered = before;
    lowered.rlim_cur = before.rlim_cur - 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto soft = [] {
        rlimit now{};
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
        return now.rlim_cur;
    };
    EXPECT_EQ(RaiseDescriptorLimit(64), 0);
    EXPECT_EQ(soft(), lowered.rlim_cur) << "a smaller want leaves the limit alone";
    EXPECT_EQ(RaiseDescriptorLimit(before.rlim_cur), 0);
    EXPECT_EQ(soft(), before.rlim_cur);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(RaiseDescriptorLimit(static_cast<uint64_t>(before.rlim_max) + 1000), 0);
        EXPECT_EQ(soft(), before.rlim_max) << "held at the hard limit";
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace ondalink::platform
