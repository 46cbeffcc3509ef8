/*
 * Signs, checks and serializes the envelopes of a pairing, and makes the pairing key and its text
 * form. Sealing and verifying both pass through canonical_bytes and sign, so two ends agree only
 * while that byte layout stays the same. A received envelope goes through read_envelope, verify
 * and accept in that order, with the payload decoded before accept. Of these steps only accept
 * changes state, the caller's last_seen.
 */
#include "ovald-link/envelope.h"

#include <openssl/evp.h>

#include <array>
#include <span>

#include "platform/crypto.h"

namespace ovald_link {

namespace {

constexpr char kSep = '\x1F';

// The highest byte goes first and eight bytes are always written: 258 becomes six zero bytes, then
// 1 and 2. The signed form therefore doesn't depend on the machine's byte order.
void put_u64(std::string& out, uint64_t x) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((x >> shift) & 0xFF));
}

}  // namespace

std::string LinkError::message() const {
    using std::to_string;
    switch (kind) {
        case Kind::BadPairingString:
            return "invalid pairing string";
        case Kind::VersionMismatch:
            return "protocol version mismatch: got " + to_string(got) + ", expected " +
                   to_string(want);
        case Kind::BadSignature:
            return "signature did not verify";
        case Kind::Stale:
            return "envelope outside the time window (envelope " + to_string(at_ms) + ", now " +
                   to_string(now_ms) + ")";
        case Kind::Replay:
            return "replay: received (" + to_string(epoch) + ", " + to_string(seq) +
                   "), last seen (" + to_string(last_epoch) + ", " + to_string(last_seq) + ")";
        case Kind::Malformed:
            return "bozuk zarf: " + text;
        case Kind::WrongDesk:
            return "envelope is for another desk";
        case Kind::KeyRevoked:
            return "pairing key revoked";
    }
    return {};
}

PairingKey PairingKey::generate(vorlo::Random& random) {
    PairingKey key;
    key.bytes_.resize(kKeyLen);
    random.fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(key.bytes_.mutable_data()), kKeyLen));
    return key;
}

std::optional<PairingKey> PairingKey::from_bytes(std::string_view bytes) {
    if (bytes.size() != kKeyLen) return std::nullopt;
    PairingKey key;
    key.bytes_.assign(bytes);
    return key;
}

vorlo::SecretString PairingKey::to_pairing_string() const {
    // Encoded straight into wiped memory, then turned into the URL-safe
    // alphabet without padding.
    vorlo::SecretString out;
    out.resize(44);  // the terminator slot past the end takes the encoder's NUL
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.mutable_data()), bytes_.bytes(),
                    static_cast<int>(bytes_.size()));
    char* p = out.mutable_data();
    size_t n = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = p[i];
        // The 32 key bytes encode to 44 characters ending in one =, which stops the loop at n =
        // 43. Writing in place works because n never passes i.
        if (c == '=') break;
        p[n++] = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    out.resize(n);
    return out;
}

std::string canonical_bytes(uint8_t v, std::string_view desk_id, uint64_t epoch, uint64_t seq,
                            uint64_t at_ms, std::string_view payload) {
    std::string out;
    // 30 is the version byte, five separators and three 8-byte integers.
    out.reserve(30 + desk_id.size() + payload.size());
    out.push_back(static_cast<char>(v));
    out.push_back(kSep);
    out.append(desk_id);
    out.push_back(kSep);
    put_u64(out, epoch);
    out.push_back(kSep);
    put_u64(out, seq);
    out.push_back(kSep);
    put_u64(out, at_ms);
    out.push_back(kSep);
    out.append(payload);
    return out;
}

std::string sign(const PairingKey& key, std::string_view data) {
    return vorlo::crypto::base64_encode(vorlo::crypto::hmac_sha256(key.bytes(), data));
}

Envelope seal_text(const PairingKey& key, std::string_view desk_id, uint64_t epoch, uint64_t seq,
                   uint64_t at_ms, std::string payload) {
    Envelope env{kVersion, std::string(desk_id), epoch, seq, at_ms, std::move(payload), {}};
    // Signs env.payload because the payload parameter was already moved from.
    env.sig = sign(key, canonical_bytes(kVersion, desk_id, epoch, seq, at_ms, env.payload));
    return env;
}

LinkResult<void> verify(const PairingKey& key, uint64_t now_ms, const Envelope& env) {
    // Checked ahead of the signature, so another version is reported as such and not as a bad
    // signature. Past this point env.v equals kVersion, which is why the signed form below can use
    // the constant.
    if (env.v != kVersion)
        return LinkError{.kind = LinkError::Kind::VersionMismatch, .got = env.v, .want = kVersion};
    const std::string expected = sign(
        key, canonical_bytes(kVersion, env.desk_id, env.epoch, env.seq, env.at_ms, env.payload));
    // The time this comparison takes doesn't show how many leading characters of a wrong signature
    // were right.
    if (!vorlo::crypto::constant_time_equal(expected, env.sig))
        return LinkError::of(LinkError::Kind::BadSignature);
    // Subtracts the smaller from the larger since the values are unsigned. With now at 100,000, an
    // at_ms of 10,000 is exactly 90,000 apart and passes; 9,999 is stale.
    const uint64_t apart = env.at_ms > now_ms ? env.at_ms - now_ms : now_ms - env.at_ms;
    if (apart > kWindowMs)
        return LinkError{.kind = LinkError::Kind::Stale, .at_ms = env.at_ms, .now_ms = now_ms};
    return {};
}

// The envelope must be verified first: a forged one with a high epoch would otherwise shut out the
// genuine ones after it.
LinkResult<void> accept(LastSeen& last_seen, const Envelope& env) {
    if (last_seen) {
        // The epoch outranks the sequence number. After (5, 9), both (5, 10) and (6, 1) pass,
        // while (5, 9) and (4, 50) are replays. Gaps in seq are allowed, but an older envelope
        // that arrives late is refused.
        const bool newer = env.epoch > last_seen->epoch ||
                           (env.epoch == last_seen->epoch && env.seq > last_seen->seq);
        if (!newer)
            return LinkError{.kind = LinkError::Kind::Replay,
                             .epoch = env.epoch,
                             .seq = env.seq,
                             .last_epoch = last_seen->epoch,
                             .last_seq = last_seen->seq};
    }
    last_seen = Seen{env.epoch, env.seq};
    return {};
}

LinkResult<std::string> envelope_text(const Envelope& env) {
    vorlo::Json j;
    j["v"] = env.v;
    j["desk_id"] = env.desk_id;
    j["epoch"] = env.epoch;
    j["seq"] = env.seq;
    j["at_ms"] = env.at_ms;
    j["payload"] = env.payload;
    j["sig"] = env.sig;
    try {
        return j.dump();
    } catch (const std::exception& e) {
        return LinkError::malformed(e.what());
    }
}

vorlo::Status read_json(const vorlo::json::Ctx& c, const vorlo::json::Value& v, Envelope& out) {
    return vorlo::json::ObjectReader(c, v, "Envelope")
        .req("v", out.v)
        .req("desk_id", out.desk_id)
        .req("epoch", out.epoch)
        .req("seq", out.seq)
        .req("at_ms", out.at_ms)
        .req("payload", out.payload)
        .req("sig", out.sig)
        .finish();
}

LinkResult<Envelope> read_envelope(std::string_view text) {
    auto env = vorlo::json::read_text<Envelope>(text);
    if (!env.ok()) return LinkError::malformed(env.error());
    return std::move(env).value();
}

}  // namespace ovald_link
