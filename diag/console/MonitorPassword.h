#pragma once

// The client side of the monitor password: the server never sends the
// password; it sends a fresh challenge for the connection, and the client
// proves it knows the password with request MsgPasswordProof carrying the hex
// HMAC-SHA256 of the challenge keyed with the trimmed password.

#include <string>
#include <string_view>

namespace ondalink::console {

// protocol::PasswordProof (challenge, password): empty when the machine's
// libcrypto cannot be loaded. The password's bytes (and the trimmed copy)
// are wiped before it returns.
std::string PasswordProof(std::string_view challenge, std::string& password);

}  // namespace ondalink::console
