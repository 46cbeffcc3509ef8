/*
 * Checks the text a pairing session offers for scanning: its exact form, how long it is available,
 * and which relay addresses and desk ids it refuses. Sessions are plain values with a fixed
 * creation time, and each call gets the current time as an argument.
 */
#include "ovald-desk-link/pairing.h"

#include <gtest/gtest.h>

#include <string>

namespace ovald_desk_link {
namespace {

// The defaults form a valid, unused session created at 1,000,000 ms, so a test changes only the
// part it is about.
PairingSession session(std::string relay = "wss://relay.example.com",
                       std::string desk = "desk-0123abcd") {
    return PairingSession{.desk_id = std::move(desk),
                          .relay = std::move(relay),
                          .key = *ovald_link::PairingKey::from_bytes(std::string(32, '\0')),
                          .created_at_ms = 1'000'000,
                          .used = false};
}

TEST(PairingPayload, FormAndWindow) {
    auto s = session();
    const std::string want =
        "ovaldfenu://pair?relay=wss://relay.example.com&desk=desk-0123abcd&k=" +
        std::string(43, 'A');
    EXPECT_EQ(s.qr_payload(1'000'000)->view(), want);
    // The window is 120,000 ms with its end included: at 1,120,000 remaining_ms is already 0 but
    // the payload is still given, and at 1,120,001 it is refused.
    EXPECT_EQ(s.qr_payload(1'120'000)->view(), want);
    EXPECT_EQ(s.remaining_ms(1'000'000), 120'000u);
    EXPECT_EQ(s.remaining_ms(1'119'999), 1u);
    EXPECT_EQ(s.remaining_ms(1'120'000), 0u);
    EXPECT_EQ(s.qr_payload(1'120'001).error(), PairingError::PairingExpired);
    // A clock that went back counts as no time passed.
    EXPECT_TRUE(s.qr_payload(999'000));
    EXPECT_EQ(s.remaining_ms(999'000), 120'000u);
    s.used = true;
    // One millisecond after creation the window is wide open, so the used flag alone causes this
    // error.
    EXPECT_EQ(s.qr_payload(1'000'001).error(), PairingError::PairingUsed);
    EXPECT_EQ(pairing_error_text(PairingError::PairingUsed), "pairingUsed");
    EXPECT_EQ(pairing_error_text(PairingError::PairingExpired), "pairingExpired");
    EXPECT_EQ(pairing_error_text(PairingError::PairingInvalid), "pairingInvalid");
}

// Relay and desk id go in unencoded, so anything that could move the
// payload's separators or smuggle a parameter is refused.
TEST(PairingPayload, RefusesUnsafeRelayOrDeskId) {
    // The accepted rows show that plain ws, a port, a path and a bracketed IPv6 host are allowed,
    // as are dash, underscore, dot and tilde in a desk id.
    const struct {
        const char* relay;
        const char* desk;
        bool ok;
    } cases[] = {
        {"wss://relay.example.com", "desk-abc", true},
        {"ws://127.0.0.1:8080", "desk-abc", true},
        {"wss://[::1]:9443/base", "desk_a.b~c", true},
        {"wss://relay.example.com&k=AAAA", "desk-abc", false},
        {"wss://relay.example.com?x=1", "desk-abc", false},
        {"wss://relay.example.com#frag", "desk-abc", false},
        {"wss://relay example.com", "desk-abc", false},
        {"wss://relay.example.com/%26", "desk-abc", false},
        {"https://relay.example.com", "desk-abc", false},
        {"wss://", "desk-abc", false},
        {"wss://relay.example.com", "desk&k=AAAA", false},
        {"wss://relay.example.com", "desk=1", false},
        {"wss://relay.example.com", "desk\n1", false},
        {"wss://relay.example.com", "", false},
        {"wss://relay.example.com", "d\xc3\xa9sk", false},
    };
    for (const auto& c : cases) {
        auto s = session(c.relay, c.desk);
        // Asking at the creation time keeps expiry out of the result, so a refusal can only come
        // from the relay or the desk id.
        auto p = s.qr_payload(s.created_at_ms);
        EXPECT_EQ(p.ok(), c.ok) << c.relay << " " << c.desk;
        if (!c.ok) {
            EXPECT_EQ(p.error(), PairingError::PairingInvalid);
        }
    }
}

}  // namespace
}  // namespace ovald_desk_link
