#pragma once

// The proof of the monitor password. The server never sends the password:
// field 11 of reply 100 carries a random challenge of the connection, and the
// client proves it knows the password with request 160 holding the hex
// HMAC-SHA256 of that challenge keyed with the trimmed password. Both sides
// compute the proof here.

#include <string>
#include <string_view>

namespace ondalink::platform {
class CryptoLibrary;
}

namespace ondalink::protocol {

// Lower-case hex HMAC-SHA256 of challenge keyed with Trim(password), from
// crypto (the machine's libcrypto unless given); empty when that library
// cannot be loaded. The trimmed copy of the password is wiped.
std::string PasswordProof(std::string_view challenge, std::string_view password);
std::string PasswordProof(std::string_view challenge, std::string_view password, platform::CryptoLibrary& crypto);

}  // namespace ondalink::protocol
