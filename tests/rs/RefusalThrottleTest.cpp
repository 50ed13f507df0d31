#include "rs/core/RefusalThrottle.h"

#include <gtest/gtest.h>

namespace ondalink::rs {
namespace {

using Lines = std::vector<RefusalLine>;
constexpr int64_t kMinute = 60000;

TEST(RefusalThrottle, OneLineAMinuteCarriesTheCountSinceThePreviousLine) {
    RefusalThrottle t(kMinute);
    EXPECT_EQ(t.Refused("10.0.0.5", 0), (Lines{{"10.0.0.5", 1}}));
    for (int i = 1; i < 585; ++i) EXPECT_TRUE(t.Refused("10.0.0.5", i * 100).empty()) << i;
    // A minute after the previous line: this refusal and the 584 held back.
    EXPECT_EQ(t.Refused("10.0.0.5", kMinute), (Lines{{"10.0.0.5", 585}}));
    EXPECT_TRUE(t.Refused("10.0.0.5", kMinute + 1).empty());
    EXPECT_EQ(t.Refused("10.0.0.5", 2 * kMinute), (Lines{{"10.0.0.5", 2}}));
    EXPECT_TRUE(t.Flush().empty());
}

TEST(RefusalThrottle, AddressesAreThrottledApartAndPendingCountsComeDue) {
    RefusalThrottle t(kMinute);
    EXPECT_EQ(t.Refused("10.0.0.5", 0), (Lines{{"10.0.0.5", 1}}));
    EXPECT_EQ(t.Refused("10.0.0.6", 10), (Lines{{"10.0.0.6", 1}}));
    EXPECT_TRUE(t.Refused("10.0.0.5", 20).empty());
    EXPECT_TRUE(t.Refused("10.0.0.5", 30).empty());
    // Another address's refusal brings 10.0.0.5's count once its minute is
    // over; 10.0.0.6 had nothing held back and is forgotten.
    EXPECT_EQ(t.Refused("10.0.0.7", kMinute + 20), (Lines{{"10.0.0.7", 1}, {"10.0.0.5", 2}}));
    EXPECT_EQ(t.Tracked(), 2u);
    EXPECT_TRUE(t.Refused("10.0.0.5", kMinute + 30).empty()) << "its count was just logged";
    EXPECT_EQ(t.Flush(), (Lines{{"10.0.0.5", 1}}));
    EXPECT_EQ(t.Tracked(), 0u);
    EXPECT_EQ(t.Refused("10.0.0.5", kMinute + 40), (Lines{{"10.0.0.5", 1}}));
}

TEST(RefusalThrottle, ManyAddressesStayWithinTheBound) {
    RefusalThrottle t(kMinute, 3);
    EXPECT_EQ(t.Refused("10.0.0.2", 0).size(), 1u);
    EXPECT_EQ(t.Refused("10.0.0.1", 1).size(), 1u);
    EXPECT_EQ(t.Refused("10.0.0.3", 2).size(), 1u);
    EXPECT_TRUE(t.Refused("10.0.0.1", 3).empty());
    EXPECT_TRUE(t.Refused("10.0.0.2", 3).empty());
    // The oldest line is 10.0.0.2's: its held-back refusal is logged as it
    // makes room.
    const Lines lines = t.Refused("10.0.0.4", 4);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (RefusalLine{"10.0.0.2", 1}));
    EXPECT_EQ(lines[1], (RefusalLine{"10.0.0.4", 1}));
    for (int i = 0; i < 1000; ++i) t.Refused("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), 3);
    EXPECT_EQ(t.Tracked(), 3u);
}

}  // namespace
}  // namespace ondalink::rs
