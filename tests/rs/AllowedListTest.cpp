/*
 * Checks how the address of a peer is matched against the configured entries: each entry is
 * resolved through a replaceable function, and the entry as configured comes back, not its
 * address.
 */
#include "rs/core/AllowedList.h"

#include <gtest/gtest.h>

#include <map>

namespace ondalink::rs {
namespace {

TEST(AllowedList, PeerGetsTheFirstConfiguredAddressThatResolvesToIt) {
    std::map<std::string, std::string> names = {{"ups-a", ""}, {"ups-b", "10.0.0.5"}, {"ups-c", "10.0.0.5"}};
    // Unknown names pass through unchanged, as numeric addresses do. The map is captured by
    // reference, so a later change to it is seen.
    RsAllowedList list([&](const std::string& a) { return names.count(a) ? names[a] : a; });
    const StringList configured = {"ups-a", "ups-b", "ups-c", "10.0.0.9", ""};
    struct Case {
        const char* peer;
        std::optional<std::string> configured;
    } cases[] = {
        {"10.0.0.5", "ups-b"},
        {"10.0.0.9", "10.0.0.9"},
        {"10.0.0.6", std::nullopt},
        {"", std::nullopt},  // an unresolved entry never matches
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.RebuildAndFind(configured, c.peer), c.configured) << c.peer;
    }
    names["ups-b"] = "10.0.0.7";  // resolved again at the next greeting
    // ups-b no longer matches, so the search goes on to the next entry.
    EXPECT_EQ(list.RebuildAndFind(configured, "10.0.0.5"), "ups-c");
}

TEST(AllowedList, DefaultResolverKeepsAddressesAndLooksUpLocalNames) {
    EXPECT_EQ(RsAllowedList::ResolveAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(RsAllowedList::ResolveAddress("localhost"), "127.0.0.1");
}

}  // namespace
}  // namespace ondalink::rs
