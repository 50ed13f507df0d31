/*
 * Turns the serial parameter text into port settings and runs the UPS link on that port. Configure
 * splits the text at commas into baud rate, data bits, parity and stop bits, and converts each
 * through a function that falls back to a default for unlisted values. "9600,7,e,1" therefore
 * gives br9600, da7, paEven and sb10. ConnectSerialLink then opens the configured port and turns
 * exceptions into error numbers.
 */
#include "server/link/Rs232.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "common/ModelTypes.h"

namespace ondalink::server {

namespace {

// Empty items are kept so that later ones hold their position: "2400,,N,1" gives four items, the
// second empty, and an empty text gives one empty item.
std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// A whole decimal number, blanks around it allowed; throws otherwise.
int ToNumber(const std::string& item) {
    size_t b = item.find_first_not_of(' ');
    size_t e = item.find_last_not_of(' ');
    // For a blank item both positions are npos, so this has to come before they are used as
    // offsets.
    if (b == std::string::npos) {
        throw std::invalid_argument("empty serial parameter");
    }
    int v = 0;
    const char* first = item.data() + b;
    const char* last = item.data() + e + 1;
    // std::from_chars takes a minus sign but no plus, so the plus of "+9600" is skipped by hand.
    if (*first == '+') {
        ++first;
    }
    auto [end, ec] = std::from_chars(first, last, v);
    // Parsing stops at the first character that does not fit, so for "96x" end points at the x,
    // short of last, and the item is refused. A number too large for int shows in ec.
    if (ec != std::errc() || end != last) {
        throw std::invalid_argument("serial parameter is not a number: " + item);
    }
    return v;
}

}  // namespace

TBaudrate BaudrateFromNumber(int n) {
    switch (n) {
        case 110:
            return TBaudrate::br110;
        case 300:
            return TBaudrate::br300;
        case 600:
            return TBaudrate::br600;
        case 1200:
            return TBaudrate::br1200;
        case 4800:
            return TBaudrate::br4800;
        case 9600:
            return TBaudrate::br9600;
        case 14400:
            return TBaudrate::br14400;
        case 19200:
            return TBaudrate::br19200;
        case 38400:
            return TBaudrate::br38400;
        case 56000:
            return TBaudrate::br56000;
        case 57600:
            return TBaudrate::br57600;
        case 115200:
            return TBaudrate::br115200;
        case 128000:
            return TBaudrate::br128000;
        case 256000:
            return TBaudrate::br256000;
        default:
            // 2400 has no case of its own: it lands here together with unlisted numbers such as
            // 12345.
            return TBaudrate::br2400;
    }
}

TDatabits DatabitsFromNumber(int n) {
    switch (n) {
        case 5:
            return TDatabits::da5;
        case 6:
            return TDatabits::da6;
        case 7:
            return TDatabits::da7;
        default:
            return TDatabits::da8;
    }
}

TStopbits StopbitsFromNumber(int n) {
    // A text of "1.5" does not get this far, as ToNumber throws on it.
    return n == 2 ? TStopbits::sb20 : TStopbits::sb10;
}

TParity ParityFromLetter(const std::string& letter) {
    if (letter == "E") {
        return TParity::paEven;
    }
    if (letter == "M") {
        return TParity::paMark;
    }
    if (letter == "O") {
        return TParity::paOdd;
    }
    if (letter == "S") {
        return TParity::paSpace;
    }
    // "N", an empty item and lower-case letters end here, which is why Configure raises the case
    // first.
    return TParity::paNone;
}

SerialUpsLink::SerialUpsLink(UpsLinkConfig config, Receiver receiver)
    : ConnectionUpsLink(std::move(config), std::move(receiver)) {}

std::unique_ptr<TCommunicationConnection> SerialUpsLink::MakeConnection() {
    return std::make_unique<TRs232Port>();
}

int SerialUpsLink::Configure(TCommunicationConnection& connection) {
    auto& port = static_cast<TRs232Port&>(connection);
    std::vector<std::string> items = SplitComma(Config().SerialParameters);
    // Guards the indexes 0 to 3 used below; items after the fourth are ignored.
    if (items.size() < 4) {
        return kLinkErrSettings;
    }
    port.SetDeviceName(Config().UpsDevice);
    // ToNumber may throw here or in the next two lines; OpenConnection catches it and returns
    // kLinkErrSettings.
    port.SetBaudrate(BaudrateFromNumber(ToNumber(items[0])));
    port.SetDatabits(DatabitsFromNumber(ToNumber(items[1])));
    // Stop bits are the fourth item and parity the third, so the indexes are out of sequence here.
    port.SetStopbits(StopbitsFromNumber(ToNumber(items[3])));
    std::string parity = items[2];
    for (char& c : parity) {
        // std::toupper is undefined for negative values other than EOF, which a plain char above
        // 127 can be; hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    port.SetParity(ParityFromLetter(parity));
    port.SetFlowControl(TFlowControl::fcNone);
    port.SetDontSynchronize(true);
    port.SetMonitorEvents({TCommEventType::evRxChar});
    return 0;
}

int SerialUpsLink::ConnectSerialLink() {
    TRs232Port* port = Port();
    // There is no port until OpenSerialLink has created one.
    if (!port) {
        return kLinkErrCreate;
    }
    try {
        port->Open();
        if (Config().ModelType == ModelMegatec7) {
            port->SetLine(1, true);
            port->SetLine(2, true);
            // Purged after the lines are raised, so input still waiting from before that point is
            // not taken for a reply.
            port->PurgeIn();
        }
    } catch (const EComError& e) {
        switch (e.Code()) {
            case ENOENT:
            case ENODEV:
            case ENXIO:
            case ENOTDIR:
            case EACCES:
            case EPERM:
            case EBUSY:  // the port is held by another program
                return kLinkErrDeviceMissing;
            default:
                return e.Code();
        }
    } catch (const std::exception&) {
        // An exception that carries no error number is reported as a general I/O error.
        return EIO;
    }
    return 0;
}

// Unlike the TCP link, this one does not reconnect when communication is lost; with the port
// closed, the writes are dropped.
void SerialUpsLink::WriteResync(const std::string& text, bool /*commLost*/) {
    for (char c : text) {
        WriteSerialLink(std::string(1, c));
    }
}

}  // namespace ondalink::server
