/*
 * Computes keyed digests with a libcrypto loaded on demand, and supplies random bytes, comparison
 * and wiping for secrets. A digest request goes through Load, which looks up the two OpenSSL
 * functions once for all threads, then through HMAC into a stack buffer that is turned into hex
 * and wiped. The free HmacSha256Hex shares one process-wide library object.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/SharedLibrary.h"

namespace ondalink::platform {

// The library and the functions looked up in it. The types come from the
// library's own header, so a wrong prototype fails to compile.
struct CryptoLibrary::Functions {
    SharedLibrary library;
    decltype(&::HMAC) hmac = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

CryptoLibrary::CryptoLibrary(std::string libraryName) : libraryName_(std::move(libraryName)) {}

CryptoLibrary::~CryptoLibrary() = default;

const CryptoLibrary::Functions* CryptoLibrary::Load() {
    std::call_once(loadOnce_, [this] {
        auto loaded = std::make_unique<Functions>(Functions{SharedLibrary(libraryName_)});
        if (loaded->library.Loaded()) {
            loaded->hmac = loaded->library.Function<decltype(&::HMAC)>("HMAC");
            loaded->sha256 = loaded->library.Function<decltype(&::EVP_sha256)>("EVP_sha256");
        }
        if (loaded->hmac == nullptr || loaded->sha256 == nullptr) {
            fmt::print(stderr, "no HMAC-SHA256: {} ({}); password proofs are refused\n", libraryName_,
                       loaded->library.Error());
            // Leaves functions_ null while the once_flag counts as done, so each later digest
            // request gets nullopt without another load.
            return;
        }
        functions_ = std::move(loaded);
    });
    return functions_.get();
}

std::optional<std::string> CryptoLibrary::HmacSha256Hex(std::string_view key, std::string_view message) {
    const Functions* crypto = Load();
    if (crypto == nullptr) return std::nullopt;
    const EVP_MD* sha256 = crypto->sha256();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The order matters: HMAC takes the key length as an int, so the size is checked before the
    // cast could cut it, and length is meaningful only after the call succeeded.
    if (sha256 == nullptr || key.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        crypto->hmac(sha256, key.data(), static_cast<int>(key.size()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
                     &length) == nullptr ||
        length > sizeof digest) {
        return std::nullopt;
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(size_t{length} * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xA7 becomes "a7".
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    WipeBytes(digest, sizeof digest);
    return hex;
}

CryptoLibrary& SystemCrypto() {
    static CryptoLibrary system;
    return system;
}

std::optional<std::string> HmacSha256Hex(std::string_view key, std::string_view message) {
    return SystemCrypto().HmacSha256Hex(key, message);
}

bool FillRandomBytes(std::span<unsigned char> bytes) {
    size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what is already filled. An empty span succeeds without a call.
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the loop from stopping at the first difference.
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // XOR gives 0 only for equal bytes and OR keeps every bit once set: 'a' against 'c' leaves
        // 0x02, which no later match clears.
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

void WipeBytes(void* data, size_t size) {
    // Empty data may come with a null pointer, so it is not passed on.
    if (size > 0) ::explicit_bzero(data, size);
}

}  // namespace ondalink::platform
