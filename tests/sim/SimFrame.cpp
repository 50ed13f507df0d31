/*
 * Builds reply frames and cuts commands out of a receive buffer, using a checksum that covers LEN,
 * CMD and the parameters but not STX.
 */
#include "tests/sim/SimFrame.h"

namespace ondalink::sim {
namespace {

constexpr char kStx = 0x02;

}  // namespace

std::string BuildSimFrame(uint8_t command, const std::vector<uint8_t>& params, bool corrupt) {
    std::string frame;
    const auto len = static_cast<uint8_t>(params.size() + 2);
    unsigned sum = len + command;
    frame.push_back(kStx);
    frame.push_back(static_cast<char>(len));
    frame.push_back(static_cast<char>(command));
    for (uint8_t p : params) {
        frame.push_back(static_cast<char>(p));
        sum += p;
    }
    // Adding 0x55 changes the low byte whatever the sum, so the checksum cannot come out right by
    // chance.
    if (corrupt) sum += 0x55;
    frame.push_back(static_cast<char>(sum & 0xFF));
    return frame;
}

bool TakeSimCommand(std::string& pending, SimCommand& out) {
    for (;;) {
        const size_t stx = pending.find(kStx);
        if (stx == std::string::npos) {
            pending.clear();
            return false;
        }
        pending.erase(0, stx);
        if (pending.size() < 2) return false;
        const size_t len = static_cast<uint8_t>(pending[1]);
        // No frame has a LEN below 2, so only this STX is dropped and the search goes on behind
        // it.
        if (len < 2) {
            pending.erase(0, 1);
            continue;
        }
        // LEN leaves out STX and CHK: a LEN of 3, one parameter, needs 5 bytes.
        if (pending.size() < len + 2) return false;
        out.command = static_cast<uint8_t>(pending[2]);
        out.params.clear();
        unsigned sum = len + out.command;
        for (size_t i = 3; i < len + 1; ++i) {
            out.params.push_back(static_cast<uint8_t>(pending[i]));
            sum += out.params.back();
        }
        const bool checksumOk = (sum & 0xFF) == static_cast<uint8_t>(pending[len + 1]);
        pending.erase(0, len + 2);
        if (checksumOk) return true;
    }
}

}  // namespace ondalink::sim
