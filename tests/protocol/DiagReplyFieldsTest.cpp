/*
 * Checks the table of reply fields: its order, the lookup by code, and the listing of field places
 * that a given side does not claim.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::protocol {
namespace {

TEST(DiagReplyFieldsTest, EveryRowIsFoundByItsCodeAndNoOtherCodeIs) {
    int32_t previous = 0;
    for (const ReplyFields& row : ReplyFieldTable()) {
        // Strictly greater, starting from 0, so codes are positive and a duplicate would fail as
        // well.
        EXPECT_GT(row.Code, previous) << "the table is in code order";
        previous = row.Code;
        // Compares addresses: the lookup must return the table's own row and not an equal copy.
        EXPECT_EQ(FindReplyFields(row.Code), &row) << row.Code;
    }
    for (int32_t code : {0, 99, 114, 161, 316, 403, 499, 503}) EXPECT_EQ(FindReplyFields(code), nullptr) << code;
}

TEST(DiagReplyFieldsTest, APlaceIsMissingUnlessItsSideClaimsIt) {
    // A side that handles only the fields of 101 and the events of 109.
    const auto missing = UnattachedReplyFields(
        [](const ReplyFieldPlace& place) { return place.Code == 101 || (place.Code == 109 && place.Index == 1); });
    const ReplyFields& events = *FindReplyFields(109);
    // The single field has index 0, while the predicate above claims only index 1. Place 0 must
    // therefore be listed as missing, and place 1 must not.
    ASSERT_EQ(events.Fields.size(), 1u);
    EXPECT_NE(std::find(missing.begin(), missing.end(), ReplyFieldPlace{109, 0}), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), ReplyFieldPlace{109, 1}), missing.end());
    EXPECT_EQ(std::count_if(missing.begin(), missing.end(), [](const auto& p) { return p.Code == 101; }), 0);
    // The server's notices have no fields: nothing to claim.
    EXPECT_EQ(std::count_if(missing.begin(), missing.end(), [](const auto& p) { return p.Code >= 500; }), 0);
}

}  // namespace
}  // namespace ondalink::protocol
