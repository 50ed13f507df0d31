#include "diag/host/HostReplyPlaces.h"

#include "common/protocol/DiagCodes.h"
#include "diag/host/HostDisplay.h"

namespace ondalink::host {

namespace {

using namespace protocol;  // NOLINT: the codes and field names are the protocol's

// The places read, as the items of a split reply (item 0 is the code).
constexpr ReplyFieldPlace kItemsRead[] = {
    {MsgIdentification, kIdModel},
    {MsgIdentification, kIdFamily},
    {MsgIdentification, kIdModules},
    {MsgIdentification, kIdPowerW},
    {MsgIdentification, kIdPowerVA},
    {MsgIdentification, kIdFirmware},
    {MsgIdentification, kIdSerial},
    {MsgIdentification, kIdPlugin},
    {MsgIdentification, kIdFamilyCode},
    {MsgIdentification, kIdLocation},
    {MsgIdentification, kIdPassword},
    {MsgMainData, ReplyItemIndex(MsgMainData, "CalibrationState")},
    {MsgAutonomyTest, ReplyItemIndex(MsgAutonomyTest, "State")},
    {MsgPasswordProof, ReplyItemIndex(MsgPasswordProof, "Value")},
    {MsgServerShutdown, ReplyItemIndex(MsgServerShutdown, "Value")},
};

}  // namespace

bool HostReadsReplyField(const ReplyFieldPlace& place) {
    for (const ReplyFieldPlace& read : kItemsRead) {
        if (read.Code == place.Code && read.Index == place.Index + 1) return true;
    }
    return false;
}

}  // namespace ondalink::host
