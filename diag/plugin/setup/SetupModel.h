#pragma once

// The part of a UPS family's setup dialog that does not depend on its
// controls: the values last read for each group, the read and write requests,
// the outstanding reads and writes with their time-outs, the warning when
// another client changed a group. The family's pages show and clear the
// groups through SetupPages; requests and boxes go through ToolHost.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol/DiagReplyFields.h"
#include "common/protocol/DiagRequests.h"
#include "diag/plugin/ToolHost.h"
#include "diag/plugin/setup/SetupRecords.h"

namespace ondalink::plugin {

// The family's side: fill a group's controls from the model's record, or
// empty and disable them while a value is being fetched or written.
class SetupPages {
public:
    virtual ~SetupPages() = default;
    virtual void ShowSlot(int slot) = 0;
    virtual void ClearSlot(int slot) = 0;
};

// Texts of the boxes (language texts, read by the caller).
struct SetupTexts {
    std::string SetupChangedMsg;        // another client wrote a group
    std::string SaveImpossibleTimeout;  // "SetupSaveImpossibleMsg" CR "TcpTimeoutMsg"
};

class SetupModel {
public:
    // tcpTimeoutMs: the read and write time-out; its magnitude is used.
    SetupModel(ToolHost& host, SetupPages& pages, SetupTexts texts, int tcpTimeoutMs);

    // Clears the group and sends its read (slot 1 also reads slot 5).
    void ReadPage(int slot);
    void SendPageRequest(int code, int slot);

    // Posts a checked write request of a group as it is: the group is
    // cleared and its write is pending until the reply or the time-out.
    // False for a line that writes no group (nothing changes). Only a line
    // the request catalogue accepted can get here, so the host's queue never
    // holds a write the server would refuse.
    bool Write(const protocol::CheckedRequestLine& line);

    // A line the host delivered. Nothing raises out of here.
    void LineReceived(std::string_view line);
    // The host's tick while the dialog is the active form.
    void Tick();
    void ClearPending();

    bool WritePending(int slot) const { return writePending_[slot]; }
    bool ReadOutstanding(int slot) const { return readSentAt_[slot] != 0; }

    TInputData InputData;
    TOutputData OutputData;
    TBatteryData BatteryData;
    THardwareData HardwareData;
    TClockData ClockData;
    TProgrData ProgrData;
    std::string FrequencyAutoselect{kUnknownField};

    // The fields of the programming write: the steps only when Enabled is "1".
    static StringList CalendarFields(const TProgrData& data);

private:
    void DataReceived(int code, const StringList& reply);
    void Parsed(int slot);
    void WarnIfNotOurs(int slot);
    uint32_t Now();

    ToolHost& host_;
    SetupPages& pages_;
    SetupTexts texts_;
    uint32_t timeoutMs_;
    std::array<bool, kSetupSlotCount> writePending_{};
    std::array<uint32_t, kSetupSlotCount> writeSentAt_{};
    std::array<std::string, kSetupSlotCount> writeLines_{};  // the last write of each slot
    std::array<uint32_t, kSetupSlotCount> readSentAt_{};
    // The output group is read again a second after its write was answered;
    // kept as a due time so the user-interface thread is never put to sleep.
    bool outputReReadDue_ = false;
    uint32_t outputReReadAt_ = 0;
};

// The reply places the tool dialogs read (the setup groups, the
// identification's active power, the battery tests and the schedule
// transfer); the plug-in's own check of the reply table adds them to the
// windows' places.
bool ToolDialogsReadReplyField(const protocol::ReplyFieldPlace& place);

}  // namespace ondalink::plugin
