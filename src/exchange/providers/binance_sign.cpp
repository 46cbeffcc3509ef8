#include "exchange/providers/binance_sign.h"

#include <openssl/evp.h>

#include "platform/crypto.h"
#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::binance {

namespace {

BinanceKeyCheckError unreadable() {
    return BinanceKeyCheckError::invalid_credentials(0, "Ed25519 private key unreadable");
}

// Clears a decoded secret, its whole buffer, before the memory goes back.
struct Wiped {
    std::string bytes;
    ~Wiped() { wipe_std_string(bytes); }
};

BinanceResult<std::string> sign_ed25519(std::string_view key_text, std::string_view query) {
    Wiped seed;
    if (auto d = crypto::base64_decode_strict(trim_ws(key_text))) {
        seed.bytes = std::move(*d);
    } else {
        return unreadable();
    }
    if (seed.bytes.size() != 32) return unreadable();
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.bytes.data()),
        seed.bytes.size());
    if (!key) return unreadable();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    bool ok =
        ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(query.data()),
                       query.size()) == 1 &&
        sig_len == 64;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);  // clears the expanded key
    if (!ok) return unreadable();
    std::string b64 =
        crypto::base64_encode(std::string_view(reinterpret_cast<const char*>(sig), sig_len));
    std::string out;
    out.reserve(b64.size() + 12);
    for (char c : b64) {
        if (c == '+')
            out += "%2B";
        else if (c == '/')
            out += "%2F";
        else if (c == '=')
            out += "%3D";
        else
            out += c;
    }
    return out;
}

}  // namespace

BinanceResult<std::string> signature_param(const BinanceSigner& signer, std::string_view query) {
    if (signer.kind == BinanceSigner::Kind::Ed25519) return sign_ed25519(signer.secret, query);
    return crypto::hmac_sha256_hex(signer.secret, query);
}

}  // namespace vorlo::binance
