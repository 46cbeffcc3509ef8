// How the strategy engine meets the store: the write of each walk, the bot
// row, the engine's meta keys and the daily equity snapshot.
#include <cmath>
#include <variant>

#include "bot/strategy/engine.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/store/strategy.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::engine {

namespace {

// Serves both as the Status error of the direct writes and as the detail of the failure note;
// save_risk returns a different text for the same condition.
constexpr const char* kNoDir = "app data dir unavailable";

// Turns a failed write into a note on the bot. persist and save_bot return nothing, so this note
// is how their failures show up.
void write_failed(const EngineEnv& env, const model::StrategyBot& bot, std::string detail) {
    env.manager.note(bot.id, bot.config.symbol, "storeWriteFailed", std::move(detail), env.now());
}

// The result points at `bot`, at the cycles inside `rows` and at the value inside `open`. All
// three must stay alive and unmoved until the store call that reads it has returned.
store::strategy::TickWrite tick_write(const model::StrategyBot& bot, const walk::Batch& rows,
                                      const std::optional<cycle::CycleState>& open) {
    store::strategy::TickWrite w;
    w.bot = &bot;
    for (const auto& c : rows.cycles) w.cycles.push_back(&c);
    // The open cycle goes last, after the cycles the walk has ended.
    if (open) w.cycles.push_back(&*open);
    for (const auto& o : rows.orders) w.orders.emplace_back(walk::seq_of(o.client_id), o);
    w.fills = rows.fills;
    w.equity = rows.equity;
    return w;
}

// One transaction: the bot row, then `rows` (cycles, orders, fills,
// samples) and the open cycle.
Status write_rows(const EngineEnv& env, const std::filesystem::path& dir,
                  const model::StrategyBot& bot, const walk::Batch& rows,
                  const std::optional<cycle::CycleState>& open, int64_t now) {
    const auto w = tick_write(bot, rows, open);
    return env.store.strategy(dir,
                              [&](store::Db& db) { return store::strategy::persist(db, w, now); });
}

// A missing data dir, a failed read and an absent key all come back as nullopt, so a caller cannot
// tell them apart.
std::optional<std::string> meta(const EngineEnv& env, const std::string& key) {
    auto dir = env.data_dir.path();
    if (!dir) return std::nullopt;
    auto v = env.store.get_meta(*dir, key);
    if (!v || !*v) return std::nullopt;
    return **v;
}

int64_t now_of(const EngineEnv& env) {
    return static_cast<int64_t>(env.now());
}

// A walk's rows stored at once.
void persist_now(const EngineEnv& env, const model::StrategyBot& bot,
                 const std::optional<cycle::CycleState>& open, walk::Batch rows, int64_t now) {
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
    // On failure the whole merged batch, earlier rows and new ones, goes back to the manager, and
    // the next write for this bot takes it along. The open cycle is not in the batch: a later walk
    // passes its own current state.
    if (auto st = write_rows(env, *dir, bot, all, open, now); !st) {
        env.manager.keep_unwritten(bot.id, std::move(all));
        write_failed(env, bot, st.error());
    }
}

Status write_bot_now(const EngineEnv& env, const model::StrategyBot& bot, int64_t now) {
    auto dir = env.data_dir.path();
    if (!dir) return Err{kNoDir};
    // A bot row never goes to the store ahead of rows still unwritten.
    walk::Batch pending = env.manager.take_unwritten(bot.id);
    Status st;
    if (!pending.empty()) {
        // write_rows stores the bot row in the same transaction as the pending rows, so this
        // branch needs no save_bot. No cycle state is at hand here, hence the nullopt.
        st = write_rows(env, *dir, bot, pending, std::nullopt, now);
        if (!st) env.manager.keep_unwritten(bot.id, std::move(pending));
    } else {
        st = env.store.strategy(
            *dir, [&](store::Db& db) { return store::strategy::save_bot(db, bot, now); });
    }
    // A bot the walk does not write again (a stopped one) is written by
    // retry_unsaved until the store takes it.
    env.manager.set_unsaved(bot.id, !st);
    return st;
}

// For callers without a Status to return: the failure becomes a note, and write_bot_now has
// already marked the bot for a later retry if the store refused the row.
void save_bot_now(const EngineEnv& env, const model::StrategyBot& bot, int64_t now) {
    if (auto st = write_bot_now(env, bot, now); !st) write_failed(env, bot, st.error());
}

// Joins one lambda per kind of write into a single visitor. The using line puts their call
// operators into one overload set. A new alternative in TickWrites::Write fails to compile in both
// visits below until it gets its own lambda.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Makes one write on a database that is already open and hands any error back, so that flush_tick
// can give up the whole commit. The handling of a failure belongs to write_alone.
Status write_queued(store::Db& db, const TickWrites::Write& w) {
    return std::visit(
        Overloaded{
            [&](const TickWrites::Rows& r) {
                // flush_tick has already begun the transaction around this call, hence
                // persist_rows where write_rows calls persist.
                return store::strategy::persist_rows(db, tick_write(r.bot, r.rows, r.open),
                                                     r.now_ms);
            },
            [&](const TickWrites::BotRow& b) {
                return store::strategy::save_bot(db, b.bot, b.now_ms);
            },
            [&](const TickWrites::Cursor& c) {
                return store::strategy::set_cursor(db, c.exchange_id, c.market, c.symbol,
                                                   c.last_close_ms, c.last_close);
            },
            [&](const TickWrites::Meta& m) { return store::put_meta(db, m.key, m.value); },
            [&](const TickWrites::Compact& c) -> Status {
                // std::visit needs the same return type from every branch, so success is turned
                // into an empty Status here.
                VORLO_TRY(store::strategy::compact_equity(db, c.cutoff_ms));
                return {};
            },
        },
        w);
}

// A queued write made at once, with the failure handling of its kind.
void write_alone(const EngineEnv& env, TickWrites::Write& w) {
    // Rows that fail are kept for the next write and noted, and a bot row the store refuses is
    // marked unsaved and noted. The other three kinds drop their failure and are skipped without a
    // data dir. Rows are moved out of `w`, so a write can be passed here only once.
    std::visit(Overloaded{
                   [&](TickWrites::Rows& r) {
                       persist_now(env, r.bot, r.open, std::move(r.rows), r.now_ms);
                   },
                   [&](TickWrites::BotRow& b) { save_bot_now(env, b.bot, b.now_ms); },
                   [&](TickWrites::Cursor& c) {
                       if (auto dir = env.data_dir.path())
                           (void)env.store.strategy(*dir, [&](store::Db& db) {
                               return store::strategy::set_cursor(db, c.exchange_id, c.market,
                                                                  c.symbol, c.last_close_ms,
                                                                  c.last_close);
                           });
                   },
                   [&](TickWrites::Meta& m) {
                       if (auto dir = env.data_dir.path())
                           (void)env.store.set_meta(*dir, m.key, m.value);
                   },
                   [&](TickWrites::Compact& c) {
                       if (auto dir = env.data_dir.path())
                           (void)env.store.strategy(*dir, [&](store::Db& db) {
                               return store::strategy::compact_equity(db, c.cutoff_ms);
                           });
                   },
               },
               w);
}

}  // namespace

