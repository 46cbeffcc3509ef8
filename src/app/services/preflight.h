#pragma once
// The live pre-flight: for one venue, whether this installation is ready to
// trade with real money (endpoint, order path, key and its safety, clock,
// balance, position mode, positions and fills the bots did not make, daily
// stop, BTC long hold, live bots). It only reads: the vault, the exchange
// account and the managers' states. No order is ever sent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exchange/foreign_fill_watch.h"
#include "exchange/manager.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/json.h"
#include "platform/result.h"
#include "vault/manager.h"

namespace vorlo::app::preflight {

inline constexpr int64_t kClockDriftMs = 1'000;
inline constexpr double kLowBalanceUsdt = 60;

struct Check {
    std::string id;
    std::string verdict;  // "ok", "warn" or "fail"
    std::optional<std::string> code;
    std::optional<std::string> value;
    bool operator==(const Check&) const = default;
};
void to_json(Json& j, const Check& c);

struct Preflight {
    uint64_t checked_at_ms = 0;
    std::string venue;
    std::vector<Check> checks;
    std::string overall;
};
void to_json(Json& j, const Preflight& p);

// The facts gathered before evaluation.
enum class VaultFact : uint8_t { Absent, Locked, Unlocked, Unknown };
enum class Regime : uint8_t { Calm, Break, Unknown };
struct NoKey {};
// The vault's reading of the key: old from 91 days on.
struct KeySafetyFacts {
    uint64_t age_days = 0;
    bool no_ip_restriction = false;
    bool old = false;
};
struct Balances {
    double available = 0;
    double total = 0;
};
struct ForeignFacts {
    std::vector<std::string> alarm_symbols;  // in alarm order
    bool watch_on = false;
};

struct Inputs {
    std::string venue;
    bool sandbox = false;
    bool production = false;
    VaultFact vault = VaultFact::Unknown;
    // None: no credential; else its permission.
    std::optional<vault::CredentialPermission> permission;
    std::optional<KeySafetyFacts> key_safety;  // only with a credential
    std::optional<int64_t> clock_offset_ms;    // none: never synchronised
    // Not read for lack of a key, the mapped failure code, or the balances.
    std::variant<NoKey, std::string, Balances> account = NoKey{};
    // Only after a successful account read.
    std::optional<std::vector<std::string>> foreign_positions;
    std::variant<NoKey, std::string, bool> hedge_mode = NoKey{};
    std::optional<ForeignFacts> foreign;  // only for "binance"
    bool daily_stop_tripped = false;
    Regime regime = Regime::Unknown;
    uint32_t live_signal_bots = 0;
    uint32_t live_mirrors = 0;
    uint32_t halted_mirrors = 0;
};

// The checks in their fixed order; pure.
std::vector<Check> evaluate(const Inputs& in);
// "fail" if any check fails, else "warn" if any warns, else "ok".
std::string overall(const std::vector<Check>& checks);
// The page's code of an account or position-mode read failure.
std::string code(const exchange::BinanceKeyCheckError& e, std::string_view label);

// What the bots say: live TradingView and Pine configurations, the daily
// stop, the symbols of their open live positions and the BTC regime
// (0 calm, 1 break, 2 unknown).
struct BotFacts {
    uint32_t live_signal_bots = 0;
    bool daily_stop_tripped = false;
    std::vector<std::string> live_position_symbols;
    uint8_t btc_regime = 2;
};
struct MirrorCounts {
    uint32_t live = 0;
    uint32_t halted = 0;
};

struct PreflightEnv {
    exchange::ExchangeManager& exchange;
    vault::VaultManager& vault;
    exchange::ForeignFillManager& foreign_fill;
    std::function<Result<std::filesystem::path>()> vault_path;
    std::function<BotFacts()> bots;
    // The live strategy mirrors; empty: none.
    std::function<MirrorCounts()> mirrors = {};
    std::function<bool(std::string_view symbol)> mirror_owns_symbol = {};
    std::function<bool()> binance_is_production;
    // The unified-client venues count as test networks.
    std::function<bool()> sandbox;
    const Clock& clock = system_clock();
};

// Blocking: gathers afresh and evaluates. "venueUnsupported" for a venue
// without an order path.
Result<Preflight> live_preflight(const PreflightEnv& env, std::string_view venue);

// `live_preflight` {venue}. Everything in `env` must outlive the registry.
void register_preflight_commands(cmd::Registry& registry, PreflightEnv env);

}  // namespace vorlo::app::preflight
