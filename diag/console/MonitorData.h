#pragma once

// The console monitor's own record of display texts. It shares its type name
// with the server's UPS data record but not its layout: every field here is
// the text a screen prints, already formatted by the reply decoder.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::console {

struct TUpsInfoData {
    std::string modelName;
    std::string familyName;
    std::string apparentNominalPower;  // ends in " VA"
    int32_t activeNominalPower = 0;    // watts
    std::string moduleCount;
    std::string firmware;
    std::string serialNumber;
    uint8_t familyCode = 0;
    std::string location;
    // Field 11 of the identity: empty, or the challenge of the monitor
    // password for this connection. Never shown.
    std::string passwordChallenge;
    // The server's verdict on the last password proof: "1" accepted.
    std::string passwordVerdict;
};

struct TUpsMainData {
    std::string upsState;
    std::string anomaly;
    std::array<std::string, 3> load;  // phases R, S, T
    std::string autonomyTime;
    std::string autonomyReserveTime;
    std::string batteryCapacity;
    std::string internalTemperature;
    std::string calibrationState;
};

struct TUpsInOutPhase {
    std::string voltage;
    std::string activePower;
    std::string apparentPower;
    std::string current;
    std::string peakCurrent;
    std::string frequency;
};

struct TUpsInputData {
    std::array<TUpsInOutPhase, 3> phase;
    std::string stabiliserLevel;
    std::string neutralSense;
    std::string neutralSenseWhileRunning;
    std::string pllEnabled;
    std::string pllExtendedLockRange;
};

struct TUpsOutputData {
    std::array<TUpsInOutPhase, 3> phase;
    std::string bypassEnabled;
    std::string forcedBypass;
    std::string bypassDipSpeed;
    std::string offLineMode;
    std::string loadWaitingMode;
    std::string loadWaitingThreshold;
    std::string frequencyAutoselect;
    std::string nominalFrequency;
    std::string turnOnLoadWithBypass;
    std::string epsMode;
};

struct TUpsBatteryData {
    std::string batteryVoltage;
    std::string reserveThreshold;
    std::string exhaustThreshold;
    std::string thresholdsMode;
    std::string autoBatteryTest;
    std::string maxTimeOnBattery;
    std::string maxTimeAfterReserve;
    std::string autorestart;
    std::string batteryBoxes;
    std::string batteryBoxCapacity;
    std::string batteryCurrent;
    std::string chargerStatus;
    std::string chargerWithUpsOff;
    std::string minChargeForRestart;
    std::string startupOnBattery;
};

struct TUpsHardwareData {
    std::string faultyModules;
    std::string faultyType;
    std::string vinAd;
    std::string voutAd;
    std::string iinAd;
    std::string ioutAd;
    std::string positiveBus;
    std::string negativeBus;
    std::string buzzerState;  // also the result of the buzzer setting
    std::string upsClock;
    std::string inputConfiguration;
    std::string outputConfiguration;
    std::array<std::string, 3> modulesOnLine;  // L1, L2, L3
    std::array<std::string, 3> outputState;    // L1, L2, L3
    std::string contactMainsBattery;
    std::string contactBatteryReserve;
    std::string contactGeneralAlarm;
    std::string contactOverload;
};

struct TUpsHistoryData {
    std::string upsOperatingTime;
    std::string inverterOperatingTime;
    std::string upsInterventions;
    std::string batteryFullDischarges;
    std::string bypassInterventions;
    std::string overheatings;
    std::string batteryHistoryResetResult;
    std::string chargerOperatingTime;
    std::string batteryCalibrations;
    std::string batteryFullCharges;
    std::string batteryEqualizations;
};

struct TUpsTestData {
    std::string batteryTestResult;
    std::string autonomyTestState;  // one character
    std::string autonomyTestMessage;
};

struct TUpsEventsData {
    std::string selectedList;  // one character
    std::string eventCount;
    StringList eventLines;
    std::string eventListResetResult;
};

struct TUpsAlarmsEventsTableRecordData {
    std::string code;
    std::string description;
};

struct TUpsAlarmsEventsTableData {
    std::string count;
    std::vector<TUpsAlarmsEventsTableRecordData> entries;
};

struct TUpsAlarmsOrEventsListData {
    std::string activeAlarmCount;
    StringList alarmLines;
};

struct TUpsSchedulerData {
    StringList scheduleEntries;  // "kind|repetition|day|time|restart day|restart time"
    std::string uploadVerdict;
};

struct TModuleData {
    std::string id;
    std::string status;
    struct {
        std::string installedPhase, activeNominalPower, apparentNominalPower, chargerCurrent, firmware, hardwareVersion,
            serialNumber;
    } info;
    struct {
        std::string workMode, batteryCharger, inverter, booster, overload, overheat;
    } main;
    struct {
        std::string bypassVoltage, voltage, activePower, apparentPower, current, peakCurrent;
    } input;
    struct {
        std::string voltage, activePower, apparentPower, current, peakCurrent;
    } output;
    struct {
        std::string totalOperatingTime, boosterOperatingTime, boosterInterventions, bypassInterventions,
            chargerOperatingTime, overheatings, overloads, hvBusRunaway, outputDcLevel;
    } history;
    struct {
        std::string batteryVoltage, chargerStatus, batteryCurrent, positiveBus, negativeBus, inverterHeatSink,
            boosterHeatSink, fanSpeed;
    } hardware;
};

struct TUpsData {
    TUpsInfoData info;
    TUpsMainData main;
    TUpsInputData input;
    TUpsOutputData output;
    TUpsBatteryData battery;
    TUpsHardwareData hardware;
    TUpsHistoryData history;
    TUpsTestData test;
    TUpsEventsData events;
    TUpsAlarmsEventsTableData alarmTexts;
    TUpsAlarmsEventsTableData eventTexts;
    TUpsAlarmsOrEventsListData alarms;
    std::string serverShutdownResult;
    TUpsSchedulerData scheduler;
    TModuleData module;
};

// Empties the record before a connection: every text, the nominal power, the
// module and test texts, the event lines and the schedule. The family code,
// the alarm and event text tables and the alarm lines stay.
void ClearMonitorValues(TUpsData& values);

}  // namespace ondalink::console
