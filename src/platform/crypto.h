#pragma once
// Hashes, MACs and Base64 over OpenSSL. Byte strings are std::string.
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::crypto {

std::string sha256(std::string_view data);                             // 32 raw bytes
std::string sha256_hex(std::string_view data);                         // 64 lower-case hex digits
std::string hmac_sha256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Strict standard Base64: padding required, no white space, and the unused
// trailing bits must be zero (so every text has one decoding).
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace vorlo::crypto
