#pragma once
// Key derivation and sealing of the vault: Argon2id (libargon2) for the key,
// AES-256-GCM (OpenSSL) for the contents, and the salt check.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::vault {

// Argon2id cost parameters, as stored in the vault file.
struct KdfParams {
    uint32_t m_cost = 65536;  // KiB
    uint32_t t_cost = 3;      // passes
    uint32_t p_cost = 1;      // lanes
    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// What this system writes for a new key.
inline constexpr KdfParams kDefaultKdf{65536, 3, 1};

// What a file may ask for; a crafted file cannot demand more than 256 MiB,
// 16 passes and 16 lanes.
inline constexpr uint32_t kMinMCost = 8192, kMaxMCost = 262144;
inline constexpr uint32_t kMinTCost = 1, kMaxTCost = 16;
inline constexpr uint32_t kMinPCost = 1, kMaxPCost = 16;

inline constexpr size_t kKeyLen = 32;
inline constexpr size_t kSaltLen = 16;
inline constexpr size_t kNonceLen = 12;
inline constexpr size_t kTagLen = 16;

namespace crypto {

// 32-byte key; "vaultHeaderOutOfRange" (checked before any work) or
// "vaultKeyDerivationFailed".
Result<SecretString> derive_key(std::string_view password, std::string_view salt,
                                const KdfParams& kdf);

struct Sealed {
    std::string nonce;       // 12 bytes
    std::string ciphertext;  // encrypted text followed by the 16-byte tag
};
// A fresh nonce from `random` on every call; "vaultEncryptFailed".
Result<Sealed> seal(const SecretString& key, std::string_view plaintext, Random& random);
// "vaultFileCorrupt|nonce" for a nonce that is not 12 bytes (before any
// decryption), "vaultWrongPassword" when authentication fails.
Result<SecretString> open(const SecretString& key, std::string_view nonce,
                          std::string_view ciphertext);

// Base64 of the first 8 bytes of SHA-256(label ‖ salt): 12 characters.
std::string salt_check(std::string_view salt);

// Compares every byte with no early exit.
bool same_key(const SecretString& a, const SecretString& b);

}  // namespace crypto
}  // namespace vorlo::vault
