#pragma once
// The key vault's managed state: the unlocked session (key and credential
// list), the idle timer, the pending Ed25519 key and the count of wrong
// reveal passwords.
//
// Locks, in the only order they are ever taken:
//   file lock  -> vault mutex -> idle timer -> pending-key mutex
// The file lock serialises everything that touches the vault file or the
// keychain salt (create, unlock with its upgrade write, every save, change
// of password, reset), so the file and the salt always match and an older
// list never overwrites a newer one. Credential lookups take only the vault
// mutex, so they never wait behind a key derivation of unlock or reveal.
// The reveal-failure mutex is never held with another lock.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secret_string.h"
#include "vault/crypto.h"
#include "vault/idle.h"
#include "vault/model.h"

namespace vorlo::vault {

inline constexpr size_t kMaxLabelChars = 40;
inline constexpr uint32_t kRevealAttempts = 3;

// Label without surrounding white space, 1 to 40 characters;
// "credentialLabelInvalid|40" otherwise.
Result<std::string> checked_label(std::string_view label);

// The idle budget when the caller names none; start-up passes the one the
// environment asks for.
inline constexpr std::chrono::minutes kDefaultIdleBudget{30};

struct VaultOptions {
    SecretStore& secrets;
    // Wall time for records and views; monotonic time for the idle timer.
    const Clock& clock = system_clock();
    // Salts, nonces and Ed25519 seeds.
    Random& random = system_random();
    // Parameters for new keys (create, change of password); tests lower them.
    KdfParams default_kdf = kDefaultKdf;
    // Start value of the idle budget.
    std::chrono::nanoseconds idle_budget = kDefaultIdleBudget;
    // The keychain service name, read at each call (empty: the shell's).
    std::string service;
};

class VaultManager {
  public:
    explicit VaultManager(VaultOptions opts);
    ~VaultManager();
    VaultManager(const VaultManager&) = delete;
    VaultManager& operator=(const VaultManager&) = delete;

    VaultStatus status(const std::filesystem::path& path);
    Status create(const std::filesystem::path& path, std::string_view password);
    Status unlock(const std::filesystem::path& path, std::string_view password);
    void lock();
    Status reset(const std::filesystem::path& path);
    Status change_password(const std::filesystem::path& path, std::string_view current,
                           std::string_view next);

    Result<std::vector<CredentialMeta>> list();
    // The first stored key of the exchange (a copy); counts as activity.
    std::optional<ExchangeCredential> credential(std::string_view exchange_id);
    // The same without touching the idle timer (the foreign-fill watch).
    std::optional<ExchangeCredential> credential_quiet(std::string_view exchange_id);
    std::optional<std::string> label_in_use(std::string_view exchange_id);

    Status add(const std::filesystem::path& path, ExchangeCredential cred);
    Status replace(const std::filesystem::path& path, ExchangeCredential cred);
    Status remove(const std::filesystem::path& path, std::string_view exchange_id,
                  std::string_view label);
    Status rename(const std::filesystem::path& path, std::string_view exchange_id,
                  std::string_view label, std::string_view new_label);
    Status set_key_facts(const std::filesystem::path& path, std::string_view exchange_id,
                         std::string_view label, const KeyFacts& facts);

    Result<RevealedCredential> reveal(std::string_view exchange_id, std::string_view label,
                                      std::string_view password);
    Status refuse_reveal_after_lockout();

    Result<std::string> generate_ed25519();
    std::optional<std::string> pending_ed25519_public();
    std::optional<SecretString> pending_ed25519_seed();
    void discard_ed25519();

    bool lock_if_idle();
    // Locks (by the user, the idle rule or a reset) since start-up.
    uint64_t locks() const { return locks_.load(); }
    bool touch_if_unlocked();
    bool salt_is_foreign(const std::filesystem::path& path);

    IdleTimer& idle() { return idle_; }

  private:
    struct Session {
        std::vector<ExchangeCredential> credentials;
        std::optional<std::string> salt_check;
        SecretString key;
        KdfParams kdf;
    };
    struct Pending {
        SecretString seed;
        std::string public_pem;
    };

    // Takes the vault mutex, applies the idle rule, touches the timer.
    std::unique_lock<std::mutex> use_session();
    // With the vault mutex held.
    void apply_idle_rule();
    void end_session();
    std::vector<ExchangeCredential>::iterator find(std::string_view exchange_id,
                                                   std::string_view label);
    Status save(const std::filesystem::path& path);
    std::string service() const;

    VaultOptions opts_;
    IdleTimer idle_;
    std::mutex file_mu_;
    std::mutex mu_;
    std::optional<Session> session_;
    std::mutex pending_mu_;
    std::optional<Pending> pending_;
    std::mutex failures_mu_;
    uint32_t reveal_failures_ = 0;
    std::atomic<uint64_t> locks_{0};
};

}  // namespace vorlo::vault
