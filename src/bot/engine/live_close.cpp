#include "bot/engine/live_close.h"

#include <algorithm>
#include <cmath>

#include "exchange/closing_fills.h"
#include "exchange/model.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"
#include "platform/json_reader.h"

namespace vorlo::bot::engine {

namespace {

bool positive_finite(double v) {
    return v > 0 && std::isfinite(v);
}

const exchange::FuturesPosition* held_on(const exchange::FuturesAccount& account,
                                         std::string_view symbol) {
    for (const auto& p : account.positions)
        if (p.symbol == symbol && p.positionAmt != 0) return &p;
    return nullptr;
}

}  // namespace

namespace {

struct StoredLeftover {
    std::string exchange_id;
    std::string symbol;
    std::vector<int64_t> ids;
    BotKind bot_kind;
};

Status read_json(const json::Ctx& c, const json::Value& v, StoredLeftover& out) {
    json::ObjectReader rd(c, v, "Leftover");
    rd.req("exchangeId", out.exchange_id)
        .req("symbol", out.symbol)
        .req("ids", out.ids)
        .req("botKind", out.bot_kind);
    return rd.finish();
}

struct StoredLeftovers {
    std::vector<StoredLeftover> leftovers;
};

Status read_json(const json::Ctx& c, const json::Value& v, StoredLeftovers& out) {
    json::ObjectReader rd(c, v, "Leftovers");
    rd.def("leftovers", out.leftovers);
    return rd.finish();
}

}  // namespace

LeftoverShelf store_shelf(store::StoreManager& store, const DataDir& data_dir) {
    return LeftoverShelf{[&store, &data_dir]() -> Result<std::optional<std::string>> {
                             VORLO_ASSIGN_OR_RETURN(auto dir, data_dir.path());
                             return store.get_meta(dir, kLeftoversMetaKey);
                         },
                         [&store, &data_dir](const std::string& text) {
                             if (auto dir = data_dir.path(); dir.ok())
                                 (void)store.set_meta(*dir, kLeftoversMetaKey, text);
                         }};
}

std::string leftovers_text(const std::vector<Leftover>& list) {
    Json rows = Json::array();
    for (const auto& l : list) {
        Json row = Json::object();
        row["exchangeId"] = l.exchange_id;
        row["symbol"] = l.symbol;
        row["ids"] = l.ids;
        row["botKind"] = l.bot_kind;
        rows.push_back(std::move(row));
    }
    Json out = Json::object();
    out["leftovers"] = std::move(rows);
    return out.dump();
}

std::optional<std::vector<Leftover>> read_leftovers(std::string_view text) {
    auto stored = json::read_text<StoredLeftovers>(text, 8);
    if (!stored) return std::nullopt;
    std::vector<Leftover> out;
    for (auto& l : stored->leftovers)
        out.push_back(
            {std::move(l.exchange_id), std::move(l.symbol), std::move(l.ids), l.bot_kind});
    return out;
}

void Leftovers::load() const {
    if (loaded_) return;
    if (!shelf_.read) {
        loaded_ = true;
        return;
    }
    const auto text = shelf_.read();
    if (!text.ok()) return;  // tried again at the next use
    loaded_ = true;
    if (!*text) return;
    auto stored = read_leftovers(**text);
    if (!stored) return;
    // Those added before the first read stay, after the stored ones.
    for (auto& l : list_) stored->push_back(std::move(l));
    list_ = std::move(*stored);
}

void Leftovers::save() const {
    // What could not be read is not written over.
    if (loaded_ && shelf_.write) shelf_.write(leftovers_text(list_));
}

void Leftovers::add(Leftover l) {
    std::lock_guard lk(mu_);
    load();
    list_.push_back(std::move(l));
    save();
}

std::vector<Leftover> Leftovers::on(std::string_view exchange_id) const {
    std::lock_guard lk(mu_);
    load();
    std::vector<Leftover> out;
    for (const auto& l : list_)
        if (l.exchange_id == exchange_id) out.push_back(l);
    return out;
}

std::vector<std::string> Leftovers::venues() const {
    std::lock_guard lk(mu_);
    load();
    std::vector<std::string> out;
    for (const auto& l : list_)
        if (std::find(out.begin(), out.end(), l.exchange_id) == out.end())
            out.push_back(l.exchange_id);
    return out;
}

void Leftovers::settle(const Leftover& done, std::vector<int64_t> kept) {
    std::lock_guard lk(mu_);
    load();
    std::erase(list_, done);
    if (!kept.empty())
        list_.push_back({done.exchange_id, done.symbol, std::move(kept), done.bot_kind});
    save();
}

size_t Leftovers::count_for(BotKind kind) const {
    std::lock_guard lk(mu_);
    load();
    size_t n = 0;
    for (const auto& l : list_)
        if (l.bot_kind == kind) n += l.ids.size();
    return n;
}

void cancel_leftovers(LiveEnv& env, const Credential& cred, const model::OpenPosition& p) {
    std::vector<int64_t> ids;
    if (p.stop_algo_id) ids.push_back(*p.stop_algo_id);
    if (p.tp_algo_id) ids.push_back(*p.tp_algo_id);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) env.sleeper.sleep_ms(1'000);
        if (env.exchange.cancel_own_orders(cred, p.symbol, ids).ok()) return;
    }
    env.desk.push_skip(p.symbol, "liveLeftoverOrders", std::nullopt);
    // Remembered even without a saved id: its own stop may rest unnamed.
    env.leftovers.add({p.exchange_id, p.symbol, std::move(ids), p.bot_kind});
}

