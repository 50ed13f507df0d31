#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondalink::platform {

// The wire of the fake HID backend, spoken over a Unix stream socket
// between the link (client) and the UPS simulator (device side). Every
// message is one frame: a type byte, the payload length as two big-endian
// bytes, the payload. A connection's first frame gives its role:
//   'E' ""            enumerate: answered 'E' "path vvvv pppp\n"... (hex ids)
//   'O' path          control connection of a device: answered 'O' "1" / "0"
//   'I' path          input connection: answered 'I' "1" / "0", then the
//                     device pushes 'R' frames, one input report each
// On a control connection:
//   'D' ""            report descriptor: 'D' bytes
//   'W' report        output report: 'W' count ("-1" on failure)
//   'F' report        send feature report: 'F' count
//   'G' id size       get feature report: 'G' report bytes (empty: failure)
// A device that is unplugged closes its connections.
namespace hidwire {

inline constexpr size_t kMaxPayload = 4096;

// The frame bytes of one message; the payload is cut at kMaxPayload.
std::string Encode(char type, std::string_view payload);

// Takes one complete frame off the front of buffer. 1: a frame was taken;
// 0: more bytes are needed; -1: the buffer holds no valid frame.
int Decode(std::string& buffer, char& type, std::string& payload);

}  // namespace hidwire

}  // namespace ondalink::platform
