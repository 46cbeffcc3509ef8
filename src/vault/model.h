#pragma once
// The vault's records: the stored exchange key, its views for the page, the
// facts a key check learns, and the vault status.
//
// Secrets (API key, secret, passphrase) are SecretString, so every copy of a
// credential zeroes its secrets when it goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::vault {

enum class KeyType : uint8_t { Hmac, Ed25519 };
enum class CredentialPermission : uint8_t { TradeOnly, WithdrawEnabled, Unknown };
enum class AgeSource : uint8_t { Exchange, Vault };
// Unreadable: no session, and what stands at the file's name cannot be read
// (a link to nowhere or in a loop, a folder, a FIFO, a file the app may not
// read), or its folder is out of reach (a link to nowhere, a file, a folder
// the app may not look into).
enum class VaultState : uint8_t { Absent, Locked, Unlocked, Unreadable };

std::string_view name_of(KeyType t);
std::string_view name_of(CredentialPermission p);
std::string_view name_of(AgeSource s);
std::string_view name_of(VaultState s);
std::optional<KeyType> key_type_from(std::string_view s);
std::optional<CredentialPermission> permission_from(std::string_view s);

struct KeySafety {
    bool no_ip_restriction = false;
    uint64_t age_days = 0;
    AgeSource age_from = AgeSource::Vault;
    bool rotate = false;
};

// A stored key without its secrets.
struct CredentialMeta {
    std::string exchange_id;
    std::string label;
    CredentialPermission permission = CredentialPermission::Unknown;
    bool has_passphrase = false;
    uint64_t added_at = 0;
    std::optional<uint64_t> updated_at;
    bool in_use = false;
    KeyType key_type = KeyType::Hmac;
    std::optional<uint64_t> exchange_created_at;
    std::optional<bool> ip_restricted;
    KeySafety safety;
    std::string api_key_hint;
};

// The secrets of one key, after the password was given again.
struct RevealedCredential {
    std::string exchange_id;
    std::string label;
    SecretString api_key;
    SecretString api_secret;
    std::optional<SecretString> passphrase;
    KeyType key_type = KeyType::Hmac;
};

// What a passed key check learnt about a key.
struct KeyFacts {
    std::optional<uint64_t> exchange_created_at;
    CredentialPermission permission = CredentialPermission::Unknown;
    std::optional<bool> ip_restricted;
};

// One exchange API key as the vault keeps it. For key type Ed25519 the
// secret is the Base64 text of the 32-byte seed.
struct ExchangeCredential {
    std::string exchange_id;
    std::string label;
    SecretString api_key;
    SecretString api_secret;
    std::optional<SecretString> passphrase;
    CredentialPermission permission = CredentialPermission::Unknown;
    uint64_t added_at = 0;
    std::optional<uint64_t> updated_at;
    KeyType key_type = KeyType::Hmac;
    std::optional<uint64_t> exchange_created_at;
    std::optional<bool> ip_restricted;

    // "inUse" is left false; the vault's list sets it.
    CredentialMeta to_meta(uint64_t now_ms) const;
    RevealedCredential reveal() const;
};

struct VaultStatus {
    VaultState state = VaultState::Absent;
    uint64_t credential_count = 0;
    uint64_t idle_timeout_minutes = 0;
};

KeySafety key_safety(const ExchangeCredential& c, uint64_t now_ms);
// First and last n characters around "…", n = chars / 6 capped at 4.
std::string api_key_hint(std::string_view api_key);

// Page forms (compact JSON, keys in the documented order).
void to_json(Json& j, const KeySafety& s);
void to_json(Json& j, const CredentialMeta& m);
void to_json(Json& j, const RevealedCredential& r);  // holds secrets: a command result only
void to_json(Json& j, const VaultStatus& s);

// The sealed plaintext: the compact JSON array of the records. Both go
// straight between SecretString and text, so no secret passes through a
// buffer that is freed without being zeroed. Writing fails only on text
// that is not UTF-8 ("vaultSerializeFailed").
Result<SecretString> write_credentials(const std::vector<ExchangeCredential>& list);
// Strict: unknown keys are skipped; a missing required key, a wrong type, a
// duplicate key or an unknown enumeration text fails the whole list.
Result<std::vector<ExchangeCredential>> read_credentials(std::string_view text);

}  // namespace vorlo::vault