void retry_leftovers(LiveEnv& env, const Credential& cred, const std::vector<std::string>& in_use) {
    for (const Leftover& l : env.leftovers.on(cred.exchange_id)) {
        // A symbol traded again keeps every own order but the remembered.
        const bool used = std::find(in_use.begin(), in_use.end(), l.symbol) != in_use.end();
        if (used && l.ids.empty()) {
            env.leftovers.settle(l, {});
            continue;
        }
        const bool gone = env.exchange.cancel_own_orders(cred, l.symbol, l.ids, used).ok();
        // Kept, and tried again each pass, until none is left.
        if (gone) env.leftovers.settle(l, {});
    }
}

exchange::HowClosed own_share(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                              std::optional<double> account) {
    auto rules = env.exchange.symbol_rules(cred, p.symbol);
    const double step = rules.ok() ? rules->step_size : 0;
    exchange::KnownPosition known;
    known.is_long = p.direction == signal::Direction::Long;
    known.qty = p.qty;
    known.tolerance = step > 0 ? step / 2 : p.qty * 1e-9;
    known.opened_ms = exchange::venue_ms_at(env.exchange, p.opened_at, wall_ms(env.clock));
    known.entry_order = p.entry_order_id;
    // Its partial take is its own close, whatever venue: its fills are
    // never someone else's.
    if (p.partial_order_id) known.own_orders.insert(*p.partial_order_id);
    for (const auto& id : {p.stop_algo_id, p.tp_algo_id})
        if (id) known.protectives.push_back(*id);
    known.take_profit = p.tp_algo_id;
    known.account = account;
    return exchange::how_closed(env.exchange, cred, p.symbol, known);
}

bool closed_on_account(LiveEnv& env, const Credential& cred, const model::OpenPosition& p) {
    const exchange::HowClosed how = own_share(env, cred, p, 0.0);
    return how.closed && !how.unknown;
}

store::TradeRecord settle(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                          std::string_view reason, double exit_price, bool own_fill,
                          const exchange::HowClosed* how) {
    std::optional<LiveFillSummary> summary;
    // The fills that closed its own share, beside anyone else's on the
    // symbol: booked from them when they close all of it.
    if (how && how->fills && how->fills->qty > 0 && how->fills->avg_price > 0 &&
        how->fills->qty >= p.qty * (1 - 1e-9)) {
        const auto& in = how->entry;
        const bool entry_seen = in.qty > 0 && in.avg_price > 0;
        const bool usdt = how->fills->fees_all_usdt && (!entry_seen || in.fees_all_usdt);
        if (!usdt) env.desk.push_skip(p.symbol, "liveFeeNotUsdt", std::nullopt);
        summary = LiveFillSummary{usdt,
                                  how->fills->commission + (entry_seen ? in.commission : 0),
                                  entry_seen ? in.avg_price : p.entry,
                                  how->fills->avg_price,
                                  p.qty,
                                  true};
        return live_trade_record(p, *summary, reason, wall_ms(env.clock));
    }
    auto trades = env.exchange.user_trades(cred, p.symbol, settle_search_start(p));
    if (trades.ok()) {
        if (auto f = exchange::summarize_fills(*trades, p.direction == signal::Direction::Long,
                                               p.entry_order_id)) {
            if (!f->feesAllUsdt) env.desk.push_skip(p.symbol, "liveFeeNotUsdt", std::nullopt);
            summary = LiveFillSummary{f->feesAllUsdt,  f->commissionSum, f->entryAvgPrice,
                                      f->exitAvgPrice, f->exitQty,       true};
        }
    }
    if (!summary) {
        env.desk.push_skip(p.symbol, "liveFillsUnavailable", std::nullopt);
        summary = fallback_summary(p, exit_price, own_fill);
    }
    return live_trade_record(p, *summary, reason, wall_ms(env.clock));
}

store::TradeRecord settle_closed(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                                 double reference_price, const exchange::HowClosed& how) {
    using By = exchange::HowClosed::By;
    std::string reason = "exchangeClosed";
    double price = reference_price;
    // Its own stop carried out ends it, whatever fired on the symbol since.
    if (how.by == By::Stop) {
        reason = p.stop_at_breakeven ? "breakeven" : "sl";
        price = p.stop_at_breakeven ? p.entry : p.sl;
    } else if (how.by == By::TakeProfit) {
        reason = "tp";
        price = p.tp;
    }
    // A record the store can keep: never a price that is not a number.
    if (!positive_finite(price)) price = p.entry;
    // Nothing of its own stays on a symbol it no longer holds anything of.
    cancel_leftovers(env, cred, p);
    return settle(env, cred, p, reason, price, false, &how);
}

