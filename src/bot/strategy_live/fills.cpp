#include "bot/strategy_live/fills.h"

#include <vector>

#include "exchange/venue/protective_ids.h"

namespace vorlo::bot::strategy_live {

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS strategy_live_fills (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            bot_id TEXT NOT NULL,\n"
    "            seq INTEGER NOT NULL,\n"
    "            ts INTEGER NOT NULL,\n"
    "            client_id TEXT,\n"
    "            order_id INTEGER,\n"
    "            kind TEXT NOT NULL,\n"
    "            signed_qty REAL NOT NULL,\n"
    "            price REAL NOT NULL\n"
    "        );\n"
    "        CREATE INDEX IF NOT EXISTS idx_strategy_live_fills_bot ON "
    "strategy_live_fills(bot_id, seq);";

constexpr const char* kInsert =
    "INSERT INTO strategy_live_fills(bot_id, seq, ts, client_id, order_id, kind, signed_qty, "
    "price) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";

using Fill = StrategyLiveManager::Fill;

constexpr std::string_view kExternal = "external";

// Of the mirror's own orders: every fill but an "external" one, and that
// one when its own stop made it.
bool own_fill(const Fill& f, const std::string& stop_client) {
    return f.kind != kExternal || f.client_id == stop_client;
}

// ?3 own only, ?4 "external", ?5 the own stop's client id (own_fill).
constexpr const char* kCycleSum =
    "SELECT COALESCE(SUM(signed_qty), 0) FROM strategy_live_fills WHERE bot_id = ?1 AND seq = ?2 "
    "AND (?3 = 0 OR kind != ?4 OR client_id = ?5)";
// ?2 own only, ?3 "external", ?4 the own stop's client id.
constexpr const char* kBookedIds =
    "SELECT order_id FROM strategy_live_fills WHERE bot_id = ?1 AND order_id != 0 AND (?2 = 0 OR "
    "kind != ?3 OR client_id = ?4)";

Status write_fills(store::Db& db, const std::vector<Fill>& fills) {
    VORLO_TRY(ensure_table(db));
    VORLO_ASSIGN_OR_RETURN(auto tx, store::Transaction::begin(db));
    VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(kInsert));
    for (const auto& f : fills) {
        st.reset();
        st.bind(1, f.bot_id)
            .bind(2, int64_t{f.seq})
            .bind(3, static_cast<int64_t>(f.ts))
            .bind(4, f.client_id)
            .bind(5, f.order_id)
            .bind(6, f.kind)
            .bind(7, f.signed_qty)
            .bind(8, f.price);
        VORLO_TRY(st.run());
    }
    return tx.commit();
}

}  // namespace

std::string own_stop_fill_client(const std::string& bot_id) {
    return exchange::mirror_owner(bot_id);
}

std::string client_id(const std::string& bot_id, uint32_t seq, uint32_t order_n) {
    // Characters, not bytes: step back over UTF-8 continuation bytes.
    size_t start = bot_id.size();
    for (int n = 0; n < 8 && start > 0; ++n) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(bot_id[start]) & 0xC0) == 0x80) --start;
    }
    return "os" + bot_id.substr(start) + "-" + std::to_string(seq) + "-" + std::to_string(order_n);
}

Status ensure_table(store::Db& db) {
    return db.exec(kCreate);
}

void record_fill(const LiveEnv& env, const std::string& bot_id, uint32_t seq,
                 std::optional<std::string> client, int64_t order_id, double signed_qty,
                 double price, std::string_view kind) {
    std::vector<Fill> fills = env.live.take_unwritten();
    fills.push_back(Fill{.bot_id = bot_id,
                         .seq = seq,
                         .ts = env.now(),
                         .client_id = std::move(client),
                         .order_id = order_id,
                         .signed_qty = signed_qty,
                         .price = price,
                         .kind = std::string(kind)});
    const auto& dir = env.data_dir.path();
    Status st = dir ? env.store.with_connection(
                          *dir, [&](store::Db& db) -> Status { return write_fills(db, fills); })
                    : Status(Err{dir.error()});
    if (st) {
        env.strategy.retract_note(bot_id, {"liveFillWriteFailed"});
        return;
    }
    const size_t kept = fills.size();
    env.live.keep_unwritten(std::move(fills));
    env.strategy.note(bot_id, symbol_of(env, bot_id), "liveFillWriteFailed", st.error(), env.now());
    if (env.diag)
        env.diag("live fill of " + bot_id + " not written (" + std::to_string(kept) +
                 " kept for the next write): " + st.error());
}

