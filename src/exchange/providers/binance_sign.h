#pragma once
// The `signature` value of a signed Binance request, for HMAC and Ed25519
// keys. The signer borrows the credential's secret for one request.
#include <string>
#include <string_view>

#include "exchange/providers/binance_error.h"

namespace vorlo::binance {

struct BinanceSigner {
    enum class Kind : uint8_t { Hmac, Ed25519 };
    Kind kind = Kind::Hmac;
    // HMAC: the secret exactly as stored. Ed25519: standard Base64 of the
    // 32-byte seed, white space around it allowed.
    std::string_view secret;

    static BinanceSigner hmac(std::string_view secret) { return {Kind::Hmac, secret}; }
    static BinanceSigner ed25519(std::string_view seed_b64) { return {Kind::Ed25519, seed_b64}; }
    // From a credential's key type text ("hmac" or "ed25519").
    static BinanceSigner for_key_type(std::string_view key_type, std::string_view secret) {
        return key_type == "ed25519" ? ed25519(secret) : hmac(secret);
    }
};

// The text to append after "&signature=". `query` is exactly what stands
// between "?" and "&signature=". An unreadable Ed25519 key gives
// InvalidCredentials(0, "Ed25519 private key unreadable").
BinanceResult<std::string> signature_param(const BinanceSigner& signer, std::string_view query);

}  // namespace vorlo::binance
