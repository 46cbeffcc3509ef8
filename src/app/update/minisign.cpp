/*
 * Reads minisign public keys and signatures and verifies a file against them with libsodium. The
 * parsers reduce the text forms to fixed-size fields, and verify_file() then checks two signatures
 * with the same key: one over the file or its hash, and one over the first signature plus the
 * trusted comment. A caller may therefore rely on the trusted comment only after verify_file() has
 * succeeded.
 */
#include "app/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/crypto.h"

namespace vorlo::app::update::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Drops empty lines and a carriage return at the line end, so files with Windows line ends parse
// alike. The views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ensure_sodium() {
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure. The static runs it once, even with several threads.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.empty()) return Err{"empty public key"};
    // Accepts the key file with its comment line or the bare Base64 line alone.
    std::string_view b64 =
        lines.size() >= 2 && lines[0].starts_with(kUntrusted) ? lines[1] : lines[0];
    auto raw = crypto::base64_decode_strict(trim(b64));
    // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte key. The size check
    // must come before the copies below, which read at fixed offsets.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return Err{"invalid public key"};
    PublicKey k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

Result<PublicKey> parse_public_key_base64(std::string_view text) {
    auto file = crypto::base64_decode_strict(trim(text));
    if (!file) return Err{"invalid public key"};
    return parse_public_key(*file);
}

Result<Signature> parse_signature(std::string_view text) {
    std::string decoded;
    // Takes the signature file as text or wrapped in Base64 once more. In the second case text is
    // pointed at decoded, which has to live until the fields are copied out.
    if (!trim(text).starts_with(kUntrusted)) {
        auto file = crypto::base64_decode_strict(trim(text));
        if (!file) return Err{"invalid signature"};
        decoded = std::move(*file);
        text = decoded;
    }
    auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return Err{"invalid signature"};
    auto raw = crypto::base64_decode_strict(trim(lines[1]));
    auto global = crypto::base64_decode_strict(trim(lines[3]));
    if (!raw || raw->size() != 74 || !global || global->size() != 64)
        return Err{"invalid signature"};
    Signature s;
    // The tag's second letter selects what was signed: "ED" the hash of the file, "Ed" the file's
    // own bytes.
    if (raw->compare(0, 2, "ED") == 0)
        s.prehashed = true;
    else if (raw->compare(0, 2, "Ed") == 0)
        s.prehashed = false;
    else
        return Err{"invalid signature"};
    std::memcpy(s.key_id.data(), raw->data() + 2, 8);
    std::memcpy(s.signature.data(), raw->data() + 10, 64);
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
    if (!ensure_sodium()) return Err{"signature check unavailable"};
    // The key id only tells which key was meant and gives a clearer error; the proof is in the two
    // checks below.
    if (sig.key_id != key.key_id) return Err{"the package is signed with another key"};
    std::ifstream in(file, std::ios::binary);
    if (!in) return Err{"the package cannot be read"};
    std::vector<unsigned char> message;
    if (sig.prehashed) {
        crypto_generichash_state st;
        crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
        // Hashes in blocks of 64 KiB, so memory use does not grow with the package.
        std::vector<char> buf(1 << 16);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            auto n = in.gcount();
            if (n > 0)
                crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                          static_cast<unsigned long long>(n));
        }
        // Reaching the end of the file also stops the loop, with a short last block, so only bad()
        // marks a real read error.
        if (in.bad()) return Err{"the package cannot be read"};
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&st, message.data(), message.size());
    } else {
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        if (ec) return Err{"the package cannot be read"};
        // This form needs the whole file in memory for one call, hence a limit of its own.
        if (size > kMaxLegacyBytes) return Err{"the package is too large for its signature form"};
        message.resize(size);
        in.read(reinterpret_cast<char*>(message.data()), static_cast<std::streamsize>(size));
        if (static_cast<uint64_t>(in.gcount()) != size) return Err{"the package cannot be read"};
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return Err{"signature verification failed"};
    // Rebuilds the signed bytes: the 64 signature bytes, then the comment without its "trusted
    // comment: " prefix. Without this check the comment could be swapped while the file still
    // verified, and the version read from it would prove nothing.
    std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return Err{"signature verification failed"};
    return {};
}

}  // namespace vorlo::app::update::minisign
