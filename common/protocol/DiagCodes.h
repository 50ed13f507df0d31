#pragma once

// The message codes of the diagnostic protocol, shared by the server and
// every client. A line is "<|code|field|...|>" after unscrambling; the codes
// name requests (100 to 160), file transfers (200 to 203), settings (300 to
// 315), tests (400 to 402) and the server's own notices (500 to 502).

#include <cstdint>

namespace ondalink::protocol {

// Message codes of the diagnostic protocol.
enum DiagMessage : int32_t {
    MsgIdentification = 100,
    MsgMainData = 101,
    MsgOutputData = 102,
    MsgInputData = 103,
    MsgOutputWaveform = 104,
    MsgInputWaveform = 105,
    MsgBatteryData = 106,
    MsgHistoryData = 107,
    MsgHardwareData = 108,
    MsgEventList = 109,
    MsgBuzzerState = 110,
    MsgClock = 111,
    MsgCalendar = 112,
    MsgFrequencyAutoselect = 113,
    MsgModuleList = 130,
    MsgModularMainData = 131,
    MsgModularOutputData = 132,
    MsgModularInputData = 133,
    MsgModularBatteryData = 134,
    MsgModularHistoryData = 135,
    MsgAlarmTextTable = 136,
    MsgActiveAlarms = 137,
    MsgModularHardwareData = 138,
    MsgModularEventList = 139,
    MsgEventTextTable = 140,
    MsgModuleInfo = 150,
    MsgModuleMainData = 151,
    MsgModuleInputData = 152,
    MsgModuleOutputData = 153,
    MsgModuleHistoryData = 154,
    MsgModuleHardwareData = 155,
    // The monitor password proof: one field, the hex HMAC-SHA256 of the
    // connection's challenge (field 11 of reply 100) keyed with the password.
    MsgPasswordProof = 160,
    MsgLogFile = 200,
    MsgDataFile = 201,
    MsgScheduleFile = 202,
    MsgScheduleUpload = 203,
    MsgWriteInputSetup = 300,
    MsgWriteOutputSetup = 301,
    MsgWriteBatterySetup = 302,
    MsgSetBuzzer = 303,
    MsgResetBatteryHistory = 304,
    MsgResetEventList = 305,
    MsgWriteFrequencyAutoselect = 306,
    MsgWriteClock = 307,
    MsgWriteCalendar = 308,
    MsgServerShutdown = 309,
    MsgWriteModularInputSetup = 310,
    MsgWriteModularOutputSetup = 311,
    MsgWriteModularBatterySetup = 312,
    MsgResetModularEventList = 313,
    MsgWriteRelayContacts = 314,
    MsgWriteOutputStates = 315,
    MsgBatteryTest = 400,
    MsgAutonomyTest = 401,
    MsgModularBatteryTest = 402,
    // The server's own messages, without fields.
    MsgCommLost = 500,
    MsgCommRestored = 501,
    MsgUnknownRequest = 502,
};

}  // namespace ondalink::protocol