void persist(const EngineEnv& env, const model::StrategyBot& bot, venue::PaperVenue& venue,
             const std::optional<cycle::CycleState>& open, walk::Batch batch) {
    // The venue's changed rows take the place of the extra rows, with them.
    walk::Batch rows;
    // Must run before the moves below, since it reads the batch's fills and orders. The sequence
    // number is dropped because tick_write derives it again from the client id.
    for (auto& [seq, o] : walk::sync_orders(venue, open, batch.fills, batch.orders))
        rows.orders.push_back(std::move(o));
    rows.cycles = std::move(batch.cycles);
    rows.fills = std::move(batch.fills);
    rows.equity = std::move(batch.equity);
    if (env.tick) {
        // The time is that of queueing, not of the flush. The caller learns nothing of a later
        // failure; flush_tick deals with it.
        env.tick->writes.emplace_back(TickWrites::Rows{
            .bot = bot, .open = open, .rows = std::move(rows), .now_ms = now_of(env)});
        return;
    }
    persist_now(env, bot, open, std::move(rows), now_of(env));
}

// Writes at once even during a tick, so the returned Status is the store's own answer to this
// change.
Status persist_change(const EngineEnv& env, const model::StrategyBot& bot, venue::PaperVenue& venue,
                      const cycle::CycleState& open) {
    // Checked before take_unwritten, so this return leaves the manager's unwritten rows where they
    // are.
    auto dir = env.data_dir.path();
    if (!dir) return Err{kNoDir};
    walk::Batch rows;
    for (auto& [seq, o] : walk::sync_orders(venue, open, {}, {}))
        rows.orders.push_back(std::move(o));
    walk::Batch earlier = env.manager.take_unwritten(bot.id);
    // A copy, because `earlier` is needed again if the write fails. With two unwritten fills and
    // one changed order, a failure puts back the two fills alone: the caller gets the error, and
    // the refused change is not stored later by another write.
    walk::Batch all = earlier;
    all.merge(std::move(rows));
    if (auto st = write_rows(env, *dir, bot, all, open, now_of(env)); !st) {
        env.manager.keep_unwritten(bot.id, std::move(earlier));
        return st;
    }
    return {};
}

// Ignores the tick queue, unlike save_bot, and reports a failure to the caller without a note.
Status write_bot(const EngineEnv& env, const model::StrategyBot& bot) {
    return write_bot_now(env, bot, now_of(env));
}

// An id whose bot no longer exists is skipped. Each successful save clears the bot's mark through
// write_bot_now, while a failed one is noted again and stays marked for the next call.
void retry_unsaved(const EngineEnv& env) {
    for (const auto& id : env.manager.unsaved_ids())
        if (auto bot = env.manager.bot(id)) save_bot_now(env, *bot, now_of(env));
}

