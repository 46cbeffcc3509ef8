#pragma once
// The signed envelope every desk-link message travels in, one per websocket
// text frame. Stateless: the caller holds the key, its own epoch and
// sequence counter and the replay guard, and passes them in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace ovald_link {

inline constexpr uint8_t kVersion = 2;
// Largest distance between the sender's and our clock that still opens.
inline constexpr uint64_t kWindowMs = 90'000;
inline constexpr size_t kKeyLen = 32;

struct Envelope {
    uint8_t v = 0;
    std::string desk_id;
    uint64_t epoch = 0;
    uint64_t seq = 0;
    uint64_t at_ms = 0;
    std::string payload;
    std::string sig;
};

struct LinkError {
    enum class Kind : uint8_t {
        BadPairingString,
        VersionMismatch,
        BadSignature,
        Stale,
        Replay,
        Malformed,
        WrongDesk,
        KeyRevoked,
    };
    Kind kind = Kind::Malformed;
    uint8_t got = 0, want = 0;                                  // VersionMismatch
    uint64_t at_ms = 0, now_ms = 0;                             // Stale
    uint64_t epoch = 0, seq = 0, last_epoch = 0, last_seq = 0;  // Replay
    std::string text;                                           // Malformed

    static LinkError of(Kind k) { return LinkError{.kind = k}; }
    static LinkError malformed(std::string t) {
        return LinkError{.kind = Kind::Malformed, .text = std::move(t)};
    }
    // The display text.
    std::string message() const;
};

template <class T>
using LinkResult = vorlo::Result<T, LinkError>;

// The (epoch, seq) of the last accepted envelope of a pairing.
struct Seen {
    uint64_t epoch = 0;
    uint64_t seq = 0;
};
using LastSeen = std::optional<Seen>;

// The shared secret of one pairing and the HMAC key of its envelopes. Held
// in wiped memory only; never copied implicitly.
class PairingKey {
  public:
    static PairingKey generate(vorlo::Random& random = vorlo::system_random());
    // Exactly 32 bytes, else nothing.
    static std::optional<PairingKey> from_bytes(std::string_view bytes);

    PairingKey(PairingKey&&) noexcept = default;
    PairingKey& operator=(PairingKey&&) noexcept = default;
    PairingKey(const PairingKey&) = delete;
    PairingKey& operator=(const PairingKey&) = delete;

    // Unpadded base64url, 43 characters.
    vorlo::SecretString to_pairing_string() const;
    std::string_view bytes() const { return bytes_.view(); }

  private:
    PairingKey() = default;
    vorlo::SecretString bytes_;
};

// The signed form: v, desk id, epoch, seq, at_ms, payload, split by 0x1F,
// integers as 8 bytes big-endian.
std::string canonical_bytes(uint8_t v, std::string_view desk_id, uint64_t epoch, uint64_t seq,
                            uint64_t at_ms, std::string_view payload);

// HMAC-SHA256 of the data as padded standard Base64 (44 characters).
std::string sign(const PairingKey& key, std::string_view data);

// Seals an already written payload text.
Envelope seal_text(const PairingKey& key, std::string_view desk_id, uint64_t epoch, uint64_t seq,
                   uint64_t at_ms, std::string payload);

// Version, signature and time window; nothing is changed.
LinkResult<void> verify(const PairingKey& key, uint64_t now_ms, const Envelope& env);
// The replay guard; on acceptance `last_seen` takes the envelope's pair.
LinkResult<void> accept(LastSeen& last_seen, const Envelope& env);

template <class T>
LinkResult<Envelope> seal(const PairingKey& key, std::string_view desk_id, uint64_t epoch,
                          uint64_t seq, uint64_t at_ms, const T& message) {
    std::string payload;
    try {
        payload = vorlo::Json(message).dump();
    } catch (const std::exception& e) {
        return LinkError::malformed(e.what());
    }
    return seal_text(key, desk_id, epoch, seq, at_ms, std::move(payload));
}

// Verifies and decodes one envelope; the first failing step decides the
// error, and a payload that does not read fails before the replay guard.
template <class T>
LinkResult<T> open(const PairingKey& key, LastSeen& last_seen, uint64_t now_ms,
                   const Envelope& env) {
    VORLO_TRY(verify(key, now_ms, env));
    auto decoded = vorlo::json::read_text<T>(env.payload);
    if (!decoded.ok()) return LinkError::malformed(decoded.error());
    VORLO_TRY(accept(last_seen, env));
    return std::move(decoded).value();
}

template <class T>
LinkResult<T> open(const PairingKey& key, LastSeen& last_seen, const vorlo::Clock& clock,
                   const Envelope& env) {
    return open<T>(key, last_seen, vorlo::wall_ms(clock), env);
}

// Compact JSON, members in the order of the record.
LinkResult<std::string> envelope_text(const Envelope& env);
// One envelope from one frame; every reader fault is Malformed.
LinkResult<Envelope> read_envelope(std::string_view text);

vorlo::Status read_json(const vorlo::json::Ctx& c, const vorlo::json::Value& v, Envelope& out);

}  // namespace ovald_link
