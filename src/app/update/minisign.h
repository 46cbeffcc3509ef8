#pragma once
// Release signatures in minisign's format, checked with libsodium: a public
// key file ("untrusted comment" line, then Base64 of "Ed", an 8-byte key id
// and the 32-byte Ed25519 key) and a signature file (comment line, Base64 of
// the algorithm, key id and signature, the trusted comment, and the global
// signature over the signature and that comment).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorlo::app::update::minisign {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

struct Signature {
    // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed":
    // the file itself.
    bool prehashed = true;
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// A key file's text, or its Base64 line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// Standard Base64 of a key file's text, as the build setting holds it.
Result<PublicKey> parse_public_key_base64(std::string_view text);
// A signature file's text, or the standard Base64 of that text.
Result<Signature> parse_signature(std::string_view text);

// Files of the legacy form are read whole; past this they are refused.
inline constexpr uint64_t kMaxLegacyBytes = 64ull << 20;

// Ok when the signature is the key's over the file's bytes.
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

}  // namespace vorlo::app::update::minisign
