/*
 * Builds the text of the pairing code and tells how long it stays valid. qr_payload refuses a
 * used, expired or malformed session before any key text is made, and both it and remaining_ms
 * measure age through the same helper. The character checks are what lets the values be joined
 * unescaped.
 */
#include "ovald-desk-link/pairing.h"

namespace ovald_desk_link {

namespace {

bool unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A clock behind the start counts as age 0; plain unsigned subtraction would wrap to a huge age
// and expire the session at once.
uint64_t since(uint64_t now_ms, uint64_t at_ms) {
    return now_ms > at_ms ? now_ms - at_ms : 0;
}

}  // namespace

std::string_view pairing_error_text(PairingError e) {
    switch (e) {
        case PairingError::PairingExpired:
            return "pairingExpired";
        case PairingError::PairingUsed:
            return "pairingUsed";
        case PairingError::PairingInvalid:
            break;
    }
    return "pairingInvalid";
}

bool safe_desk_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id)
        if (!unreserved(c)) return false;
    return true;
}

bool safe_relay(std::string_view relay) {
    std::string_view rest;
    if (relay.starts_with("wss://"))
        rest = relay.substr(6);
    else if (relay.starts_with("ws://"))
        rest = relay.substr(5);
    else
        return false;
    if (rest.empty()) return false;
    // The characters refused here include ?, &, =, % and #, so a relay can't add a parameter of
    // its own or cut off desk and k.
    for (char c : rest)
        if (!unreserved(c) && c != ':' && c != '/' && c != '[' && c != ']') return false;
    return true;
}

vorlo::Result<vorlo::SecretString, PairingError> PairingSession::qr_payload(uint64_t now_ms) const {
    if (used) return PairingError::PairingUsed;
    if (since(now_ms, created_at_ms) > kPairingTtlMs) return PairingError::PairingExpired;
    if (!safe_relay(relay) || !safe_desk_id(desk_id)) return PairingError::PairingInvalid;
    vorlo::SecretString out;
    out.append("ovaldfenu://pair?relay=");
    out.append(relay);
    out.append("&desk=");
    out.append(desk_id);
    out.append("&k=");
    const vorlo::SecretString k = key.to_pairing_string();
    out.append(k.view());
    return out;
}

uint64_t PairingSession::remaining_ms(uint64_t now_ms) const {
    const uint64_t gone = since(now_ms, created_at_ms);
    return gone >= kPairingTtlMs ? 0 : kPairingTtlMs - gone;
}

}  // namespace ovald_desk_link
