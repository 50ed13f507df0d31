#pragma once

// The few cryptographic pieces the suite needs: random bytes from the kernel,
// HMAC-SHA256 from the machine's libcrypto, and the helpers that keep secrets
// from leaking through timing or left-over memory. libcrypto is loaded only
// when the first digest is asked for: a server without a monitor password
// never maps it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondalink::platform {

// The soname of the libcrypto the suite uses (OpenSSL 3).
inline constexpr char kCryptoLibrary[] = "libcrypto.so.3";

// One libcrypto, loaded at the first digest asked for and unloaded with the
// object. Thread-safe.
class CryptoLibrary {
public:
    // Nothing is loaded yet; libraryName is a soname or a path.
    explicit CryptoLibrary(std::string libraryName = kCryptoLibrary);
    ~CryptoLibrary();
    CryptoLibrary(const CryptoLibrary&) = delete;
    CryptoLibrary& operator=(const CryptoLibrary&) = delete;

    // Lower-case hex HMAC-SHA256 of message keyed with key. nullopt when the
    // library or a function of it cannot be loaded: the first such failure is
    // written to stderr with the loader's reason, and the load is not retried.
    std::optional<std::string> HmacSha256Hex(std::string_view key, std::string_view message);

private:
    struct Functions;
    const Functions* Load();

    std::string libraryName_;
    std::once_flag loadOnce_;
    std::unique_ptr<Functions> functions_;
};

// The process-wide CryptoLibrary of kCryptoLibrary.
CryptoLibrary& SystemCrypto();

// SystemCrypto().HmacSha256Hex (key, message).
std::optional<std::string> HmacSha256Hex(std::string_view key, std::string_view message);

// Fills bytes from the kernel's random source (getrandom), waiting for it to
// be seeded at boot. False when the kernel gives none.
bool FillRandomBytes(std::span<unsigned char> bytes);

// True when a and b hold the same bytes. For texts of equal length the time
// taken does not depend on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Overwrites size bytes at data with zeros; the compiler does not drop it.
void WipeBytes(void* data, size_t size);
// WipeBytes over the string's characters; the length stays.
inline void WipeString(std::string& text) {
    WipeBytes(text.data(), text.size());
}

}  // namespace ondalink::platform
