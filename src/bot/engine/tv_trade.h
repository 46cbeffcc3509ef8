#pragma once
// TradingView bot settings as saved (passphrase kept only as an Argon2id
// hash), the check of an alert's passphrase, and who else holds a symbol.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/manager/live_terms.h"
#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::bot::engine {

namespace tv_passphrase {

inline constexpr uint32_t kMemKiB = 19456, kPasses = 2, kLanes = 1;

enum class Verdict : uint8_t { NotSet, Match, LegacyOnly, Mismatch };

// 32 bytes of Argon2id, or "tvPassphraseHashFailed".
Result<std::string> derive(std::string_view passphrase, std::string_view salt, uint32_t m,
                           uint32_t t, uint32_t p);
// "argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" over a fresh salt, of the
// trimmed passphrase.
Result<std::string> hash(std::string_view passphrase);
Verdict check(const model::TvSettings& tv, const std::optional<std::string>& passphrase);

// `check` that remembers the last passphrase found to match: a keyed digest
// of it under a key drawn at random for this run, both in memory that is
// wiped, never stored. The next alerts with the same passphrase are then
// accepted by a constant-time compare of digests instead of a derivation.
// A stored hash other than the one it matched, or a vault lock count other
// than the one seen then (the vault was locked since), drops it.
class MatchCache {
  public:
    using FullCheck =
        std::function<Verdict(const model::TvSettings&, const std::optional<std::string>&)>;
    explicit MatchCache(FullCheck full = tv_passphrase::check);
    MatchCache(const MatchCache&) = delete;
    MatchCache& operator=(const MatchCache&) = delete;

    Verdict check(const model::TvSettings& tv, const std::optional<std::string>& passphrase,
                  uint64_t vault_locks);
    // The verdict where it takes no derivation (no stored hash or no
    // passphrase given, or the passphrase remembered); none where it does.
    std::optional<Verdict> without_derivation(const model::TvSettings& tv,
                                              const std::optional<std::string>& passphrase,
                                              uint64_t vault_locks);
    void forget();
    // Tests: the full check from now on.
    void use_full_check(FullCheck full);

  private:
    struct Matched {
        std::string hash_text;
        SecretString digest;
        uint64_t vault_locks = 0;
    };
    SecretString digest_of(const std::string& passphrase) const;
    // The match remembered is of this passphrase (a stale one is dropped).
    bool remembers(const std::string& hash_text, const SecretString& digest, uint64_t vault_locks);
    FullCheck full_;
    std::mutex mu_;
    SecretString key_;
    std::optional<Matched> matched_;
};

}  // namespace tv_passphrase

using HashFn = std::function<Result<std::string>(std::string_view)>;

// The configuration to save, or an error code.
Result<model::BotConfig> normalize_config(const std::optional<model::BotConfig>& previous,
                                          model::BotConfig incoming, const HashFn& hash);

// Whether an alert bot's live entry may go ahead under the terms the user
// armed: "tradeBotIsPaper", "liveArmRequired", "liveFuturesBinanceOnly" or
// the terms comparison's code; none when it may.
std::optional<std::string> live_entry_refusal(const model::BotConfig& config, bool live_allowed,
                                              const std::optional<LiveTerms>& armed,
                                              const LiveTerms& current);

// The kind of the first open position, not a TradingView one, on the symbol
// (ASCII case ignored).
std::optional<model::BotKind> other_holder(const std::vector<model::OpenPosition>& positions,
                                           std::string_view symbol);

}  // namespace vorlo::bot::engine
