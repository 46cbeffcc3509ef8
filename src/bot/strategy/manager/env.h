#pragma once
// What the strategy commands reach outside the manager: the risk settings,
// the exchange's public answers, the signal bots' capital, the clock, and
// the engine's store writes and closes. The entry wires these to the real
// managers; tests hand in their own.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/manager/registry.h"
#include "bot/strategy/model/config.h"
#include "exchange/model.h"
#include "platform/result.h"
#include "risk/model.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::bot::strategy::commands {

struct CloseOutcome {
    bool closed = false;  // a cycle was closed
};

struct Env {
    StrategyManager& manager;

    // Held by every create from its count to its put, so two creates at
    // once cannot both pass the limit of bots.
    std::mutex create_lock;
    // Bots whose row write failed after a command changed them; the engine
    // tick writes them again (retry_unsaved) until the store takes them.
    std::mutex unsaved_mu;
    std::set<std::string> unsaved;

    // Risk settings: the current level's limits and the account balance.
    std::function<risk::model::RiskLimits()> limits;
    std::function<double()> balance;
    // Sum of "capital" over every open signal-bot position.
    std::function<double()> signal_capital;
    std::function<uint64_t()> now_ms;
    // The application data directory, or its error text.
    std::function<Result<std::string>()> data_dir;

    // Exchange, public side. The last price of a market; the USDT symbol
    // list (empty when it cannot be had); Binance futures rules.
    std::function<std::optional<double>(const std::string& exchange_id, model::MarketKind market,
                                        const std::string& symbol)>
        price;
    std::function<std::vector<std::string>(const std::string& exchange_id, bool futures)> symbols;
    std::function<Result<exchange::SymbolRules>(const std::string& symbol)> rules;

    // Engine and store. Each write returns the store's error text; the
    // engine notes a failure itself.
    std::function<Status(const model::StrategyBot&)> save_bot;
    std::function<Status(const model::StrategyBot&, uint64_t now_ms)> insert_bot;
    std::function<void()> save_breaker;
    // The store's error when the settings could not be written.
    std::function<Status(const StrategyRisk&)> save_risk;
    // Closes the open cycle of a bot; the caller holds the phase lock.
    std::function<Result<CloseOutcome>(const std::string& id, model::ExitReason reason,
                                       bool bar_close_only)>
        close_one_locked;
    // Stops every active bot and closes every open cycle; takes the phase
    // lock itself. (closed, unpriced).
    std::function<std::pair<uint32_t, uint32_t>(const std::string& reason)> force_close_all;
    // Stores a bot with its venue and changed cycle, no new fills; the
    // store's error when it refused them.
    std::function<Status(const model::StrategyBot&, const venue::PaperVenue&,
                         const cycle::CycleState&)>
        persist_cycle;
    // The engine's price for closing a bot's cycle.
    std::function<std::optional<double>(const model::StrategyBot&)> close_price;
    std::function<void()> ensure_loop;
    // Why trading may not go on (settings or database unhealthy), or none.
    std::function<std::optional<std::string>()> trading_blocked;

    // The live mirror. Each may be left empty while no bot is mirrored.
    std::function<std::optional<std::string>(const std::string& id)> live_start_refusal;
    std::function<bool(const std::string& id)> live_locks_bot;
    std::function<bool(const std::string& id)> live_held_by_key_reset;
    std::function<Status(const std::string& id)> live_close_held_in_book;
    std::function<std::optional<std::set<std::string>>()> stored_live_ids;

    // Runs one unit of work on the strategy tables in the data directory
    // (store mutex held throughout); its error, or the store's.
    std::function<Status(const std::function<Status(store::Db&)>& work)> with_store;
    // Runs a read that takes long (every cycle, every fill) on the store's
    // reading connection, which holds no lock the writes wait for; the work
    // reads a page at a time and calls `between` between two pages. Its
    // error, or the store's.
    std::function<Status(
        const std::function<Status(store::Db&, const store::trades::Between& between)>& work)>
        reading;
};

}  // namespace vorlo::bot::strategy::commands
