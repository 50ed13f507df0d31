/*
 * Runs a serial port behind the open and close steps of TConnection and turns the stored line
 * settings into one platform::SerialSettings. Opening goes device, monitoring thread, settings; a
 * later change of a line setting sends the whole set again. The monitoring thread passes received
 * bytes through HandleEvents to DoRxChar and a hang-up to OnError, so those handlers run in that
 * thread. Port calls report failures as errno numbers, which leave here as EComError with the name
 * of the operation.
 */
#include "server/link/CommConnect.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace ondalink::server {

EComError::EComError(int code, const std::string& function)
    : EConnectError(fmt::format("Error {} {} in function: {}", code, std::strerror(code), function)), code_(code) {}

int BaudrateToNumber(TBaudrate rate) {
    // In the order of TBaudrate, whose value is the index: br9600 is 6 and gives 9600. A rate
    // added to one must go to the same place in the other.
    static constexpr int kRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return kRates[static_cast<int>(rate)];
}

void TCommHandle::ApplyIfOpen() {
    // A setter called from BeforeOpen still finds the port inactive and only stores its value; the
    // ApplySettings in DoOpen then sends it.
    if (Active()) {
        ApplySettings();
    }
}

void TCommHandle::SetBaudrate(TBaudrate v) {
    baudrate_ = v;
    ApplyIfOpen();
}

void TCommHandle::SetParity(TParity v) {
    parity_ = v;
    ApplyIfOpen();
}

void TCommHandle::SetStopbits(TStopbits v) {
    stopbits_ = v;
    ApplyIfOpen();
}

void TCommHandle::SetDatabits(TDatabits v) {
    databits_ = v;
    ApplyIfOpen();
}

void TCommHandle::SetOptions(TCommOptions v) {
    options_ = v;
    ApplyIfOpen();
}

void TCommHandle::SetFlowControl(TFlowControl v) {
    flowControl_ = v;
    ApplyIfOpen();
}

char TCommHandle::CommChar(int index) const {
    return index >= 1 && index <= 5 ? chars_[static_cast<size_t>(index - 1)] : '\0';
}

void TCommHandle::SetCommChar(int index, char c) {
    if (index < 1 || index > 5) {
        return;
    }
    // Index 1 to 5 maps to 0 to 4. Only the first two, XON and XOFF, go into the settings built by
    // ApplySettings.
    chars_[static_cast<size_t>(index - 1)] = c;
    ApplyIfOpen();
}

void TCommHandle::SetReadBufSize(int v) {
    CheckInactive();
    readBufSize_ = v;
}

void TCommHandle::SetWriteBufSize(int v) {
    CheckInactive();
    writeBufSize_ = v;
}

void TCommHandle::SetMonitorEvents(TCommEventTypes v) {
    CheckInactive();
    monitorEvents_ = v;
}

void TCommHandle::DoOpen() {
    int err = port_.StartMonitor([this](int bytesWaiting, bool hangup) {
        TCommEventTypes events;
        // Waiting bytes go first: with 12 bytes and a hang-up in one call, only evRxChar is
        // raised. With neither, the set is empty and HandleEvents does nothing.
        if (bytesWaiting > 0) {
            events = {TCommEventType::evRxChar};
        } else if (hangup) {
            events = {TCommEventType::evError};
        }
        try {
            HandleEvents(events);
        } catch (const std::exception&) {
            // A handler error must not end the monitoring.
        }
    });
    if (err != 0) {
        throw EComError(err, "SetCommMask");
    }
    // A throw here reaches SetActive, which calls DoClose and so closes the port whose monitor has
    // already been started.
    ApplySettings();
}

void TCommHandle::DoClose() {
    port_.Close();
}

