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

TEST(DescriptorLimit, TheProcessLimitIsRaisedButNeverLowered) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(RaiseDescriptorLimit(1), 0);
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur) << "a smaller want leaves the limit alone";
    const uint64_t wanted = before.rlim_cur == RLIM_INFINITY ? 0 : static_cast<uint64_t>(before.rlim_cur) + 16;
    if (wanted == 0 || (before.rlim_max != RLIM_INFINITY && before.rlim_max < wanted)) {
        GTEST_SKIP() << "no room under the hard limit to raise into";
    }
    EXPECT_EQ(RaiseDescriptorLimit(wanted), 0);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, static_cast<rlim_t>(wanted));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace ondalink::platform
