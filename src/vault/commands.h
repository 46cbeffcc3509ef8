#pragma once
// The page's vault commands, registered in the command table, and the
// start-up restore of the idle setting.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/events.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "platform/secret_string.h"
#include "vault/activity.h"
#include "vault/key_checker.h"
#include "vault/manager.h"
#include "vault/meta_store.h"

namespace vorlo::vault {

inline constexpr std::string_view kIdleMinutesMetaKey = "vault_idle_minutes";
inline constexpr std::string_view kResetLiveAtMetaKey = "vault_reset_live_at";
// The only idle settings the page can choose (and start-up applies).
inline constexpr std::array<uint64_t, 10> kIdleChoices{5,   15,  30,   60,    240,
                                                       480, 720, 1440, 10080, 43200};
inline constexpr size_t kMinPasswordChars = 8;

// Whether real money is at stake: a signal bot holding or set up for a live
// position, or a live-mirrored strategy bot with exposure. The bot and
// strategy-live managers answer it; until they are wired in, NoLiveExposure
// answers no.
class LiveExposure {
  public:
    virtual ~LiveExposure() = default;
    virtual bool live_exposure() = 0;
};
class NoLiveExposure final : public LiveExposure {
  public:
    bool live_exposure() override { return false; }
};

// The argument "input" of adding or replacing a key.
struct AddCredentialInput {
    std::string exchange_id;
    std::string label;
    SecretString api_key;
    SecretString api_secret;
    std::optional<SecretString> passphrase;
    KeyType key_type = KeyType::Hmac;
};
Status read_json(const json::Ctx& c, const json::Value& v, AddCredentialInput& in);
Status read_json(const json::Ctx& c, const json::Value& v, KeyType& t);

// The secret kept with a new key: the input's for "hmac", the pending
// Ed25519 seed for "ed25519" (Binance only). "keyTypeUnsupported",
// "ed25519NoPendingKey".
Result<SecretString> secret_for(VaultManager& vault, const AddCredentialInput& in);

// What the commands work with. Everything is shared by reference and must
// outlive the registry.
struct VaultCommandEnv {
    VaultManager& vault;
    ActivityLog& activity;
    MetaStore& store;
    EventSink& events;
    LiveExposure& live;
    // The application data directory; "appDataDirUnavailable" without one.
    const DataDir& data_dir;
    // The bot manager's in-memory copy of the last live-reset time.
    std::function<void(uint64_t)> set_live_reset_at = {};
    // After every unlock: the live paths check their venues at once.
    std::function<void()> on_unlocked = {};
    const Clock& clock = system_clock();
    // The exchange key check; without one the add, replace and recheck
    // commands are not registered, so no key is ever stored untested.
    KeyChecker* key_checker = nullptr;
};

// The data directory joined with "vault.fenu"; "appDataDirUnavailable"
// without a directory.
Result<std::filesystem::path> vault_path(const DataDir& data_dir);

// Registers the sixteen synchronous vault commands, and the three that check
// a key with its exchange when env.key_checker is set.
void register_vault_commands(cmd::Registry& registry, const VaultCommandEnv& env);

// Applies a stored idle setting (meta "vault_idle_minutes") that is one of
// the allowed choices; anything else leaves the budget as it is.
void restore_idle_minutes(VaultManager& vault, MetaStore& store);

}  // namespace vorlo::vault
