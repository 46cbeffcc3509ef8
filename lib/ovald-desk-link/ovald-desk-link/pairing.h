#pragma once
// One pending pairing: what the page shows the user once, as a QR code, so
// the remote desk learns the relay, this desk's id and the shared key.
#include <cstdint>
#include <string>
#include <string_view>

#include "ovald-link/envelope.h"
#include "platform/result.h"

namespace ovald_desk_link {

enum class PairingError : uint8_t { PairingExpired, PairingUsed, PairingInvalid };
std::string_view pairing_error_text(PairingError e);

inline constexpr uint64_t kPairingTtlMs = 120'000;

struct PairingSession {
    std::string desk_id;
    std::string relay;
    ovald_link::PairingKey key;
    uint64_t created_at_ms = 0;
    bool used = false;

    // "ovaldfenu://pair?relay={}&desk={}&k={}". Relay and desk id go in as
    // they are, so a value with a character that would change how the
    // payload splits (or that a QR reader might mangle) is refused as
    // invalid instead.
    vorlo::Result<vorlo::SecretString, PairingError> qr_payload(uint64_t now_ms) const;
    // Milliseconds of validity left at `now_ms` (0 once past).
    uint64_t remaining_ms(uint64_t now_ms) const;
};

// A ws or wss URL of letters, digits and "-._~:/[]" only.
bool safe_relay(std::string_view relay);
// Letters, digits and "-._~" only, not empty.
bool safe_desk_id(std::string_view desk_id);

}  // namespace ovald_desk_link
