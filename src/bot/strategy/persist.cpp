// How the strategy engine meets the store: the write of each walk, the bot
// row, the engine's meta keys and the daily equity snapshot.
#include <cmath>

#include "bot/strategy/engine.h"
#include "bot/strategy/model/json_text.h"
#include "platform/text.h"
#include "store/strategy.h"

namespace vorlo::bot::strategy::engine {

namespace {

constexpr const char* kNoDir = "app data dir unavailable";

void write_failed(const EngineEnv& env, const model::StrategyBot& bot, std::string detail) {
    env.manager.note(bot.id, bot.config.symbol, "storeWriteFailed", std::move(detail), env.now());
}

// One transaction: the bot row, then `rows` (cycles, orders, fills,
// samples) and the open cycle.
Status write_rows(const EngineEnv& env, const std::filesystem::path& dir,
                  const model::StrategyBot& bot, const walk::Batch& rows,
                  const std::optional<cycle::CycleState>& open) {
    store::strategy::TickWrite w;
    w.bot = &bot;
    for (const auto& c : rows.cycles) w.cycles.push_back(&c);
    if (open) w.cycles.push_back(&*open);
    for (const auto& o : rows.orders) w.orders.emplace_back(walk::seq_of(o.client_id), o);
    w.fills = rows.fills;
    w.equity = rows.equity;
    const int64_t now = static_cast<int64_t>(env.now());
    return env.store.strategy(dir,
                              [&](store::Db& db) { return store::strategy::persist(db, w, now); });
}

std::optional<std::string> meta(const EngineEnv& env, const std::string& key) {
    auto dir = env.data_dir.path();
    if (!dir) return std::nullopt;
    auto v = env.store.get_meta(*dir, key);
    if (!v || !*v) return std::nullopt;
    return **v;
}

}  // namespace

void persist(const EngineEnv& env, const model::StrategyBot& bot, venue::PaperVenue& venue,
             const std::optional<cycle::CycleState>& open, walk::Batch batch) {
    // The venue's changed rows take the place of the extra rows, with them.
    walk::Batch rows;
    for (auto& [seq, o] : walk::sync_orders(venue, open, batch.fills, batch.orders))
        rows.orders.push_back(std::move(o));
    rows.cycles = std::move(batch.cycles);
    rows.fills = std::move(batch.fills);
    rows.equity = std::move(batch.equity);
    // A failed earlier write goes first, so its fills and ended cycles are
    // stored once and in order.
    walk::Batch all = env.manager.take_unwritten(bot.id);
    all.merge(std::move(rows));
    auto dir = env.data_dir.path();
    if (!dir) {
        env.manager.keep_unwritten(bot.id, std::move(all));
        write_failed(env, bot, kNoDir);
        return;
    }
    if (auto st = write_rows(env, *dir, bot, all, open); !st) {
        env.manager.keep_unwritten(bot.id, std::move(all));
        write_failed(env, bot, st.error());
    }
}

void save_bot(const EngineEnv& env, const model::StrategyBot& bot) {
    auto dir = env.data_dir.path();
    if (!dir) {
        write_failed(env, bot, kNoDir);
        return;
    }
    // A bot row never goes to the store ahead of rows still unwritten.
    walk::Batch pending = env.manager.take_unwritten(bot.id);
    Status st;
    if (!pending.empty()) {
        st = write_rows(env, *dir, bot, pending, std::nullopt);
        if (!st) env.manager.keep_unwritten(bot.id, std::move(pending));
    } else {
        const int64_t now = static_cast<int64_t>(env.now());
        st = env.store.strategy(
            *dir, [&](store::Db& db) { return store::strategy::save_bot(db, bot, now); });
    }
    if (!st) write_failed(env, bot, st.error());
}

void set_meta(const EngineEnv& env, const std::string& key, const std::string& value) {
    auto dir = env.data_dir.path();
    if (!dir) return;
    (void)env.store.set_meta(*dir, key, value);
}

void save_risk(const EngineEnv& env, const StrategyRisk& risk) {
    set_meta(env, "strategy_risk", risk_text(risk));
}

void save_breaker(const EngineEnv& env) {
    set_meta(env, "strategy_portfolio_peak", num_text(env.manager.portfolio_peak()));
    set_meta(env, "strategy_portfolio_tripped_day", std::to_string(env.manager.tripped_day()));
}

void save_pending_closes(const EngineEnv& env) {
    model::PendingCloses m;
    for (const auto& [id, reason] : env.manager.pending_closes()) m[id] = reason;
    set_meta(env, "strategy_pending_close", model::pending_closes_text(m));
}

std::optional<StrategyManager::DaySnapshot> read_day_snapshot(const EngineEnv& env,
                                                              uint64_t day_start_ms) {
    auto text = meta(env, day_key(day_start_ms));
    if (!text) return std::nullopt;
    auto snap = json::read_text<StrategyManager::DaySnapshot>(*text);
    if (!snap) return std::nullopt;
    return std::move(*snap);
}

void roll_day(const EngineEnv& env, uint64_t day_start_ms) {
    if (day_start_ms == env.manager.day_snapshot_day()) return;
    auto fresh = env.manager.roll_day(day_start_ms, read_day_snapshot(env, day_start_ms));
    if (!fresh) return;
    Json j = Json::object();
    for (const auto& [id, v] : *fresh) j[id] = v;
    set_meta(env, day_key(day_start_ms), model::compact_text(j));
}

}  // namespace vorlo::bot::strategy::engine
