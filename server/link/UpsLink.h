#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SetupData.h"

namespace ondalink::platform {
class Clock;
class HidBackend;
}  // namespace ondalink::platform

namespace ondalink::server {

// Start error numbers of the link operations (texts in the language file).
inline constexpr int kLinkErrInvalidSetup = 100000;   // unknown link kind
inline constexpr int kLinkErrCreate = 100002;         // object or debug log could not be made
inline constexpr int kLinkErrDeviceMissing = 100004;  // serial device missing or access denied
inline constexpr int kLinkErrSettings = 100007;       // link settings not applicable

// What a link needs of the server settings.
struct UpsLinkConfig {
    std::string InstallPath;                    // ends with '/'; the debug log goes to data/ups_debug.txt
    std::string UpsDevice;                      // serial: "COMn" or a device path
    std::string SerialParameters;               // serial: "baud,databits,parity,stopbits"
    int32_t ModelType = 0;                      // protocol type (7: DTR/RTS on serial, feature reports on USB)
    std::string UpsNetCardAddress;              // device server: dotted IPv4 address (no name lookup)
    uint16_t NetCardPort = 2101;                // device server's TCP port
    std::vector<TUsbId> UsbIds;                 // USB: accepted (vendor, product) pairs, in order
    bool Debug = false;                         // "/DEBUG": traffic log or USB trace lines
    platform::Clock* Clock = nullptr;           // stamps of the traffic log; null: system clock
    std::shared_ptr<platform::HidBackend> Hid;  // USB devices; null: chosen from the environment

    static UpsLinkConfig FromSetup(const TSetupData& setup, bool debug);
};

// One device link of the transaction manager: serial port, USB HID or a
// serial device server over TCP.
//
// Threads: received bytes reach the receiver in the link's own reader
// thread (serial monitor, TCP reader, USB read thread); a USB link of
// protocol type 7 delivers inside FetchReply, in the caller's thread. The
// receiver runs with no lock of the link held.
// Locks: Open, Connect, Write, WriteResync, FetchReply and Close never wait
// for a receiver call in flight, so the manager may call them while holding
// the lock its receiver takes. A reader stopped by Close may still finish a
// delivery that had begun. The destructor waits for every thread of the
// link: destroy a link only while holding no lock that the receiver takes.
class UpsLink {
public:
    using Receiver = std::function<void(const std::string& bytes)>;

    virtual ~UpsLink() = default;

    // Builds and configures the link (serial: parameters, TCP: address;
    // USB: the device watcher). 0, kLinkErrCreate or kLinkErrSettings.
    virtual int Open() = 0;
    // Activates it (serial: open the port; TCP: reconnect, failure silent;
    // USB: scan for the device). 0, kLinkErrDeviceMissing or an errno.
    virtual int Connect() = 0;
    // Writes one command frame; skipped silently while the link is closed.
    virtual void Write(const std::string& frame) = 0;
    // Writes the resynchronisation text: serial and TCP byte by byte (TCP
    // reconnects first when commLost); USB writes nothing.
    virtual void WriteResync(const std::string& text, bool commLost) = 0;
    // USB protocol type 7: fetches the 64-byte feature report of the reply
    // and hands its text to the receiver. Nothing on the other links.
    virtual void FetchReply() {}
    // Closes the link; writes are skipped afterwards.
    virtual void Close() = 0;
    // The port is open, the socket connected or a USB device checked out.
    virtual bool IsOpen() const = 0;
};

// The link of kind linkType (0 serial, 1 USB HID, 2 device server); nullptr
// for any other kind (the manager's kLinkErrInvalidSetup).
std::unique_ptr<UpsLink> MakeUpsLink(uint8_t linkType, UpsLinkConfig config, UpsLink::Receiver receiver);

}  // namespace ondalink::server