void TCommHandle::ApplySettings() {
    platform::SerialSettings s;
    s.baudRate = BaudrateToNumber(baudrate_);
    // da4 is 0 and da8 is 4, so adding 4 gives 4 to 8 bits.
    s.dataBits = static_cast<int>(databits_) + 4;
    static constexpr platform::SerialParity kParity[] = {platform::SerialParity::None, platform::SerialParity::Odd,
                                                         platform::SerialParity::Even, platform::SerialParity::Mark,
                                                         platform::SerialParity::Space};
    s.parity = kParity[static_cast<int>(parity_)];
    static constexpr platform::SerialStopBits kStop[] = {
        platform::SerialStopBits::One, platform::SerialStopBits::OneAndHalf, platform::SerialStopBits::Two};
    s.stopBits = kStop[static_cast<int>(stopbits_)];
    static constexpr platform::SerialFlow kFlow[] = {platform::SerialFlow::None, platform::SerialFlow::RtsCts,
                                                     platform::SerialFlow::DtrDsr, platform::SerialFlow::XonXoff,
                                                     platform::SerialFlow::Keep};
    s.flow = kFlow[static_cast<int>(flowControl_)];
    s.parityCheck = options_.Contains(TCommOption::coParityCheck);
    s.xonChar = chars_[0];
    s.xoffChar = chars_[1];
    int err = port_.Apply(s);
    if (err == 0 && flowControl_ == TFlowControl::fcNone) {
        // No flow control means no line control either: a UPS cable may
        // read a raised DTR or RTS as a signal.
        err = SetModemLine(platform::ModemLine::Dtr, false);
        if (err == 0) {
            err = SetModemLine(platform::ModemLine::Rts, false);
        }
    }
    if (err != 0) {
        throw EComError(err, "SetCommState");
    }
}

int TCommHandle::SetModemLine(platform::ModemLine line, bool on) {
    return port_.SetModemLine(line, on);
}

void TCommHandle::HandleEvents(TCommEventTypes events) {
    if (events.Contains(TCommEventType::evError) && monitorEvents_.Contains(TCommEventType::evError) && OnError) {
        OnError(*this, EIO);
    }
    if (events.Contains(TCommEventType::evRxChar) && monitorEvents_.Contains(TCommEventType::evRxChar)) {
        // Asked again instead of taken from the monitor's call: the bytes may have been read in
        // the meantime, and a closed port gives -1.
        int count = InQueCount();
        if (count > 0) {
            DoRxChar(count);
        }
    }
}

void TCommHandle::SetLine(int line, bool on) {
    CheckActive();
    int err = 0;
    switch (line) {
        case 1:
            err = SetModemLine(platform::ModemLine::Dtr, on);
            break;
        case 2:
            err = SetModemLine(platform::ModemLine::Rts, on);
            break;
        case 3:
            err = port_.SetBreak(on);
            break;
        case 4:
            err = port_.SendFlowChar(on);
            break;
        default:
            err = EINVAL;
            break;
    }
    if (err != 0) {
        throw EComError(err, "EscapeCommFunction");
    }
}

int TCommHandle::InQueCount() {
    return port_.BytesWaiting();
}

void TCommHandle::PurgeIn() {
    // Tests the port, not Active(), so a purge also works while opening is still under way and
    // does nothing on a closed port.
    if (port_.IsOpen()) {
        port_.PurgeInput();
    }
}

void TCommHandle::PurgeOut() {
    if (port_.IsOpen()) {
        port_.PurgeOutput();
    }
}

int TCommHandle::WriteBuf(const char* buffer, int count) {
    if (count <= 0) {
        return 0;
    }
    long n = port_.Write(std::string_view(buffer, static_cast<size_t>(count)), writeTimeout_);
    // The port returns a negated errno on failure: -5 becomes EComError code 5.
    if (n < 0) {
        throw EComError(static_cast<int>(-n), "WriteFile");
    }
    return static_cast<int>(n);
}

int TCommHandle::ReadBuf(char* buffer, int count) {
    if (count <= 0) {
        return 0;
    }
    long n = port_.Read(buffer, static_cast<size_t>(count));
    if (n < 0) {
        throw EComError(static_cast<int>(-n), "ReadFile");
    }
    return static_cast<int>(n);
}

TComm::~TComm() {
    // Must run in this destructor, while DoClose can still be reached. The join comes before the
    // members go, because the monitor's callback uses this object.
    CloseOnDestroy();
    Port().JoinMonitors();
}

void TComm::SetDeviceName(const std::string& name) {
    CheckInactive();
    deviceName_ = name;
}

void TComm::DoOpen() {
    // The inherited open starts a monitor on the device, so the device has to be open first.
    int err = Port().Open(deviceName_);
    if (err != 0) {
        throw EComError(err, err == ENOTTY ? "GetFileType" : "CreateFile");
    }
    TCommHandle::DoOpen();
}

}  // namespace ondalink::server
