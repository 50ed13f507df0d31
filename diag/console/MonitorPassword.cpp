/*
 * Answers one challenge through protocol::PasswordProof, then wipes the caller's password and
 * leaves it empty, so a retry needs it again.
 */
#include "diag/console/MonitorPassword.h"

#include "common/protocol/PasswordProof.h"
#include "platform/Crypto.h"

namespace ondalink::console {

std::string PasswordProof(std::string_view challenge, std::string& password) {
    std::string proof = protocol::PasswordProof(challenge, password);
    platform::WipeString(password);
    password.clear();
    return proof;
}

}  // namespace ondalink::console
