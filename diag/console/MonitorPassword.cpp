#include "diag/console/MonitorPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fmt/format.h>

#include "common/GlobalUtils.h"

namespace ondalink::console {

std::string PasswordProof(std::string_view challenge, std::string& password) {
    std::string key = Trim(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char* ok =
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
             &length);
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(password.data(), password.size());
    password.clear();
    if (ok == nullptr) {
        return {};
    }
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

}  // namespace ondalink::console
