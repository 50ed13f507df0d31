/*
 * Tracks the reads and writes of the setup groups and moves reply values into the records the
 * pages show. Requests stamp their slot with a send time; LineReceived passes a reply to
 * DataReceived, which stores the fields and settles the slot through Parsed, while Tick handles
 * what stayed unanswered. A late read is sent again, a late write is withdrawn and reported.
 * Replies to output and programming writes are not stored but lead to a fresh read, and the write
 * stays pending until that read is answered.
 */
#include "diag/plugin/setup/SetupModel.h"

#include <cstdlib>
#include <span>

#include "diag/plugin/setup/ProtocolChecks.h"

namespace ondalink::plugin {

namespace {

// Wait between the answer to an output write and the read that fetches the group again.
constexpr uint32_t kOutputReReadDelayMs = 1000;
// This code and the next carry no group data: DataReceived clears every page and forgets all
// outstanding work on either.
constexpr int kCommLost = 500;
constexpr int kTimeoutNotice = 1;

using namespace protocol;  // NOLINT: the codes and field names are the protocol's

// The named fields of the replies the dialogs read, for
// ToolDialogsReadReplyField. The records bring their own names.
constexpr std::string_view kFrequencyAutoselect[] = {"FrequencyAutoselect"};
constexpr std::string_view kCalendarNames[] = {"Enabled", "StepCount", "Step"};
constexpr std::string_view kActivePower[] = {"NominalPowerW"};
constexpr std::string_view kResult[] = {"Result"};
constexpr std::string_view kModularBatteryTestNames[] = {"Running", "Result"};
constexpr std::string_view kTransferValue[] = {"Value"};

// One reply code with the field names read from it; ToolDialogsReadReplyField turns the names into
// places.
struct ReadNames {
    int32_t code;
    std::span<const std::string_view> names;
};
// The write replies of the output group and of the calendar are not read:
// the group is read again instead.
constexpr ReadNames kDialogReads[] = {
    {MsgIdentification, kActivePower},
    {MsgOutputData, TOutputData::kReplyNames},
    {MsgInputData, TInputData::kReplyNames},
    {MsgBatteryData, TBatteryData::kReplyNames},
    {MsgClock, TClockData::kReplyNames},
    {MsgCalendar, kCalendarNames},
    {MsgFrequencyAutoselect, kFrequencyAutoselect},
    {MsgModularHardwareData, THardwareData::kReplyNames},
    {MsgScheduleFile, kTransferValue},
    {MsgWriteInputSetup, TInputData::kReplyNames},
    {MsgWriteBatterySetup, TBatteryData::kReplyNames},
    {MsgWriteFrequencyAutoselect, kFrequencyAutoselect},
    {MsgWriteClock, TClockData::kReplyNames},
    {MsgWriteRelayContacts, THardwareData::kReplyNames},
    {MsgBatteryTest, kResult},
    {MsgModularBatteryTest, kModularBatteryTestNames},
};

}  // namespace

// Widening to 64 bits before abs keeps the lowest int defined: -2147483648 becomes 2147483648,
// which still fits uint32_t. A setting of -5000 gives 5000 ms.
SetupModel::SetupModel(ToolHost& host, SetupPages& pages, SetupTexts texts, int tcpTimeoutMs)
    : host_(host),
      pages_(pages),
      texts_(std::move(texts)),
      timeoutMs_(static_cast<uint32_t>(std::abs(static_cast<int64_t>(tcpTimeoutMs)))) {}

uint32_t SetupModel::Now() {
    // 0 marks "no read outstanding", so a tick count of 0 is taken as 1.
    uint32_t now = host_.NowMs();
    return now == 0 ? 1 : now;
}

void SetupModel::SendPageRequest(int code, int slot) {
    host_.PostRequest(FrameNumber(code));
    // The non-zero stamp is what marks the read as outstanding for ReadOutstanding and Tick;
    // Parsed or ClearPending resets it.
    readSentAt_[slot] = Now();
}

void SetupModel::ReadPage(int slot) {
    // The frequency autoselect group is not read on its own here; it goes along with the output
    // group below.
    if (slot < 0 || slot >= kSetupSlotCount || slot == SlotFrequencyAutoselect) return;
    pages_.ClearSlot(slot);
    SendPageRequest(kSlotInfo[slot].ReadCode, slot);
    if (slot == SlotOutput) {
        pages_.ClearSlot(SlotFrequencyAutoselect);
        SendPageRequest(kSlotInfo[SlotFrequencyAutoselect].ReadCode, SlotFrequencyAutoselect);
    }
}

StringList SetupModel::CalendarFields(const TProgrData& data) {
    StringList fields{data.Enabled};
    if (Trim(data.Enabled) == "1") fields.insert(fields.end(), data.Steps.begin(), data.Steps.end());
    return fields;
}

// Leaves the records untouched, so after a time-out ShowSlot can still show the values from before
// the write.
bool SetupModel::Write(const CheckedRequestLine& line) {
    const int slot = SlotOfWriteCode(line.Code());
    if (slot < 0) return false;
    host_.SetBusyCursor(true);
    pages_.ClearSlot(slot);
    host_.PostRequest(line.Text());
    // The exact text is kept because Tick hands it to WithdrawRequest if no answer comes.
    writeLines_[slot] = line.Text();
    // A read still under way is no longer timed, otherwise Tick could repeat it once the write is
    // settled.
    readSentAt_[slot] = 0;
    writePending_[slot] = true;
    writeSentAt_[slot] = Now();
    return true;
}

void SetupModel::ClearPending() {
    // The send times and texts of writes may stay, as they are looked at only while the pending
    // flag is set.
    writePending_.fill(false);
    readSentAt_.fill(0);
    outputReReadDue_ = false;
}

void SetupModel::LineReceived(std::string_view line) {
    StringList items;
    if (!SplitMessage(line, items) || items.empty()) return;
    std::optional<int32_t> code = TryParseInt32(items[0]);
    // A first item that is no number, or is 0, drops the line without touching any group.
    if (!code || *code == 0) return;
    DataReceived(*code, items);
}

// Settles read and write alike, so the reply to a fresh read also ends the write that led to it.
// The fields must be stored beforehand, because the page is filled here.
void SetupModel::Parsed(int slot) {
    writePending_[slot] = false;
    readSentAt_[slot] = 0;
    pages_.ShowSlot(slot);
}

// Must run before Parsed, which resets the flag; afterwards an answer to our own write would look
// like another client's.
void SetupModel::WarnIfNotOurs(int slot) {
    if (!writePending_[slot]) host_.ShowWarning(ExpandLineBreaks(texts_.SetupChangedMsg), true);
}

void SetupModel::DataReceived(int code, const StringList& reply) {
    if (code == kCommLost || code == kTimeoutNotice) {
        for (int slot = 0; slot < kSetupSlotCount; ++slot) pages_.ClearSlot(slot);
        ClearPending();
        host_.SetBusyCursor(false);
        return;
    }
    if (int slot = SlotOfReadCode(code); slot >= 0) {
        switch (slot) {
            case SlotInput:
                StoreFields(InputData, reply, RecordItems<TInputData>(MsgInputData));
                break;
            case SlotOutput:
                StoreFields(OutputData, reply, RecordItems<TOutputData>(MsgOutputData));
                break;
            case SlotBattery:
                StoreFields(BatteryData, reply, RecordItems<TBatteryData>(MsgBatteryData));
                break;
            case SlotClock:
                StoreFields(ClockData, reply, RecordItems<TClockData>(MsgClock));
                break;
            case SlotProgramming:
                ParseCalendarReply(ProgrData, reply);
                break;
            case SlotFrequencyAutoselect:
                StoreField(FrequencyAutoselect,
                           ReplyField(reply, ReplyItemIndex(MsgFrequencyAutoselect, "FrequencyAutoselect")));
                break;
            case SlotHardware:
                StoreFields(HardwareData, reply, RecordItems<THardwareData>(MsgModularHardwareData));
                break;
        }
        Parsed(slot);
        // The cursor stays busy while any slot still waits. After ReadPage on the output group two
        // stamps are set: the first reply leaves the cursor alone, the second releases it.
        bool anyRead = false;
        for (uint32_t sentAt : readSentAt_) anyRead = anyRead || sentAt != 0;
        if (!anyRead) host_.SetBusyCursor(false);
        return;
    }
    const int slot = SlotOfWriteCode(code);
    if (slot < 0) return;
    // A write reply is also how a change by another client shows itself: the new values are taken
    // over either way, with the warning if no write of ours is pending.
    WarnIfNotOurs(slot);
    switch (slot) {
        case SlotInput:
            StoreFields(InputData, reply, RecordItems<TInputData>(MsgWriteInputSetup));
            break;
        case SlotBattery:
            StoreFields(BatteryData, reply, RecordItems<TBatteryData>(MsgWriteBatterySetup));
            break;
        case SlotClock:
            StoreFields(ClockData, reply, RecordItems<TClockData>(MsgWriteClock));
            break;
        case SlotFrequencyAutoselect:
            StoreField(FrequencyAutoselect,
                       ReplyField(reply, ReplyItemIndex(MsgWriteFrequencyAutoselect, "FrequencyAutoselect")));
            break;
        case SlotHardware:
            StoreFields(HardwareData, reply, RecordItems<THardwareData>(MsgWriteRelayContacts));
            break;
        case SlotOutput:
            // Parsed is not called, so the pending flag stays and the time-out counted from the
            // write also covers the fresh read. An answer at tick 5000 makes that read due at
            // 6000.
            outputReReadDue_ = true;
            outputReReadAt_ = host_.NowMs() + kOutputReReadDelayMs;
            host_.SetBusyCursor(false);
            return;
        case SlotProgramming:
            // Unlike the output group, the calendar is read again at once; here too the write
            // stays pending until the read's reply.
            SendPageRequest(kSlotInfo[SlotProgramming].ReadCode, SlotProgramming);
            host_.SetBusyCursor(false);
            return;
    }
    Parsed(slot);
    host_.SetBusyCursor(false);
}

void SetupModel::Tick() {
    const uint32_t now = host_.NowMs();
    // The signed difference holds across the wrap of the tick count: with a due time of 200 and
    // now at 4294967200 it is -296, so not yet due; at 200 it is 0 and the read goes out.
    if (outputReReadDue_ && static_cast<int32_t>(now - outputReReadAt_) >= 0) {
        outputReReadDue_ = false;
        SendPageRequest(kSlotInfo[SlotOutput].ReadCode, SlotOutput);
    }
    for (int slot = 0; slot < kSetupSlotCount; ++slot) {
        if (writePending_[slot]) {
            // While a write is pending its time-out alone counts, and the continue below skips the
            // read check.
            if (now - writeSentAt_[slot] > timeoutMs_) {
                writePending_[slot] = false;
                // "Save impossible" must stay true: the write is taken back.
                host_.WithdrawRequest(writeLines_[slot]);
                // A fresh read still waiting belongs to the write just given up, so it is dropped
                // as well.
                if (slot == SlotOutput) outputReReadDue_ = false;
                pages_.ShowSlot(slot);
                host_.SetBusyCursor(false);
                host_.ShowWarning(texts_.SaveImpossibleTimeout, true);
            }
            continue;
        }
        if (readSentAt_[slot] != 0 && now - readSentAt_[slot] > timeoutMs_) {
            host_.SetBusyCursor(false);
            if (slot == SlotFrequencyAutoselect) {
                // Sent again with the output group only.
                continue;
            }
            // Clears and stamps the slot anew, so an unanswered read repeats after each time-out
            // until a reply arrives or ClearPending runs.
            ReadPage(slot);
        }
    }
}

bool ToolDialogsReadReplyField(const ReplyFieldPlace& place) {
    for (const ReadNames& read : kDialogReads) {
        if (read.code != place.Code) continue;
        for (std::string_view name : read.names) {
            // Names are looked up for the given code, so the same field name may have a different
            // place in another reply.
            if (FindReplyFieldIndex(read.code, name) == place.Index) return true;
        }
    }
    return false;
}

}  // namespace ondalink::plugin