void flush_fills(const LiveEnv& env) {
    auto fills = env.live.take_unwritten();
    if (fills.empty()) return;
    const auto& dir = env.data_dir.path();
    Status st = dir ? env.store.with_connection(
                          *dir, [&](store::Db& db) -> Status { return write_fills(db, fills); })
                    : Status(Err{dir.error()});
    if (st) {
        for (const auto& f : fills) env.strategy.retract_note(f.bot_id, {"liveFillWriteFailed"});
        return;
    }
    env.live.keep_unwritten(std::move(fills));
}

std::optional<double> cycle_fill_qty(const LiveEnv& env, const std::string& bot_id, uint32_t seq,
                                     bool own_only) {
    const auto& dir = env.data_dir.path();
    if (!dir) return std::nullopt;
    const std::string stop_client = own_stop_fill_client(bot_id);
    auto r = env.store.with_connection(*dir, [&](store::Db& db) -> Result<double> {
        VORLO_TRY(ensure_table(db));
        VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(kCycleSum));
        st.bind(1, bot_id)
            .bind(2, int64_t{seq})
            .bind(3, int64_t{own_only})
            .bind(4, kExternal)
            .bind(5, stop_client);
        VORLO_ASSIGN_OR_RETURN(auto row, st.step());
        double v = 0;
        if (row) VORLO_TRY(st.read(0, v));
        return v;
    });
    if (!r) return std::nullopt;
    double sum = *r;
    auto pending = env.live.take_unwritten();
    for (const auto& f : pending)
        if (f.bot_id == bot_id && f.seq == seq && (!own_only || own_fill(f, stop_client)))
            sum += f.signed_qty;
    env.live.keep_unwritten(std::move(pending));
    return sum;
}

std::optional<std::set<int64_t>> booked_order_ids(const LiveEnv& env, const std::string& bot_id,
                                                  bool own_only) {
    const auto& dir = env.data_dir.path();
    if (!dir) return std::nullopt;
    const std::string stop_client = own_stop_fill_client(bot_id);
    auto r = env.store.with_connection(*dir, [&](store::Db& db) -> Result<std::set<int64_t>> {
        VORLO_TRY(ensure_table(db));
        VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(kBookedIds));
        st.bind(1, bot_id).bind(2, int64_t{own_only}).bind(3, kExternal).bind(4, stop_client);
        std::set<int64_t> out;
        while (true) {
            VORLO_ASSIGN_OR_RETURN(auto row, st.step());
            if (!row) break;
            int64_t v = 0;
            VORLO_TRY(st.read(0, v));
            out.insert(v);
        }
        return out;
    });
    if (!r) return std::nullopt;
    auto ids = std::move(*r);
    auto pending = env.live.take_unwritten();
    for (const auto& f : pending)
        if (f.bot_id == bot_id && f.order_id != 0 && (!own_only || own_fill(f, stop_client)))
            ids.insert(f.order_id);
    env.live.keep_unwritten(std::move(pending));
    return ids;
}

bool owns_symbol(const LiveEnv& env, std::string_view symbol) {
    for (const auto& [id, s] : env.live.snapshot()) {
        if (!s.enabled && !nonzero(s.synced_qty)) continue;
        if (auto b = env.strategy.bot(id); b && b->config.symbol == symbol) return true;
    }
    return false;
}

bool locks_bot(const LiveEnv& env, const std::string& bot_id) {
    auto s = env.live.get(bot_id);
    return s && visited(*s);
}

}  // namespace vorlo::bot::strategy_live
