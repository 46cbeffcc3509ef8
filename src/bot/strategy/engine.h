#pragma once
// The strategy engine inside the app: the strategy phase of each engine tick
// (bars per market and symbol, gates, the walk of every bot, pending closes,
// the portfolio breaker, equity thinning), the closes outside the walk, the
// writes of each walk and the start-up restore.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bot/strategy/driver.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy/walk.h"
#include "exchange/market_data.h"
#include "platform/data_dir.h"
#include "platform/result.h"
#include "store/store.h"

namespace vorlo::bot::strategy::engine {

struct TickWrites;

// One page of Binance's funding-rate history.
using FundingFetch = std::function<Result<std::vector<exchange::FundingRow>>(
    std::string_view symbol, uint64_t from, uint64_t to, uint32_t limit)>;

// What the engine reaches of the rest of the app. Empty hooks answer as
// the comment says.
struct EngineEnv {
    StrategyManager& manager;
    store::StoreManager& store;
    const DataDir& data_dir;
    // Wall-clock ms (empty: now_ms()).
    std::function<uint64_t()> clock;
    // Where the one-minute klines are asked for.
    std::function<exchange::BinanceBases()> bases;
    // Binance's funding-rate history (empty: every request fails).
    FundingFetch funding;
    // The Binance futures symbol's order rules (empty or none: no rules).
    std::function<std::optional<model::LotRules>(const std::string& symbol)> symbol_rules;
    // The exchange's last price for the bot's market and symbol.
    std::function<std::optional<double>(const model::StrategyBot& bot)> last_price;
    // BTC regime is "break" (empty: calm).
    std::function<bool()> btc_break;
    // Refreshes the market-trend cache; then 1 "up", 0 known and not up,
    // 2 unknown (empty: unknown).
    std::function<void()> refresh_trend;
    std::function<uint8_t(uint64_t now_ms)> trend_up;
    // The risk level's leverage ceiling (empty: 1).
    std::function<uint8_t()> max_leverage;
    // The bot manager's skip notes and its engine loop.
    std::function<void(std::string_view kind, std::string_view code, std::string detail)> push_skip;
    std::function<void()> ensure_loop;
    // Resume gates of the restore (empty: nothing blocks).
    std::function<std::optional<std::string>()> trading_blocked;
    std::function<std::optional<std::string>(const model::StrategyBot&)> check;
    std::function<std::optional<std::string>(const model::StrategyBot&)> reservation_check;
    // Ids of bots with stored live-mirroring state; none when unreadable
    // (empty: no bot is mirrored).
    std::function<std::optional<std::set<std::string>>()> stored_live_ids;
    // The validation's figures the bar driver asks before it opens a cycle.
    driver::Checks checks;
    // A phase spends at most this long on requests; groups after it are
    // left for the next tick.
    uint64_t phase_budget_ms = 2'500;
    // Set by the phase for its own writes: they are queued here and stored
    // in one transaction at the phase's end (empty: every write at once).
    TickWrites* tick = nullptr;

