#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "platform/text.h"

namespace vorlo::crypto {

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256(std::string_view data) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string sha256_hex(std::string_view data) {
    return hex_lower(sha256(data));
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty MAC could pass a comparison against an empty one: never return it.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len) ||
        len != 32)
        std::abort();
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
    return hex_lower(hmac_sha256(key, data));
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned v = b(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = (b(i) << 16) | (b(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode_strict(std::string_view t) {
    if (t.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(t.size() / 4 * 3);
    for (size_t i = 0; i < t.size(); i += 4) {
        bool last = i + 4 == t.size();
        int pad = 0;
        if (last && t[i + 3] == '=') pad = (t[i + 2] == '=') ? 2 : 1;
        int s[4];
        for (int k = 0; k < 4 - pad; ++k) {
            s[k] = sextet(t[i + k]);
            if (s[k] < 0) return std::nullopt;
        }
        if (pad == 2) {
            if (s[1] & 0x0F) return std::nullopt;  // non-zero trailing bits
            out += static_cast<char>((s[0] << 2) | (s[1] >> 4));
        } else if (pad == 1) {
            if (s[2] & 0x03) return std::nullopt;
            out += static_cast<char>((s[0] << 2) | (s[1] >> 4));
            out += static_cast<char>(((s[1] & 15) << 4) | (s[2] >> 2));
        } else {
            out += static_cast<char>((s[0] << 2) | (s[1] >> 4));
            out += static_cast<char>(((s[1] & 15) << 4) | (s[2] >> 2));
            out += static_cast<char>(((s[2] & 3) << 6) | s[3]);
        }
    }
    return out;
}

}  // namespace vorlo::crypto
