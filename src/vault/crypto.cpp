#include "vault/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "platform/crypto.h"

namespace vorlo::vault::crypto {

namespace {
// Names the vault salt check and its version. Files carry checks made with
// it, so it never changes.
constexpr std::string_view kSaltCheckLabel = "vorlo bot vault salt check v01";
static_assert(kSaltCheckLabel.size() == 30);

bool in_bounds(const KdfParams& k) {
    return k.m_cost >= kMinMCost && k.m_cost <= kMaxMCost && k.t_cost >= kMinTCost &&
           k.t_cost <= kMaxTCost && k.p_cost >= kMinPCost && k.p_cost <= kMaxPCost;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* u8(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

Result<SecretString> derive_key(std::string_view password, std::string_view salt,
                                const KdfParams& kdf) {
    if (!in_bounds(kdf)) return Err{"vaultHeaderOutOfRange"};
    SecretString key;
    key.resize(kKeyLen);
    int rc = argon2id_hash_raw(kdf.t_cost, kdf.m_cost, kdf.p_cost, password.data(), password.size(),
                               salt.data(), salt.size(), key.mutable_data(), kKeyLen);
    if (rc != ARGON2_OK) return Err{"vaultKeyDerivationFailed"};  // `key` zeroes itself
    return key;
}

Result<Sealed> seal(const SecretString& key, std::string_view plaintext, Random& random) {
    if (key.size() != kKeyLen) return Err{"vaultEncryptFailed"};
    Sealed out;
    out.nonce = random.bytes(kNonceLen);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Err{"vaultEncryptFailed"};
    out.ciphertext.resize(plaintext.size() + kTagLen);
    auto* ct = reinterpret_cast<unsigned char*>(out.ciphertext.data());
    int len = 0, total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes(), u8(out.nonce)) != 1)
        return Err{"vaultEncryptFailed"};
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), ct, &len, u8(plaintext),
                              static_cast<int>(plaintext.size())) != 1)
            return Err{"vaultEncryptFailed"};
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), ct + total, &len) != 1) return Err{"vaultEncryptFailed"};
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                            ct + total) != 1)
        return Err{"vaultEncryptFailed"};
    out.ciphertext.resize(static_cast<size_t>(total) + kTagLen);
    return out;
}

Result<SecretString> open(const SecretString& key, std::string_view nonce,
                          std::string_view ciphertext) {
    if (nonce.size() != kNonceLen) return Err{"vaultFileCorrupt|nonce"};
    if (ciphertext.size() < kTagLen || key.size() != kKeyLen) return Err{"vaultWrongPassword"};
    size_t body = ciphertext.size() - kTagLen;
    SecretString plain;
    plain.resize(body);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Err{"vaultWrongPassword"};
    int len = 0, total = 0;
    auto* pt = reinterpret_cast<unsigned char*>(plain.mutable_data());
    std::string tag(ciphertext.substr(body));
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes(), u8(nonce)) != 1)
        return Err{"vaultWrongPassword"};
    if (body > 0) {
        if (EVP_DecryptUpdate(ctx.get(), pt, &len, u8(ciphertext), static_cast<int>(body)) != 1)
            return Err{"vaultWrongPassword"};
        total = len;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), pt + total, &len) != 1)
        return Err{"vaultWrongPassword"};  // `plain` zeroes whatever was decrypted
    total += len;
    plain.resize(static_cast<size_t>(total));
    return plain;
}

std::string salt_check(std::string_view salt) {
    std::string input(kSaltCheckLabel);
    input.append(salt);
    std::string digest = vorlo::crypto::sha256(input);
    return vorlo::crypto::base64_encode(std::string_view(digest).substr(0, 8));
}

bool same_key(const SecretString& a, const SecretString& b) {
    return vorlo::crypto::constant_time_equal(a.view(), b.view());
}

}  // namespace vorlo::vault::crypto
