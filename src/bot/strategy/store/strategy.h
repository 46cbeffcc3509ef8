#pragma once
// The strategy tables: bots, cycles, paper orders, fills, equity samples and
// the bar cursor of each market feed. Every function here runs on the open
// connection that StoreManager::strategy hands its unit of work, and returns
// database failures as the database's own message text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/venue.h"
#include "bot/strategy/walk.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "store/db.h"

namespace vorlo::store::strategy {

namespace model = bot::strategy::model;
namespace cycle = bot::strategy::cycle;
namespace walk = bot::strategy::walk;

// Creates the six tables and their indexes; "strategy table migration
// failed" on any error. A step of store::migrate_all.
Status migrate(Db& db);

// The bot's run values kept in "runtime_json".
struct Runtime {
    uint64_t next_decision_ms = 0;               // "nextDecisionMs"
    uint32_t chain_cycles = 0;                   // "chainCycles"
    bool start_triggered = false;                // "startTriggered"
    model::Utilisation util;                     // "util"
    double max_dd_quote = 0;                     // "maxDdQuote"
    std::optional<model::StopPause> stop_pause;  // "stopPause"
    bool pauses_after_stop = true;               // "pausesAfterStop": always written true

    static Runtime of(const model::StrategyBot& bot);
    void apply(model::StrategyBot& bot) const;
    bool operator==(const Runtime&) const = default;
};
void to_json(Json& j, const Runtime& v);
// Every key optional (missing: 0, false or absent, "pausesAfterStop" false),
// unknown keys ignored, a repeated key refused.
Status read_json(const json::Ctx& c, const json::Value& v, Runtime& out);
std::string runtime_text(const Runtime& r);
Result<Runtime> read_runtime_text(std::string_view text);

// Everything one walk of one bot stores, in one transaction.
struct TickWrite {
    std::vector<const cycle::CycleState*> cycles;  // ended ones first, then the open one
    std::vector<std::pair<uint32_t, model::SimOrder>> orders;  // (seq, order)
    std::vector<std::pair<uint32_t, model::Fill>> fills;       // (seq, fill)
    std::vector<walk::EquitySample> equity;
    const model::StrategyBot* bot = nullptr;
};

// Upserts the bot's row; "kind", "exchange_id", "paper" and "created_at"
// keep their first values. Opens no transaction of its own.
Status save_bot(Db& db, const model::StrategyBot& bot, int64_t now_ms);
// The tick write: bot row, cycles, orders, fills and samples, all or nothing.
Status persist(Db& db, const TickWrite& w, int64_t now_ms);
// The same rows inside the caller's transaction.
Status persist_rows(Db& db, const TickWrite& w, int64_t now_ms);
// Upserts the feed's cursor row, whatever its previous value.
Status set_cursor(Db& db, std::string_view exchange_id, std::string_view market,
                  std::string_view symbol, int64_t last_close_ms, double last_close);
// Thins samples before `cutoff_ms` to the newest of each bot and hour;
// the number of rows deleted.
Result<int64_t> compact_equity(Db& db, int64_t cutoff_ms);

// Reads one row whose first eight columns are client_id, role, side, type,
// price, qty, state, active_from_leg; none when any of them does not read.
std::optional<model::SimOrder> order_from_row(const Stmt& row);
inline constexpr const char* kOrderColumns =
    "client_id, role, side, type, price, qty, state, active_from_leg";
// The bot's stored orders in state "open"; unreadable rows passed over.
Result<std::vector<model::SimOrder>> load_open_orders(Db& db, const std::string& bot_id);

// Rows the restore could not read; reported, never changed.
struct UnreadableRows {
    std::vector<std::string> bots;                         // configuration unreadable
    std::vector<std::pair<std::string, uint32_t>> cycles;  // (bot id, seq): state unreadable
};

// What the start-up restore reads.
struct Restored {
    std::vector<model::StrategyBot> bots;  // not archived, oldest first
    std::vector<cycle::CycleState> open_cycles;
    std::vector<std::pair<std::string, bot::strategy::venue::PaperVenue>> venues;
    std::vector<std::pair<walk::FeedKey, walk::Feed>> feeds;
    UnreadableRows unreadable;
    std::vector<std::string> runtime_ids;  // runtime unreadable or without pausesAfterStop
};
// One unit of work; any database error fails it whole.
Result<Restored> load_restore(Db& db);

}  // namespace vorlo::store::strategy
