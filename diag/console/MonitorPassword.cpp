#include "diag/console/MonitorPassword.h"

#include "common/GlobalUtils.h"
#include "platform/Crypto.h"

namespace ondalink::console {

std::string PasswordProof(std::string_view challenge, std::string& password) {
    std::string key = Trim(password);
    std::optional<std::string> proof = platform::HmacSha256Hex(key, challenge);
    platform::WipeString(key);
    platform::WipeString(password);
    password.clear();
    return proof.value_or(std::string());
}

}  // namespace ondalink::console
