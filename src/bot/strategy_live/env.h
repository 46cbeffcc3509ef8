#pragma once
// What the live mirror reaches of the rest of the app: its own records, the
// strategy bots and their engine, the exchange façade, the store, the vault's
// credentials and key reset time, and the signal bots' questions. The entry
// wires these to the real managers; tests hand in their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/strategy/engine.h"
#include "bot/strategy/manager/env.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy_live/state.h"
#include "exchange/manager.h"
#include "platform/data_dir.h"
#include "store/store.h"
#include "vault/model.h"

namespace vorlo::bot::strategy_live {

using Credential = vault::ExchangeCredential;

struct LiveEnv {
    StrategyLiveManager& live;
    strategy::StrategyManager& strategy;
    exchange::ExchangeManager& exchange;
    store::StoreManager& store;
    const DataDir& data_dir;
    // The strategy engine: closes of paper cycles, bot writes, pending closes.
    const strategy::engine::EngineEnv& engine;
    // The strategy commands: creating a bot (create live only; none: refused).
    strategy::commands::Env* commands = nullptr;

    // The vault's credential of a venue (none: no key or locked).
    std::function<std::optional<Credential>(std::string_view venue)> credential;
    // The last key reset recorded by the vault, ms (0: none).
    std::function<uint64_t()> vault_reset_at;
    // The bot manager: skip notes, the engine loop, the symbols of live
    // signal positions and whether the signal bots hold live exposure.
    std::function<void(std::string_view symbol, std::string_view code, std::string detail)>
        push_skip;
    std::function<void()> ensure_loop;
    std::function<std::vector<std::string>()> live_signal_symbols;
    std::function<bool()> signal_live_exposure;
    // Why trading may not go on (settings or database unhealthy), or none.
    std::function<std::optional<std::string>()> trading_blocked;
    // The risk level's leverage ceiling (empty: 1).
    std::function<uint8_t()> max_leverage;
    // Wall-clock ms (empty: now_ms()).
    std::function<uint64_t()> clock;
    // The sandbox switch of the unified-client venues (empty: the environment).
    std::function<bool()> sandbox;
    // One diagnostic line (standard error in the app).
    std::function<void(const std::string&)> diag;

    uint64_t now() const { return clock ? clock() : now_ms(); }
    std::optional<Credential> credential_of(const std::string& venue) const {
        return credential ? credential(venue) : std::nullopt;
    }
};

// Writes all records to the store; a failure is kept and written again at
// the next pass, with one note.
void save(const LiveEnv& env);
// Writes all records with `id`'s replaced by `state`, leaving the records
// in memory as they are: a command puts its change in force only once this
// answered ok. The store's (or the data folder's) error otherwise.
Status save_with(const LiveEnv& env, const std::string& id, const LiveState& state);
// The same with `change` made to `id`'s record as it is at the write.
Status save_with(const LiveEnv& env, const std::string& id,
                 const std::function<void(LiveState&)>& change);
// Reads the stored records ("strategy_live_state").
struct StoredRead {
    StoredLive stored;
    std::optional<std::string> raw;
};
StoredRead read_stored(const LiveEnv& env);
// The start-up restore: records back, unreadable entries copied aside and
// their bots stopped, enabled mirrors blind, the loop started when needed.
void restore(const LiveEnv& env);
// The strategy bot a mirror follows goes to "stopped" (dead stays dead).
void stop_bot(const LiveEnv& env, const std::string& bot_id);
// A strategy note at `at_ms`, with the bot's configured symbol, else the
// record's, else empty.
void note(const LiveEnv& env, const std::string& bot_id, const std::string& key,
          std::optional<std::string> detail, uint64_t at_ms);
std::string symbol_of(const LiveEnv& env, const std::string& bot_id);

}  // namespace vorlo::bot::strategy_live
