#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondalink {

// The protocol part of the configured model (model database fields 4 and 6).
struct TUpsProtocolSetup {
    int32_t ModelType = 0;         // protocol type: 0,2,5,6 maker's; 1,3,7 Megatec; 4 Pantor
    std::string SerialParameters;  // "baud,databits,parity,stopbits"
};

struct TUsbId {
    int32_t VendorId = 0;
    int32_t ProductId = 0;
    bool operator==(const TUsbId&) const = default;
};

struct TUpsSetup {
    std::string UpsModelName;
    TUpsProtocolSetup ProtocolSetup;
    std::vector<TUsbId> UsbIds;
    uint8_t UpsOffEnabled = 0;
    uint16_t UpsOffDelay = 180;
    uint8_t UpsOnEnabled = 0;
    uint16_t UpsOnDelay = 60;
    // One list per Event<n> value: item 0 the event number, then one item per action.
    std::vector<std::vector<std::string>> EventActions;
    uint8_t UpsSmartAutonomy = 0;
    int32_t UpsAutonomyTime = 300;
    float UpsLoadPercent = -1.0f;
    float UpsBatteryCapacity = 100.0f;
    int32_t UpsRechargeTime = -1;
};

struct TServerSetup {
    uint8_t UpsLinkType = 0;  // 0 serial, 1 USB HID, 2 serial device server
    uint16_t SrvListenPort = 5769;
    std::string UpsDevice;
    std::string UpsNetCardAddress;
    uint8_t SrvPollingUps = 5;
    uint8_t SrvDownEnabled = 1;
    uint8_t SrvDownFromMonitor = 0;
    int32_t SrvDownTime = 180;
    int32_t UpsFixedTime = 300;
    int32_t SrvDownWarningTime = 300;
    uint16_t SrvBroadcast = 60;
    std::string SrvLocation;
    std::string SrvMainPassword;     // plain text; never logged or shown
    std::string SrvMonitorPassword;  // plain text; never logged or shown
    uint8_t SrvAsService = 0;
    uint8_t RsAliveEnabled = 0;
    uint16_t RsAlivePort = 65000;
    int32_t RsTimeoutConnection = 5;
};

struct TEmailSetup {
    std::string EmailSender;
    std::string EmailServer;
    uint8_t EmailUseAuth = 0;
    std::string EmailLogin;
    std::string EmailPassword;  // plain text; never logged or shown
    uint16_t EmailPort = 25;
};

// The data-file column flags, in the order of the data file.
struct TDataColumns {
    uint8_t VinR = 1, VoutR = 1, PoutR = 1;
    uint8_t VinS = 1, VoutS = 1, PoutS = 1;
    uint8_t VinT = 1, VoutT = 1, PoutT = 1;
    uint8_t Vbatt = 1, BattChg = 1, AutTime = 1;
};

// Everything the UPS server reads at start: the installation paths, the
// "UPS Server" registry values and the configured model's line.
struct TSetupData {
    std::string InstallPath;   // ends with '/'
    std::string LanguagePath;  // InstallPath + "languages/" + LanguageFile
    TUpsSetup UpsSetup;
    TServerSetup ServerSetup;
    uint8_t LogEnabled = 1;
    int32_t LogMaxSize = 2147483647;
    uint8_t DataEnabled = 1;
    int32_t DataMaxSize = 2147483647;
    uint16_t DataRate = 300;
    std::string DataSeparator = ",";  // at most one character
    TDataColumns DataColumns;
    TEmailSetup EmailSetup;
};

}  // namespace ondalink
