#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/WorkerThread.h"

namespace ondalink::platform {

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };
enum class SerialFlow { None, RtsCts, DtrDsr, XonXoff, Keep };

// Line settings of an open port. Linux knows neither 4 data bits nor one and
// a half stop bits: 4 is refused (EINVAL) and 1.5 is sent as 2. DTR/DSR flow
// control and the Windows-only options (DSR sensitivity, continue on XOFF,
// error character, NUL stripping) have no termios counterpart and are ignored.
struct SerialSettings {
    int baudRate = 9600;
    int dataBits = 8;  // 5..8
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    SerialFlow flow = SerialFlow::Keep;
    bool parityCheck = false;  // check and mark parity errors on input
    char xonChar = 17;
    char xoffChar = 19;
};

enum class ModemLine { Dtr, Rts };

// Maps a port name to its device: "COMn" (any case) is /dev/ttyS(n-1); any
// other name is taken as it is.
std::string SerialDevicePath(std::string_view name);

// Applies settings to a tty fd. Every rate is set exactly, also those
// without a Bxxx constant (14400, 56000, 128000, 256000), through the
// kernel's arbitrary-rate interface; a driver that cannot do a rate refuses
// it. A device may adjust what it cannot do (a pty stays 8N). 0 or an errno.
int ApplySerialSettings(int fd, const SerialSettings& settings);
// The output baud rate of a tty fd; -1 when it cannot be read.
int GetSerialBaudRate(int fd);
// True when the tty sends two stop bits.
bool GetSerialStopBitsTwo(int fd);

// A serial device opened raw (no echo, no line editing, CLOCAL|CREAD) and
// exclusive: TIOCEXCL plus an flock, so a second opener fails with EBUSY.
// Every operation returns 0 (or a count) on success and an errno value (a
// negative one for counts) on failure; nothing throws. Reads, writes and the
// monitoring thread may run on different threads.
class SerialPort {
public:
    // Called in the monitoring thread: bytesWaiting > 0 when received bytes
    // wait; hangup when the device reported an error or went away.
    using Monitor = std::function<void(int bytesWaiting, bool hangup)>;

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device of name (see SerialDevicePath). 0 or errno
    // (ENOENT missing, EACCES denied, EBUSY already open, ENOTTY not a
    // character device).
    int Open(std::string_view name);
    bool IsOpen() const;
    // Stops the monitoring thread and closes the device. Never waits for a
    // monitor callback in flight: the device is closed when it returns.
    void Close();

    int Apply(const SerialSettings& settings);
    // Raises or drops DTR or RTS. Devices without modem lines (ptys) answer
    // ENOTTY or EINVAL; that is not an error.
    int SetModemLine(ModemLine line, bool on);
    // Starts (on) or ends (off) a break; both queues are purged afterwards.
    int SetBreak(bool on);
    // Sends XON (true) or XOFF (false).
    int SendFlowChar(bool xon);

    // Writes all bytes unless timeoutMs passes first: the count written, or
    // -errno.
    long Write(std::string_view bytes, int timeoutMs);
    // Reads what is waiting, up to size bytes, without waiting: count (0 when
    // nothing waits) or -errno.
    long Read(char* buffer, size_t size);
    // Bytes waiting to be read; -1 when closed.
    int BytesWaiting() const;
    int PurgeInput();
    int PurgeOutput();

    // Starts the monitoring thread. It waits with poll() for received bytes
    // and calls monitor; after a callback that consumed nothing it waits for
    // new bytes rather than spinning.
    int StartMonitor(Monitor monitor);
    // Waits until every monitoring thread of this port has left (a call from
    // a monitor callback skips its own thread). For owners about to be
    // destroyed; must not run while holding a lock the callback takes.
    void JoinMonitors();

private:
    struct Device;
    std::shared_ptr<Device> CurrentDevice() const;

    mutable std::mutex mutex_;  // guards device_, serializes reads and writes
    std::shared_ptr<Device> device_;
    WorkerThread monitor_;
    RetiredThreads retired_;
};

}  // namespace ondalink::platform
