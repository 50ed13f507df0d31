#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondalink::sim {

// The binary frame the maker's protocol and the Pantor protocol share, as the
// UPS side writes and reads it: STX, LEN = parameter count + 2, CMD, the
// parameters, CHK = (LEN + CMD + parameters) mod 256. Written apart from the
// server's own parser on purpose, so a framing fault is not mirrored.

// One reply frame; with corrupt set its checksum is wrong.
std::string BuildSimFrame(uint8_t command, const std::vector<uint8_t>& params, bool corrupt);

// One command cut out of the received bytes.
struct SimCommand {
    uint8_t command = 0;
    std::vector<uint8_t> params;
};

// Takes the next whole command with a good checksum out of pending. Bytes
// before an STX (resynchronisation NULs, noise) and frames with a bad
// checksum are dropped, as a UPS that gives no answer to them. False when
// pending holds no whole frame yet.
bool TakeSimCommand(std::string& pending, SimCommand& out);

}  // namespace ondalink::sim