store::TradeRecord settle_closed(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                                 double reference_price) {
    return settle_closed(env, cred, p, reference_price, own_share(env, cred, p, std::nullopt));
}

Result<store::TradeRecord> close_live(LiveEnv& env, const model::OpenPosition& p,
                                      std::string_view reason, double reference_price) {
    const uint64_t reset_at = env.desk.vault_reset_at();
    if (reset_at != 0 && p.opened_at <= reset_at) return Err{"liveKeyReplacedHeld"};
    auto cred = env.desk.credential(p.exchange_id);
    if (!cred) return Err{"liveVaultLocked"};

    auto account = env.exchange.futures_account(*cred);
    if (!account.ok()) return Err{"liveCloseFailed"};
    const exchange::FuturesPosition* held = held_on(*account, p.symbol);
    exchange::FuturesAccount again;
    if (!held) {
        // An empty answer is not proof the position is gone, nor are two:
        // it is settled as closed by the exchange only once the account
        // shows how it closed. Read again first (one that cannot be read
        // is read again, as a close's own reads are): held, it is closed.
        auto second = env.exchange.futures_account(*cred);
        for (int look = 0; !second.ok() && look < exchange::kCloseLooks; ++look) {
            env.sleeper.sleep_ms(1'000);
            second = env.exchange.futures_account(*cred);
        }
        if (!second.ok()) return Err{"liveCloseFailed"};
        again = std::move(*second);
        held = held_on(again, p.symbol);
    }
    // Only what of the symbol is its own is closed: after its stop or
    // take-profit, or someone else's close, nothing of the user's is, and
    // what the fills cannot tell yet is left until they can.
    const exchange::HowClosed how = own_share(env, *cred, p, held ? held->positionAmt : 0.0);
    if (how.closed && !how.unknown) return settle_closed(env, *cred, p, reference_price, how);
    // Unproved: nothing is sent, cancelled or booked; a later close reads again.
    if (!held || !how.fills) return Err{"liveCloseFailed"};
    const bool is_long = p.direction == signal::Direction::Long;
    if (is_long ? held->positionAmt < 0 : held->positionAmt > 0)
        return Err{"liveDirectionMismatch"};

    if (how.beyond > 0 && !how.unknown) {
        // Its own share alone; what the account holds beyond it stays.
        if (!flatten_confirmed(env, *cred, p.symbol, how.own, is_long, how.beyond))
            return Err{"liveCloseFailed"};
        cancel_leftovers(env, *cred, p);
        // Booked from its close's own fills, beside the others'.
        const exchange::HowClosed after = own_share(env, *cred, p, std::nullopt);
        return settle(env, *cred, p, reason, reference_price, false, &after);
    }
    auto fill = env.exchange.flatten(*cred, p.symbol, is_long, std::fabs(held->positionAmt));
    if (!fill.ok()) return Err{"liveCloseFailed"};
    cancel_leftovers(env, *cred, p);
    const bool own = positive_finite(fill->avgPrice);
    return settle(env, *cred, p, reason, own ? fill->avgPrice : reference_price, own);
}

void execute_partial(LiveEnv& env, model::OpenPosition& p) {
    auto failed = [&](std::string_view code) {
        p.partial_fraction = 0;
        p.partial_qty = 0;
        p.partial_order_id.reset();
        env.desk.push_skip(p.symbol, code, std::nullopt);
    };
    auto cred = env.desk.credential(p.exchange_id);
    if (!cred) return failed("livePartialFailed");
    auto rules = env.exchange.symbol_rules(*cred, p.symbol);
    if (!rules.ok()) return failed("livePartialFailed");
    const double f = std::clamp(p.partial_fraction, 0.0, 1.0);
    const double step = rules->step_size;
    const double q = step > 0 ? floor_to_steps(f * p.qty, step) : 0;
    if (!(step > 0) || !(f * p.qty > 0) || q < rules->min_qty || !(q > 0) || q >= p.qty)
        return failed("livePartialBelowMinimum");
    const bool is_long = p.direction == signal::Direction::Long;
    auto fill = env.exchange.reduce_market(*cred, p.symbol, is_long, q);
    if (!fill.ok() || !positive_finite(fill->avgPrice) || !positive_finite(fill->executedQty))
        return failed("livePartialFailed");
    p.partial_price = fill->avgPrice;
    p.partial_qty = fill->executedQty;
    // Known by the id its answer gave, kept with the position.
    if (fill->orderId > 0) p.partial_order_id = fill->orderId;
    p.partial_fraction = std::clamp(fill->executedQty / p.qty, 0.0, 1.0);
}

}  // namespace vorlo::bot::engine
