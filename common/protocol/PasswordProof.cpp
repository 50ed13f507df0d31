/*
 * The shorter overload hands the system library to the longer one, which wipes its key before it
 * unwraps the result, so the key is wiped when the computation fails too.
 */
#include "common/protocol/PasswordProof.h"

#include "common/GlobalUtils.h"
#include "platform/Crypto.h"

namespace ondalink::protocol {

std::string PasswordProof(std::string_view challenge, std::string_view password) {
    return PasswordProof(challenge, password, platform::SystemCrypto());
}

std::string PasswordProof(std::string_view challenge, std::string_view password, platform::CryptoLibrary& crypto) {
    std::string key = Trim(password);
    std::optional<std::string> proof = crypto.HmacSha256Hex(key, challenge);
    platform::WipeString(key);
    return proof.value_or(std::string());
}

}  // namespace ondalink::protocol
