#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/SerialPort.h"
#include "server/link/Connect.h"

namespace ondalink::server {

// A failed system call of the serial port: "Error %d %s in function: %s"
// with the errno, its text and the name of the operation that failed (named
// as the callers know them: "CreateFile", "SetCommState", "WriteFile", ...).
class EComError : public EConnectError {
public:
    EComError(int code, const std::string& function);
    int Code() const { return code_; }

private:
    int code_;
};

enum class TBaudrate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
};
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };
enum class TStopbits { sb10, sb15, sb20 };
enum class TDatabits { da4, da5, da6, da7, da8 };
enum class TCommOption : uint8_t { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
enum class TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
enum class TCommEventType : uint8_t {
    evBreak,
    evCts,
    evDsr,
    evError,
    evRing,
    evRlsd,
    evRxChar,
    evRxFlag,
    evTxEmpty,
};

// A small set of one of the enumerations above.
template <class E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items) {
        for (auto e : items) {
            bits_ |= Bit(e);
        }
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
    uint32_t bits_ = 0;
};
using TCommOptions = TEnumSet<TCommOption>;
using TCommEventTypes = TEnumSet<TCommEventType>;

// The rate a TBaudrate names.
int BaudrateToNumber(TBaudrate rate);

// A serial port with a monitoring thread. On Linux the monitor sees received
// bytes (evRxChar) and a hung-up or failed device (evError); the other line
// events of the event set have no counterpart and are never raised. Without
// flow control (fcNone) the port drives neither DTR nor RTS: applying the
// settings drops both lines, which the tty raised when it was opened.
class TCommHandle : public TCommunicationConnection {
public:
    using TCommErrorEvent = std::function<void(TCommHandle& sender, int errors)>;

    TCommHandle() = default;

    // Line settings: stored while closed, applied at once while open
    // (EComError "SetCommState" when the device refuses them).
    TBaudrate Baudrate() const { return baudrate_; }
    void SetBaudrate(TBaudrate v);
    TParity Parity() const { return parity_; }
    void SetParity(TParity v);
    TStopbits Stopbits() const { return stopbits_; }
    void SetStopbits(TStopbits v);
    TDatabits Databits() const { return databits_; }
    void SetDatabits(TDatabits v);
    TCommOptions Options() const { return options_; }
    void SetOptions(TCommOptions v);
    TFlowControl FlowControl() const { return flowControl_; }
    void SetFlowControl(TFlowControl v);
    // index 1 XonChar, 2 XoffChar, 3 ErrorChar, 4 EofChar, 5 EvtChar.
    char CommChar(int index) const;
    void SetCommChar(int index, char c);

    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    int WriteTimeout() const { return writeTimeout_; }
    void SetWriteTimeout(int ms) { writeTimeout_ = ms; }
    // Queue sizes: refused while open. Linux sizes the tty queues itself;
    // the values are kept for the callers.
    int ReadBufSize() const { return readBufSize_; }
    void SetReadBufSize(int v);
    int WriteBufSize() const { return writeBufSize_; }
    void SetWriteBufSize(int v);
    // Refused while open.
    TCommEventTypes MonitorEvents() const { return monitorEvents_; }
    void SetMonitorEvents(TCommEventTypes v);
    TCommErrorEvent OnError;

    // Line 1 DTR, 2 RTS, 3 break (both queues purged), 4 XON (on) / XOFF
    // (off). Requires an open port; EComError "EscapeCommFunction".
    void SetLine(int line, bool on);

    int InQueCount() override;
    void PurgeIn() override;
    void PurgeOut() override;
    // Writes under the port's lock within WriteTimeout; the bytes written
    // (0 when nothing could go out in time). EComError "WriteFile".
    int WriteBuf(const char* buffer, int count) override;
    // Reads what is waiting, without waiting; EComError "ReadFile".
    int ReadBuf(char* buffer, int count) override;

protected:
    // Starts the monitoring thread and applies the settings; the device
    // itself is opened by the descendant before.
    void DoOpen() override;
    void DoClose() override;
    virtual void ApplySettings();
    // Called in the monitoring thread with the events that occurred.
    virtual void HandleEvents(TCommEventTypes events);
    // Raises or drops DTR or RTS of the open device: 0 or an errno (a
    // device without modem lines, such as a pty, counts as done).
    virtual int SetModemLine(platform::ModemLine line, bool on);

    platform::SerialPort& Port() { return port_; }

private:
    void ApplyIfOpen();

    TBaudrate baudrate_ = TBaudrate::br9600;
    TParity parity_ = TParity::paNone;
    TStopbits stopbits_ = TStopbits::sb10;
    TDatabits databits_ = TDatabits::da8;
    TCommOptions options_;
    TFlowControl flowControl_ = TFlowControl::fcDefault;
    std::array<char, 5> chars_{17, 19, 0, 0, 0};
    int readTimeout_ = 1000;
    int writeTimeout_ = 1000;
    int readBufSize_ = 4096;
    int writeBufSize_ = 2048;
    TCommEventTypes monitorEvents_{TCommEventType::evBreak,  TCommEventType::evCts,    TCommEventType::evDsr,
                                   TCommEventType::evError,  TCommEventType::evRing,   TCommEventType::evRlsd,
                                   TCommEventType::evRxChar, TCommEventType::evRxFlag, TCommEventType::evTxEmpty};
    // Last member: destroyed first, so its threads are gone before the rest.
    platform::SerialPort port_;
};

// A serial port by device name.
class TComm : public TCommHandle {
public:
    TComm() = default;
    // Closes and waits for the monitoring thread: never destroy the port
    // while holding a lock its received-data handler takes.
    ~TComm() override;

    const std::string& DeviceName() const { return deviceName_; }
    // Refused while open. "COMn" is /dev/ttyS(n-1); paths are taken as given.
    void SetDeviceName(const std::string& name);

protected:
    // Opens DeviceName exclusively ("CreateFile"; a device that is not a
    // character device fails with "GetFileType"), then the inherited open.
    void DoOpen() override;

private:
    std::string deviceName_ = "Com2";
};

// The server's port to the UPS.
class TRs232Port final : public TComm {};

}  // namespace ondalink::server
