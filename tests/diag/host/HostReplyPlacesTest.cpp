// The host's places in the protocol's reply table: every field of the
// identification has a reader, and the identity keeps its item count.
#include <gtest/gtest.h>

#include "common/protocol/DiagCodes.h"
#include "diag/host/HostDisplay.h"
#include "diag/host/HostReplyPlaces.h"

namespace ondalink::host {
namespace {

TEST(HostReplyPlaces, ReadsEveryFieldOfTheIdentification) {
    for (const protocol::ReplyFieldPlace& place : protocol::UnattachedReplyFields(HostReadsReplyField)) {
        if (place.Code != protocol::MsgIdentification) continue;
        ADD_FAILURE() << "reply " << place.Code << " field " << place.Index << ": the host does not read it";
    }
}

TEST(HostReplyPlaces, TheIdentityIsTheCodeAndEveryField) {
    const protocol::ReplyFields* row = protocol::FindReplyFields(protocol::MsgIdentification);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(kIdentityItems, row->Fields.size() + 1);
}

// The names lead to the places the host has always read.
TEST(HostReplyPlaces, NamesGiveTheKnownPlaces) {
    const size_t identity[] = {kIdModel,  kIdFamily, kIdModules,    kIdPowerW,   kIdPowerVA, kIdFirmware,
                               kIdSerial, kIdPlugin, kIdFamilyCode, kIdLocation, kIdPassword};
    for (size_t i = 0; i < std::size(identity); ++i) EXPECT_EQ(identity[i], i + 1);
    EXPECT_TRUE(HostReadsReplyField({protocol::MsgMainData, 6}));  // item 7, the calibration state
    EXPECT_TRUE(HostReadsReplyField({protocol::MsgAutonomyTest, 0}));
    EXPECT_TRUE(HostReadsReplyField({protocol::MsgPasswordProof, 0}));
    EXPECT_TRUE(HostReadsReplyField({protocol::MsgServerShutdown, 0}));
    EXPECT_FALSE(HostReadsReplyField({protocol::MsgMainData, 0}));
}

}  // namespace
}  // namespace ondalink::host
