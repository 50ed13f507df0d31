#pragma once

#include <memory>
#include <string>

#include "server/link/CommConnect.h"
#include "server/link/ConnectionUpsLink.h"
#include "server/link/UpsLink.h"

namespace ondalink::server {

// Items of the model's serial parameter text.
TBaudrate BaudrateFromNumber(int n);                  // the named rates; any other number br2400
TDatabits DatabitsFromNumber(int n);                  // 5, 6, 7; any other number da8
TStopbits StopbitsFromNumber(int n);                  // 2 sb20; any other number sb10
TParity ParityFromLetter(const std::string& letter);  // "E", "M", "O", "S"; else paNone

// The server's link to a UPS on a serial port.
class SerialUpsLink final : public ConnectionUpsLink {
public:
    SerialUpsLink(UpsLinkConfig config, Receiver receiver);

    // Debug log first (with Debug); the port is created once and closed when
    // open; then configured from UpsDevice and SerialParameters. 0, the debug
    // log's error, or kLinkErrSettings (fewer than four items, a number item
    // that is not a number).
    int OpenSerialLink() { return OpenConnection(); }
    // Opens the port; protocol type 7 also raises DTR and RTS and drops the
    // input. 0; kLinkErrDeviceMissing when the device is missing, refused
    // or already in use; else the errno.
    int ConnectSerialLink();
    // Writes (logged on channel 1) when the port is open.
    void WriteSerialLink(const std::string& bytes) { WriteWhenActive(bytes); }
    void CloseSerialLink() { CloseConnection(); }

    int Open() override { return OpenSerialLink(); }
    int Connect() override { return ConnectSerialLink(); }
    void Write(const std::string& frame) override { WriteSerialLink(frame); }
    // Each byte is a separate write.
    void WriteResync(const std::string& text, bool commLost) override;
    void Close() override { CloseSerialLink(); }

    // The port, for tests; null before the first open.
    TRs232Port* Port() { return static_cast<TRs232Port*>(Connection()); }

protected:
    std::unique_ptr<TCommunicationConnection> MakeConnection() override;
    int Configure(TCommunicationConnection& connection) override;
};

}  // namespace ondalink::server
