/*
 * Packs a message into a length-prefixed frame and takes complete frames back off the front of a
 * growing receive buffer.
 */
#include "platform/HidSimWire.h"

namespace ondalink::platform::hidwire {

std::string Encode(char type, std::string_view payload) {
    if (payload.size() > kMaxPayload) {
        payload = payload.substr(0, kMaxPayload);
    }
    std::string frame;
    frame += type;
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += static_cast<char>(payload.size() & 0xFF);
    frame.append(payload);
    return frame;
}

int Decode(std::string& buffer, char& type, std::string& payload) {
    if (buffer.size() < 3) {
        return 0;
    }
    const size_t len = (static_cast<size_t>(static_cast<uint8_t>(buffer[1])) << 8) | static_cast<uint8_t>(buffer[2]);
    // Checked before the wait for the payload, so an oversized length fails at once instead of
    // asking for more bytes.
    if (len > kMaxPayload) {
        return -1;
    }
    if (buffer.size() < 3 + len) {
        return 0;
    }
    type = buffer[0];
    payload = buffer.substr(3, len);
    buffer.erase(0, 3 + len);
    return 1;
}

}  // namespace ondalink::platform::hidwire
