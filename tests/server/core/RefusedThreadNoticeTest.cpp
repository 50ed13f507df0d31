/*
 * Feeds RefusedThreadNotice the moments of refusals and checks the count it gives for each: 0 for
 * no line, otherwise the number of refusals the line speaks for.
 */
#include "server/core/RefusedThreadNotice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ondalink::server {
namespace {

TEST(RefusedThreadNoticeTest, TheFirstAtOnceThenOneLineAMinuteWithTheCount) {
    struct Case {
        const char* name;
        // The moments of the refusals (ms) and what each one gives.
        std::vector<std::pair<int64_t, uint64_t>> steps;
    } cases[] = {
        {"one", {{5000, 1}}},
        {"a burst: the first only", {{5000, 1}, {5001, 0}, {5002, 0}, {64999, 0}}},
        {"a minute after the line: the ones since",
         {{5000, 1}, {6000, 0}, {7000, 0}, {65000, 3}, {65001, 0}, {125000, 2}}},
        {"quiet for long: the next at once", {{0, 1}, {600000, 1}}},
    };
    for (const Case& c : cases) {
        // In the third row 65000 is exactly a minute after the line at 5000 and gives 3: the two
        // held back and itself.
        RefusedThreadNotice notice;
        for (const auto& [now, expected] : c.steps) {
            EXPECT_EQ(notice.Note(now), expected) << c.name << " at " << now;
        }
    }
}

}  // namespace
}  // namespace ondalink::server
