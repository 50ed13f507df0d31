#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::protocol {
namespace {

TEST(DiagReplyFieldsTest, EveryRowIsFoundByItsCodeAndNoOtherCodeIs) {
    int32_t previous = 0;
    for (const ReplyFields& row : ReplyFieldTable()) {
        EXPECT_GT(row.Code, previous) << "the table is in code order";
        previous = row.Code;
        EXPECT_EQ(FindReplyFields(row.Code), &row) << row.Code;
    }
    for (int32_t code : {0, 99, 114, 161, 316, 403, 499, 503}) EXPECT_EQ(FindReplyFields(code), nullptr) << code;
}

TEST(DiagReplyFieldsTest, APlaceIsMissingUnlessItsSideClaimsIt) {
    // A side that handles only the fields of 101 and the events of 109.
    const auto missing = UnattachedReplyFields(
        [](const ReplyFieldPlace& place) { return place.Code == 101 || (place.Code == 109 && place.Index == 1); });
    const ReplyFields& events = *FindReplyFields(109);
    ASSERT_EQ(events.Fields.size(), 1u);
    EXPECT_NE(std::find(missing.begin(), missing.end(), ReplyFieldPlace{109, 0}), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), ReplyFieldPlace{109, 1}), missing.end());
    EXPECT_EQ(std::count_if(missing.begin(), missing.end(), [](const auto& p) { return p.Code == 101; }), 0);
    // The server's notices have no fields: nothing to claim.
    EXPECT_EQ(std::count_if(missing.begin(), missing.end(), [](const auto& p) { return p.Code >= 500; }), 0);
}

TEST(DiagReplyFieldsTest, AFieldIsFoundByItsNameInItsRowOnly) {
    struct Case {
        int32_t code;
        std::string_view name;
        std::optional<size_t> index;
    };
    const Case cases[] = {
        {MsgIdentification, "ModelName", 0},
        {MsgIdentification, "PasswordChallenge", 10},
        {MsgMainData, "CalibrationState", 6},
        {MsgEventList, "Count", 0},
        {MsgEventList, "Event", 1},        // the items, after the fields
        {MsgOutputWaveform, "Sample", 0},  // items only
        {MsgModularHardwareData, "RelayMainsBattery", 8},
        {MsgWriteRelayContacts, "RelayMainsBattery", 0},
        {MsgMainData, "Voltage", std::nullopt},  // another row's name
        {MsgCommLost, "Value", std::nullopt},    // a row without fields
        {99, "Count", std::nullopt},             // no such reply
    };
    for (const Case& c : cases) EXPECT_EQ(FindReplyFieldIndex(c.code, c.name), c.index) << c.code << " " << c.name;
    static_assert(ReplyFieldIndex(MsgBatteryData, "Autorestart") == 7);
    static_assert(ReplyItemIndex(MsgBatteryData, "Autorestart") == 8);
}

TEST(DiagReplyFieldsTest, EveryNameOfARowIsItsOwn) {
    // A place is found by its name: a name twice in a row would hide one.
    for (const ReplyFields& row : ReplyFieldTable()) {
        std::set<std::string_view> names(row.Fields.begin(), row.Fields.end());
        EXPECT_EQ(names.size(), row.Fields.size()) << row.Code;
        if (row.HasItems()) {
            EXPECT_FALSE(names.contains(row.Items)) << row.Code;
        }
    }
}

}  // namespace
}  // namespace ondalink::protocol
