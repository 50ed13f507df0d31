// libFuzzer harness: one line of the alive exchange, as the UPS server's
// alive service answers it and as a remote-shutdown server checks the
// answer it reads. The first byte chooses whether the rest is a scrambled
// line (as on the wire) or a clear one the harness scrambles (so the
// request's shape is reached with any text). Traps when the service answers
// anything but the alive reply or the refusal, when its answer does not
// follow the request's shape, or when a client takes a line for the alive
// reply that does not carry the server's identity as a field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "common/protocol/DiagCodes.h"

namespace {

using namespace ondalink;

// The alive service reads at most 16384 bytes of a line.
constexpr size_t kMaxLineBytes = 16384;

// Framed, with a field that is the identity once trimmed (message fields
// lose their blanks and control characters, as everywhere in the protocol).
bool CarriesIdentity(std::string_view clear) {
    if (clear.size() < 2 || clear.front() != '<' || clear.back() != '>') return false;
    for (size_t begin = 0; begin <= clear.size();) {
        size_t end = clear.find('|', begin);
        if (end == std::string_view::npos) end = clear.size();
        if (Trim(clear.substr(begin, end - begin)) == protocol::ServerIdentityText) return true;
        begin = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxLineBytes + 1) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string wire = (data[0] & 1) ? ScrambleText(raw) : std::string(raw);

    const bool request = protocol::IsAliveRequest(UnscrambleText(wire));
    const std::string answer = protocol::AliveAnswer(wire);
    static const std::string reply = protocol::AliveReply();
    static const std::string refusal = ScrambleText(FrameNumber(protocol::MsgUnknownRequest));
    if (answer != (request ? reply : refusal)) __builtin_trap();
    // The client that sent the line takes the answer for the alive reply
    // exactly when the line was a request.
    if (protocol::IsAliveReply(answer) != request) __builtin_trap();
    // Any line a client reads: taken for the reply only with the identity.
    if (protocol::IsAliveReply(wire) && !CarriesIdentity(UnscrambleText(wire))) __builtin_trap();
    return 0;
}