    uint64_t now() const;
};

// Wall-clock ms since the epoch; 0 before it.
uint64_t now_ms();
// "strategy_equity_day." + YYYYMMDD of the UTC day of `ms`.
std::string day_key(uint64_t ms);

struct Gates {
    bool portfolio_tripped = false;
    bool btc_break = false;
    uint8_t btc_trend = 2;  // 0 known and not up, 1 up, 2 unknown
    uint8_t max_leverage = 1;
};
Gates read_gates(const EngineEnv& env);

// One strategy phase of the engine tick.
void strategy_phase(const EngineEnv& env);

// One bot of a group, under the phase lock.
void walk_bot(const EngineEnv& env, const std::string& bot_id, const walk::FeedKey& key,
              const std::vector<model::Bar>& bars, const Gates& gates, uint64_t now,
              uint64_t prior_cursor, const std::optional<model::LotRules>& rules);

// Adds funding rates to futures bars (the funding-unknown flag where an
// 8-hour funding time has no known rate).
void attach_funding(const EngineEnv& env, const std::string& symbol, std::vector<model::Bar>& bars);

// Closes. The caller of the *_locked ones holds the phase lock.
struct CloseCounts {
    uint32_t closed = 0;
    uint32_t failed = 0;
    bool operator==(const CloseCounts&) const = default;
};
// True: closed; false: nothing to close; "botUnknown" or "priceUnavailable".
// At `at` when given (the price a real close filled at).
Result<bool> close_one_locked(const EngineEnv& env, const std::string& bot_id,
                              model::ExitReason exit, bool prefer_feed,
                              std::optional<double> at = std::nullopt);
CloseCounts close_ids_locked(const EngineEnv& env, const std::vector<std::string>& ids,
                             model::ExitReason exit, bool prefer_feed);
// Takes the phase lock, stops every active bot and closes every cycle.
CloseCounts force_close_all(const EngineEnv& env, std::string_view reason);
// "portfolioDd", "dailyStop" and "remoteKill" as themselves, anything else "manual".
model::ExitReason close_reason(std::string_view reason);
// The exchange's price, else a bar close at most 180 s old.
std::optional<double> close_price(const EngineEnv& env, const model::StrategyBot& bot);

struct FundingWindow {
    std::vector<std::pair<uint64_t, double>> rates;
    bool incomplete = false;
    // When incomplete: rates are known only before this time.
    std::optional<uint64_t> cutoff_ms;
};
// Pages of up to 200 rates while full ones come, at most 200 requests.
FundingWindow funding_window(const FundingFetch& fetch, std::string_view symbol, uint64_t from_ms,
                             uint64_t to_ms);
FundingWindow funding_window(const EngineEnv& env, std::string_view symbol, uint64_t from_ms,
                             uint64_t to_ms);

// Writes. Failures become "storeWriteFailed" notes; a failed walk's rows are
// kept and written with the bot's next write, so nothing booked is lost.
void persist(const EngineEnv& env, const model::StrategyBot& bot, venue::PaperVenue& venue,
             const std::optional<cycle::CycleState>& open, walk::Batch batch);
// A command's change of a bot and its open cycle, written at once with the
// bot's rows still unwritten; its answer is the store's. A refused write
// keeps only those earlier rows: the command puts its change back.
Status persist_change(const EngineEnv& env, const model::StrategyBot& bot, venue::PaperVenue& venue,
                      const cycle::CycleState& open);
void save_bot(const EngineEnv& env, const model::StrategyBot& bot);
// The bot's row written at once, after its rows still unwritten; the store's
// error, noted by the caller. A refused one is written again by retry_unsaved.
Status write_bot(const EngineEnv& env, const model::StrategyBot& bot);
// Bots whose rows the store refused, written again as the manager holds them
// (a stop that must last); under the phase lock.
void retry_unsaved(const EngineEnv& env);
void set_meta(const EngineEnv& env, const std::string& key, const std::string& value);
// Written at once, so its answer is the store's: its error,
// "appDataDirUnavailable" without a data directory.
Status save_risk(const EngineEnv& env, const StrategyRisk& risk);
void save_breaker(const EngineEnv& env);
void save_pending_closes(const EngineEnv& env);
void set_cursor(const EngineEnv& env, const std::string& exchange_id, model::MarketKind market,
                const std::string& symbol, const walk::Feed& feed);
void compact_equity(const EngineEnv& env, int64_t cutoff_ms);

// The writes of one phase, in the order made. While the phase holds its lock
// no other write reaches a strategy row, so storing them together at its end
// keeps every row's order; a crash leaves the store before or after the
// whole phase.
struct TickWrites {
    struct Rows {
        model::StrategyBot bot;
        std::optional<cycle::CycleState> open;
        walk::Batch rows;
        int64_t now_ms = 0;
    };
    struct BotRow {
        model::StrategyBot bot;
        int64_t now_ms = 0;
    };
    struct Cursor {
        std::string exchange_id, market, symbol;
        int64_t last_close_ms = 0;
        double last_close = 0;
    };
    struct Meta {
        std::string key, value;
    };
    struct Compact {
        int64_t cutoff_ms = 0;
    };
    using Write = std::variant<Rows, BotRow, Cursor, Meta, Compact>;
    std::vector<Write> writes;
};
// Stores the queued writes in one transaction and empties the queue. When
// that fails each write is tried alone, as if it had been made at once: a
// walk's rows that still fail are kept for the bot's next write.
void flush_tick(const EngineEnv& env, TickWrites& q);
// The stored snapshot of that day, when it reads as bot id -> number.
std::optional<StrategyManager::DaySnapshot> read_day_snapshot(const EngineEnv& env,
                                                              uint64_t day_start_ms);
// Rolls the daily equity snapshot to the day starting at `day_start_ms`.
void roll_day(const EngineEnv& env, uint64_t day_start_ms);

// Once at start-up, under the phase lock throughout.
void restore(const EngineEnv& env);
// What keeps a stored running bot from resuming, in the start-up's order:
// the data-health gate, the configuration check, the budget reservation.
std::optional<std::string> resume_refusal(const EngineEnv& env, const model::StrategyBot& bot);

}  // namespace vorlo::bot::strategy::engine
