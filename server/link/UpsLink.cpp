/*
 * Copies the values a link needs out of the setup and builds the link class for a link type
 * number.
 */
#include "server/link/UpsLink.h"

#include "server/link/DigiComm.h"
#include "server/link/Rs232.h"
#include "server/link/UsbHid.h"

namespace ondalink::server {

UpsLinkConfig UpsLinkConfig::FromSetup(const TSetupData& setup, bool debug) {
    // Clock and NetCardPort are not part of this copy and keep the defaults of UpsLinkConfig.
    UpsLinkConfig c;
    c.InstallPath = setup.InstallPath;
    c.UpsDevice = setup.ServerSetup.UpsDevice;
    c.SerialParameters = setup.UpsSetup.ProtocolSetup.SerialParameters;
    c.ModelType = setup.UpsSetup.ProtocolSetup.ModelType;
    c.UpsNetCardAddress = setup.ServerSetup.UpsNetCardAddress;
    c.UsbIds = setup.UpsSetup.UsbIds;
    c.Debug = debug;
    return c;
}

// The new link takes over config and receiver and is not opened yet. An unlisted type gives null,
// so callers have to check the result.
std::unique_ptr<UpsLink> MakeUpsLink(uint8_t linkType, UpsLinkConfig config, UpsLink::Receiver receiver) {
    switch (linkType) {
        case 0:
            return std::make_unique<SerialUpsLink>(std::move(config), std::move(receiver));
        case 1:
            return std::make_unique<UsbUpsLink>(std::move(config), std::move(receiver));
        case 2:
            return std::make_unique<TcpUpsLink>(std::move(config), std::move(receiver));
        default:
            return nullptr;
    }
}

}  // namespace ondalink::server