void save_bot(const EngineEnv& env, const model::StrategyBot& bot) {
    if (env.tick) {
        env.tick->writes.emplace_back(TickWrites::BotRow{.bot = bot, .now_ms = now_of(env)});
        return;
    }
    save_bot_now(env, bot, now_of(env));
}

void set_cursor(const EngineEnv& env, const std::string& exchange_id, model::MarketKind market,
                const std::string& symbol, const walk::Feed& feed) {
    // The cursor's last_close is taken from the feed's mark. In a tick's shared commit the cursor
    // lands together with the rows queued beside it, or not at all.
    TickWrites::Write w =
        TickWrites::Cursor{.exchange_id = exchange_id,
                           .market = std::string(model::text(market)),
                           .symbol = symbol,
                           .last_close_ms = static_cast<int64_t>(feed.last_close_ms),
                           .last_close = feed.mark};
    if (env.tick)
        env.tick->writes.push_back(std::move(w));
    else
        write_alone(env, w);
}

void compact_equity(const EngineEnv& env, int64_t cutoff_ms) {
    TickWrites::Write w = TickWrites::Compact{.cutoff_ms = cutoff_ms};
    if (env.tick)
        env.tick->writes.push_back(std::move(w));
    else
        write_alone(env, w);
}

void flush_tick(const EngineEnv& env, TickWrites& q) {
    // A moved-from vector has no guaranteed content, so it is cleared to leave the queue empty for
    // the next tick.
    std::vector<TickWrites::Write> writes = std::move(q.writes);
    q.writes.clear();
    if (writes.empty()) return;
    // Rows a failed earlier write left go first, with their bot's first
    // write here, exactly as that write would have taken them at once.
    for (auto& w : writes) {
        // Only a bot's first write finds earlier rows, since taking them empties the manager's
        // store. They are merged in front of the new ones to keep fills and cycles in order.
        if (auto* r = std::get_if<TickWrites::Rows>(&w)) {
            walk::Batch all = env.manager.take_unwritten(r->bot.id);
            all.merge(std::move(r->rows));
            r->rows = std::move(all);
        } else if (auto* b = std::get_if<TickWrites::BotRow>(&w)) {
            walk::Batch pending = env.manager.take_unwritten(b->bot.id);
            if (pending.empty()) continue;
            // A BotRow write has no room for rows, so it becomes a Rows write, which stores the
            // bot row as well.
            TickWrites::Rows rows{.bot = std::move(b->bot),
                                  .open = std::nullopt,
                                  .rows = std::move(pending),
                                  .now_ms = b->now_ms};
            // `b` points into `w`, and this assignment destroys what it points to. Everything
            // needed from it must be in `rows` by now.
            w = std::move(rows);
        }
    }
    if (auto dir = env.data_dir.path()) {
        // One commit for the tick: each commit costs several disk syncs.
        auto st = env.store.strategy(*dir, [&](store::Db& db) -> Status {
            auto tx = store::Transaction::begin(db);
            if (!tx) return Err{tx.error()};
            // The first failing write leaves the lambda before the commit, and the writes are then
            // made singly below.
            for (const auto& w : writes) VORLO_TRY(write_queued(db, w));
            return tx->commit();
        });
        if (st) return;
    }
    // Reached without a data dir or after a failed commit; made singly, one refused write does not
    // hold up the rest. If a bot has two Rows writes and the first fails, persist_now keeps its
    // rows, and the second takes them along in front of its own.
    for (auto& w : writes) write_alone(env, w);
}

// meta() reads the store and not the queue, so a value set during a tick is not seen by it until
// the flush.
void set_meta(const EngineEnv& env, const std::string& key, const std::string& value) {
    TickWrites::Write w = TickWrites::Meta{.key = key, .value = value};
    if (env.tick)
        env.tick->writes.push_back(std::move(w));
    else
        write_alone(env, w);
}

// Written at once even during a tick, so the caller gets the store's answer.
Status save_risk(const EngineEnv& env, const StrategyRisk& risk) {
    const auto& dir = env.data_dir.path();
    if (!dir) return Err{"appDataDirUnavailable"};
    return env.store.set_meta(*dir, "strategy_risk", risk_text(risk));
}

void save_breaker(const EngineEnv& env) {
    set_meta(env, "strategy_portfolio_peak", num_text(env.manager.portfolio_peak()));
    set_meta(env, "strategy_portfolio_tripped_day", std::to_string(env.manager.tripped_day()));
}

// Writes the whole map each time, so a close that is no longer pending disappears from the store,
// and an empty map replaces the last one.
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

// Costs one comparison until the day changes. On a new day the stored snapshot, if there is one,
// goes to the manager, and only what the manager hands back is written under that day's key.
void roll_day(const EngineEnv& env, uint64_t day_start_ms) {
    if (day_start_ms == env.manager.day_snapshot_day()) return;
    auto fresh = env.manager.roll_day(day_start_ms, read_day_snapshot(env, day_start_ms));
    if (!fresh) return;
    Json j = Json::object();
    for (const auto& [id, v] : *fresh) j[id] = v;
    set_meta(env, day_key(day_start_ms), model::compact_text(j));
}

}  // namespace vorlo::bot::strategy::engine
