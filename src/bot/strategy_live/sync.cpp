#include "bot/strategy_live/sync.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "bot/strategy/manager/validation.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/hold.h"
#include "bot/strategy_live/stops.h"
#include "exchange/closing_fills.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"
#include "platform/text.h"

namespace vorlo::bot::strategy_live {

namespace {

using Kind = StepPlan::Kind;
using strategy::model::BotRunState;
using strategy::model::ExitReason;

constexpr uint64_t kBlindLimitMs = 120'000;
constexpr uint64_t kMinPauseMs = 60'000;
constexpr uint32_t kFailLimit = 3;
// The stop's status is read again this often; the account's fills are asked
// with it whether the position is still the mirror's.
constexpr uint64_t kStopRecheckMs = 60'000;
// An entry price that moved by more than this part while the quantity stayed
// and the mirror sent nothing: someone else traded the symbol.
constexpr double kEntryMoved = 1e-6;

double round8(double x) {
    return std::round(x * 1e8) / 1e8;
}

// Everything one step works with; the record is the step's own copy.
struct Step {
    const LiveEnv& env;
    const std::string& id;
    const Credential& cred;
    std::string symbol;
    uint64_t now = 0;
    LiveState s;
    double price = 0;
    double half = 0;
    bool halted_now = false;
    // The record was blind when the step began: the vault was locked, the
    // exchange unreadable, or the app just started.
    bool after_blind = false;

    void post(const std::string& key, std::optional<std::string> detail = std::nullopt) {
        env.strategy.note(id, symbol, key, std::move(detail), now);
    }
    bool flat(double q) const { return !(std::fabs(q) >= half); }
    void put_save() {
        env.live.put_back(id, s);
        save(env);
    }
    void halt(const std::string& code) {
        s.halted = code;
        halted_now = true;
        stop_bot(env, id);
    }
    void note_open_position(double qty) {
        if (std::fabs(qty) >= half)
            post("liveHaltedPositionOpen", num_text(std::fabs(qty)) + " " + symbol);
    }
    void fill(std::optional<std::string> client, int64_t order_id, double qty, double px,
              std::string_view kind) {
        record_fill(env, id, s.seq, std::move(client), order_id, qty, px, kind);
    }
    std::optional<RealPosition> read() { return real_position(env.exchange, cred, symbol); }
    struct VenueFill {
        int64_t order_id = 0;
        double price = 0;
    };
    // How the account shows the position it no longer lists came to close,
    // once `confirm` found it did.
    std::optional<exchange::HowClosed> closed_how;
    enum class Reading : uint8_t { Failed, Doubtful, Sure };
    // A read that lists no position where `held` is expected proves
    // nothing by itself, nor does another a moment later: it is believed
    // once the account shows how the position closed (the mirror's own
    // close filled all of it, `own_closed` now or booked before a restart,
    // or its stop was carried out, or fills the mirror did not make closed
    // all of it). Until then it is doubtful: nothing is cancelled, booked or
    // halted on it, and a later pass reads again.
    Reading confirm(const std::optional<RealPosition>& r, double held, double own_closed = 0) {
        if (!r) return Reading::Failed;
        if (!flat(r->qty) || flat(held) || (own_closed > 0 && own_closed >= std::fabs(held) - half))
            return Reading::Sure;
        if (auto sum = cycle_fill_qty(env, id, s.seq); sum && flat(*sum)) return Reading::Sure;
        auto how = how_gone(held);
        // A close whose fills cannot be read yet is booked once they can,
        // at the fills' own prices, not at a trigger or a stale price.
        if (how.unknown || !how.closed || !how.fills) return Reading::Doubtful;
        closed_how = std::move(how);
        return Reading::Sure;
    }
    // What the mirror's own orders filled of the cycle (opens, reductions
    // and closes); `held` without the table, or where the table tells
    // another side.
    double own_base(double held) {
        auto own = cycle_fill_qty(env, id, s.seq, true);
        if (!own || flat(*own) || (*own > 0) != (held > 0)) return held;
        return *own;
    }
    // The account's fills folded by whose order they are: the mirror's own
    // are the orders its fills booked under their ids, and its share what
    // they filled; every other fill is someone else's, those it booked as
    // "external" too, so none of them counts twice. `account`: the amount a
    // reading that lists the position shows, to be weighed with them.
    exchange::HowClosed how_gone(double held, std::optional<double> account = std::nullopt) {
        const auto own = booked_order_ids(env, id, true);
        // Without the mirror's own fills its closes cannot be told apart.
        if (!own) {
            exchange::HowClosed unread;
            unread.unknown = true;
            return unread;
        }
        exchange::KnownPosition k;
        k.is_long = held > 0;
        k.qty = std::fabs(own_base(held));
        k.tolerance = half;
        // Since the cycle's exposure began, else since the last read that
        // showed the position.
        const uint64_t opened = s.exposure_since_ms.value_or(s.last_sync_ms);
        k.opened_ms = exchange::venue_ms_at(env.exchange, opened, now);
        k.counted = *own;
        if (s.stop_algo_id) k.protectives.push_back(*s.stop_algo_id);
        k.owner = exchange::mirror_owner(id);
        k.account = account;
        return exchange::how_closed(env.exchange, cred, symbol, k);
    }
    // The mirror's own share of the account's position `real`, where it held
    // `held`: none once it closed, by its own stop or by fills not its own;
    // less the part such fills took. Unknown while the fills cannot be read
    // or do not show how the account came to hold less.
    struct Share {
        bool known = false;
        double qty = 0;
        // The part fills not its own took, at their price.
        std::optional<VenueFill> taken;
    };
    Share own_share(double real, double held) {
        auto how = how_gone(held, real);
        Share out;
        if (how.unknown || !how.fills) return out;
        out.known = true;
        const double left = how.closed || flat(how.own) ? 0 : how.own;
        out.qty = held > 0 ? left : -left;
        if (how.by_others.qty > 0 && how.by_others.avg_price > 0)
            out.taken = VenueFill{how.by_others.order_id, how.by_others.avg_price};
        closed_how = std::move(how);
        return out;
    }
    // Fills not its own took part of the mirror's position: that part is
    // booked from them, the rest stays protected, and the mirror halts.
    void shrunk(const Share& share, double real) {
        const double before = s.synced_qty;
        take_share(share);
        halt("liveMismatch");
        post("liveMismatch", num_text(real) + " / " + num_text(before));
        note_open_position(real);
        put_save();
    }
    // The fills that closed the position, as `confirm` or `own_share` read
    // them: those not its own that took it, else all that closed it.
    std::optional<VenueFill> seen_close() const {
        if (!closed_how || !closed_how->fills) return std::nullopt;
        const auto& f =
            closed_how->by == exchange::HowClosed::By::Others && closed_how->by_others.qty > 0
                ? closed_how->by_others
                : *closed_how->fills;
        if (f.qty > 0 && f.avg_price > 0) return VenueFill{f.order_id, f.avg_price};
        return std::nullopt;
    }
    // Fills not its own closed all of the mirror's position, or took part
    // of it.
    bool closed_by(const Share& share) const { return share.known && flat(share.qty); }
    bool taken_from(const Share& share) const {
        return share.known && !flat(share.qty) && share.taken &&
               std::fabs(share.qty) < std::fabs(s.synced_qty) - half;
    }
    // What others' fills took of the mirror's position is booked from them,
    // and the rest is all it holds.
    void take_share(const Share& share) {
        book_to(share.qty, s.synced_qty, price, "external",
                flat(share.qty) ? seen_close() : share.taken);
        s.synced_qty = share.qty;
    }
    void take_reading(const RealPosition& r) {
        s.last_real_qty = r.qty;
        s.last_entry_price = r.entry;
        s.last_unrealized = r.unrealized;
    }
    // Books the change that brings the cycle's fills to `real`, so a step
    // cut off after its booking and run again books nothing twice. Without
    // the table, `from` stands for what the fills add up to. A close of the
    // mirror's own is booked at its fill on the venue when that is found;
    // an external change at the fill `seen` when the account told it, else
    // at `px`. The close its own stop made is told apart from others' fills
    // (the foreign-fill watch takes it as the app's).
    void book_to(double real, double from, double px, std::string_view kind,
                 std::optional<VenueFill> seen = std::nullopt) {
        const double sum = cycle_fill_qty(env, id, s.seq).value_or(from);
        if (!(std::fabs(real - sum) >= half)) return;
        const bool external = kind == "external";
        if (!seen && !external) seen = venue_fill(real - sum);
        std::optional<std::string> client;
        if (external && flat(real) && closed_how && closed_how->own_order)
            client = own_stop_fill_client(id);
        fill(std::move(client), seen ? seen->order_id : 0, real - sum, seen ? seen->price : px,
             kind);
    }
    // What the account shows after the mirror's orders, or at the first
    // sure reading after orders whose outcome was left open, is the
    // mirror's only as far as its own orders filled it. Their fills the
    // table lacks (an answer lost, or a step cut off between its order and
    // its booking) are booked now, at the venue's own fills: its opens found
    // by the cycle's client ids, and, where `closes` says one of its
    // reduce-only orders went unanswered, that close. Nothing else the
    // account holds is booked as the mirror's: the synced quantity is its
    // own, and `Differs` says the account shows more or less than that.
    enum class Adopted : uint8_t { Same, Differs, Unknown };
    Adopted adopt(double real, bool closes) {
        const auto sum = cycle_fill_qty(env, id, s.seq);
        if (!sum) return Adopted::Unknown;
        double own = *sum;
        if (std::fabs(real - own) >= half) {
            const auto opens = book_lost_opens();
            if (!opens) return Adopted::Unknown;
            own += *opens;
        }
        const double d = real - own;
        if (closes && std::fabs(d) >= half && !flat(own) && (d > 0) != (own > 0)) {
            if (const auto seen = venue_fill(d)) {
                fill(std::nullopt, seen->order_id, d, seen->price, flat(real) ? "close" : "reduce");
                own = real;
            }
        }
        if (std::fabs(real - own) >= half) {
            s.synced_qty = flat(own) ? 0 : own;
            return Adopted::Differs;
        }
        s.synced_qty = real;
        return Adopted::Same;
    }
    // Books the fills of the cycle's opens (its client ids) that no fill of
    // the table books yet, each at its own price; what they add, or none
    // when the orders cannot be read.
    std::optional<double> book_lost_opens() {
        auto orders = env.exchange.recent_orders(cred, symbol);
        if (!orders) return std::nullopt;
        const auto booked = booked_order_ids(env, id);
        if (!booked) return std::nullopt;
        double added = 0;
        for (uint32_t n = 1; n <= s.order_n; ++n) {
            const std::string cid = client_id(id, s.seq, n);
            for (const auto& o : *orders) {
                if (o.clientOrderId != cid || o.orderId == 0 || !(o.executedQty > 0) ||
                    !(o.avgPrice > 0) || booked->count(o.orderId))
                    continue;
                const double q = o.isBuy ? o.executedQty : -o.executedQty;
                fill(cid, o.orderId, q, o.avgPrice, "open");
                added += q;
            }
        }
        return added;
    }
    // The venue's own fill of a close or reduction of the mirror's whose
    // answer did not tell it (lost, unclear, or not kept): the newest filled
    // reduce-only orders of its side that no fill books yet. None unless
    // they add up to the change.
    std::optional<VenueFill> venue_fill(double d) {
        auto orders = env.exchange.recent_orders(cred, symbol);
        if (!orders) return std::nullopt;
        const auto booked = booked_order_ids(env, id);
        if (!booked) return std::nullopt;
        std::vector<const exchange::RecentOrder*> rows;
        for (const auto& o : *orders)
            if (o.isBuy == (d > 0) && o.executedQty > 0 && o.avgPrice > 0 && o.reduceOnly &&
                !booked->count(o.orderId))
                rows.push_back(&o);
        std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
            return a->updateTime > b->updateTime;
        });
        double qty = 0, value = 0;
        size_t taken = 0;
        for (; taken < rows.size() && std::fabs(d) - qty >= half; ++taken) {
            qty += rows[taken]->executedQty;
            value += rows[taken]->executedQty * rows[taken]->avgPrice;
        }
        if (!(std::fabs(qty - std::fabs(d)) < half)) return std::nullopt;
        // One order is booked by its id; several by none.
        return VenueFill{taken == 1 ? rows[0]->orderId : 0, value / qty};
    }
    // Closes the paper cycle the mirror follows; a close that fails is left
    // to the strategy phase.
    // At `at` when the live side's close is known from its fill.
    void close_sim(ExitReason exit, std::optional<double> at = std::nullopt) {
        auto target = env.strategy.live_target(id);
        if (!target) return;
        s.closed_seq = target->seq;
        auto r = strategy::engine::close_one_locked(env.engine, id, exit, false, at);
        if (!r) {
            env.strategy.mark_pending_close(id, exit);
            strategy::engine::save_pending_closes(env.engine);
        }
    }
    // Closes the mirror's own `q` at market, booked from the order's answer,
    // or, where that was lost, from its fill once the account reads flat;
    // what the account holds beyond it is left alone. The own quantity left
    // (`q` while neither tells), and whether either told.
    struct Closed {
        double left = 0;
        bool told = false;
    };
    Closed close_own(double q) {
        if (flat(q)) return {0, true};
        auto c = env.exchange.reduce_market_all(cred, symbol, q > 0, std::fabs(q));
        Closed out{q, false};
        if (c) {
            const double done = std::min(c->executedQty, std::fabs(q));
            if (done > 0)
                fill(std::nullopt, c->orderId, q > 0 ? -done : done, c->avgPrice, "close");
            out = {q > 0 ? q - done : q + done, true};
            if (flat(out.left)) out.left = 0;
        }
        if (auto r = read(); confirm(r, q, c ? c->executedQty : 0) == Reading::Sure) {
            take_reading(*r);
            out.told = true;
            if (flat(r->qty)) {
                book_to(0, q, price, "close");
                out.left = 0;
            }
        }
        return out;
    }
    void close_unprotected() {
        s.synced_qty = close_own(s.synced_qty).left;
        s.unprotected = !flat(s.synced_qty);
        close_sim(ExitReason::Stop);
        halt("liveUnprotected");
        post("liveUnprotected");
    }
    void keep(std::optional<double> level, double qty, double tick) {
        const uint64_t at = env.now();
        LiveStops stops(env.exchange, cred, symbol, id);
        if (keep_stop(level, stops, s, qty, price, tick, at, after_blind)) {
            post("liveProtectiveStopFailed");
            close_unprotected();
        }
    }
};

std::string error_text(const exchange::BinanceKeyCheckError& e) {
    return note_error_text(e);
}

// A word of a message that would carry part of a request: an address, a
// query, a signature or a key header.
bool request_part(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w.find("://") != std::string::npos) return true;
    if (const auto q = w.find('?'); q != std::string::npos && w.find('=', q) != std::string::npos)
        return true;
    if (w.find('&') != std::string::npos && w.find('=') != std::string::npos) return true;
    static constexpr std::string_view kMarks[] = {
        "signature=",     "sign=",        "apikey=",    "api_key=", "timestamp=", "recvwindow=",
        "authorization:", "x-mbx-apikey", "ok-access-", "x-bapi-",  "x-bx-apikey"};
    for (auto m : kMarks)
        if (w.find(m) != std::string::npos) return true;
    return false;
}

std::string without_request_parts(std::string_view msg) {
    std::string out;
    bool drop_next = false;
    size_t i = 0;
    while (i < msg.size()) {
        while (i < msg.size() && std::isspace(static_cast<unsigned char>(msg[i]))) ++i;
        size_t j = i;
        while (j < msg.size() && !std::isspace(static_cast<unsigned char>(msg[j]))) ++j;
        if (j > i) {
            const std::string_view word = msg.substr(i, j - i);
            if (drop_next) {
                // "Authorization: Bearer <token>": the scheme, then the token.
                const std::string w = ascii_lower(word);
                drop_next = w == "bearer" || w == "basic";
            } else if (request_part(word)) {
                // A header's name: its value goes with it.
                drop_next = word.back() == ':';
            } else {
                if (!out.empty()) out += ' ';
                out += word;
            }
        }
        i = j;
    }
    return out;
}

void vanished(Step& st, const strategy::model::StrategyBot& bot) {
    auto& env = st.env;
    auto& s = st.s;
    // The account showed how it closed, or the step would not be here.
    if (!st.closed_how) st.closed_how = st.how_gone(s.synced_qty);
    const bool triggered = st.closed_how->own_order;
    const bool was_active = strategy::is_active(bot.run_state);
    // A bot that does not run but still has the cycle open that the mirror
    // follows (reduce-only on the venue, after a restart or a stop): its stop
    // firing is the cycle's stop, as for a running bot.
    const auto target = env.strategy.live_target(st.id);
    const bool follows_cycle = bot.run_state != BotRunState::Dead && target && target->seq == s.seq;
    const bool stop_filled = triggered && (was_active || follows_cycle ||
                                           (bot.stop_pause && bot.stop_pause->seq == s.seq));
    const ExitReason exit = env.strategy.live_stop_exit(st.id).value_or(ExitReason::Sl);
    // At the fills that closed it, where the account tells them: the paper
    // cycle closes there too.
    const auto seen = st.seen_close();
    const double exit_px = seen ? seen->price : triggered ? s.stop_px.value_or(st.price) : st.price;
    st.book_to(0, s.synced_qty, exit_px, "external", seen);
    st.close_sim(triggered ? exit : ExitReason::Stop,
                 seen ? std::optional<double>(seen->price) : std::nullopt);
    std::vector<int64_t> saved;
    if (s.stop_algo_id) saved.push_back(*s.stop_algo_id);
    s.synced_qty = 0;
    s.stop_algo_id.reset();
    s.stop_px.reset();
    s.stop_confirmed = false;
    // Only the mirror's own orders: the user's and the signal bots' stay.
    (void)env.exchange.cancel_own_orders(st.cred, st.symbol, saved, false,
                                         exchange::mirror_owner(st.id));
    if (stop_filled) {
        st.post("liveStopFilled");
        if (was_active || follows_cycle) {
            if (auto after = env.strategy.bot(st.id)) {
                if ((exit == ExitReason::Sl || exit == ExitReason::Stop) &&
                    after->run_state != BotRunState::Dead) {
                    std::optional<double> pnl;
                    if (after->cycles_done > bot.cycles_done)
                        pnl = after->realized_quote - bot.realized_quote;
                    after->run_state = BotRunState::Stopped;
                    after->stop_pause = strategy::model::StopPause{.at_ms = st.now,
                                                                   .exit = exit,
                                                                   .seq = s.seq,
                                                                   .price = exit_px,
                                                                   .pnl_quote = pnl};
                    st.post("pausedAfterStop");
                } else if (exit == ExitReason::DdStop) {
                    st.post("ddStop");
                }
                strategy::engine::save_bot(env.engine, *after);
                env.strategy.put_bot(*after);
            }
        }
    } else {
        stop_bot(env, st.id);
        st.post("liveClosedOnExchange");
    }
    st.put_save();
}

// The configuration's protective distance from the real entry: a price
// percent as it is, a percent of margin or budget over the leverage.
std::optional<double> fallback_level(const LiveEnv& env, const std::string& id,
                                     const RealPosition& real) {
    auto bot = env.strategy.bot(id);
    if (!bot || !(real.entry > 0)) return std::nullopt;
    const auto& cfg = bot->config;
    const double lev = std::max<double>(cfg.leverage, 1);
    std::optional<double> frac;
    if (const auto* d = cfg.params.dca()) {
        if (d->sl_pct && *d->sl_pct > 0)
            frac = *d->sl_pct / 100;
        else if (d->stop_margin_pct && *d->stop_margin_pct > 0)
            frac = *d->stop_margin_pct / 100 / lev;
    } else if (const auto* g = cfg.params.grid()) {
        if (g->stop_out_pct && *g->stop_out_pct > 0)
            frac = *g->stop_out_pct / 100;
        else if (g->stop_margin_pct && *g->stop_margin_pct > 0)
            frac = *g->stop_margin_pct / 100 / lev;
    }
    if (!frac && cfg.max_drawdown_pct && *cfg.max_drawdown_pct > 0)
        frac = *cfg.max_drawdown_pct / 100 / lev;
    if (!frac || !(*frac < 1)) return std::nullopt;
    return real.qty > 0 ? real.entry * (1 - *frac) : real.entry * (1 + *frac);
}

void halted_path(Step& st, const RealPosition& real, const exchange::SymbolRules& rules,
                 bool bot_gone, const std::optional<Step::Share>& share) {
    auto& env = st.env;
    auto& s = st.s;
    // Only the mirror's own share is held, protected and closed: what the
    // account holds beyond it is someone else's.
    if (st.flat(real.qty)) {
        if (!st.flat(s.synced_qty))
            st.book_to(0, s.synced_qty, st.price, "external", st.seen_close());
        s.synced_qty = 0;
    } else if (share && (st.closed_by(*share) || st.taken_from(*share))) {
        st.take_share(*share);
    } else if (!(std::fabs(real.qty - s.synced_qty) > st.half)) {
        s.synced_qty = real.qty;
    }
    if (s.unprotected) {
        if (st.flat(s.synced_qty)) {
            s.synced_qty = 0;
            s.unprotected = false;
            st.put_save();
            return;
        }
        s.synced_qty = st.close_own(s.synced_qty).left;
        if (st.flat(s.synced_qty)) {
            s.synced_qty = 0;
            s.unprotected = false;
        }
        st.post("liveUnprotected");
        st.put_save();
        return;
    }
    const double qty = st.flat(s.synced_qty) ? 0 : s.synced_qty;
    std::optional<double> level;
    if (auto t = env.strategy.live_target(st.id)) level = t->stop_price;
    // A real position that lost its paper cycle and has no stop still gets
    // one, from the configuration's protective distance.
    if (qty != 0 && !level && !s.stop_algo_id) level = fallback_level(env, st.id, real);
    if (!(qty != 0 && !level && !s.stop_algo_id)) st.keep(level, qty, rules.tick_size);
    if (bot_gone && !st.flat(s.synced_qty)) {
        s.pending_check = true;
        st.put_save();
        const auto closed = st.close_own(s.synced_qty);
        s.synced_qty = closed.left;
        if (closed.told) s.pending_check = false;
    }
    if (bot_gone && st.flat(s.synced_qty) && !s.stop_algo_id) s.enabled = false;
    st.put_save();
}

// The account's mode and orders read and its settings made once per cycle,
// before the cycle's first open; false when the step ends here.
bool prepare_cycle(Step& st, const strategy::model::StrategyConfig& cfg) {
    auto& ex = st.env.exchange;
    auto unread = [&] {
        st.post("liveExchangeCheckFailed");
        st.env.live.put_back(st.id, st.s);
        return false;
    };
    auto halt_with = [&](const char* code) {
        st.halt(code);
        st.post(code);
        st.put_save();
        return false;
    };
    auto hedge = ex.hedge_mode(st.cred);
    if (!hedge) return unread();
    if (*hedge) return halt_with("liveHedgeMode");
    auto orders = ex.open_order_count(st.cred, st.symbol);
    if (!orders) return unread();
    if (*orders > 0) return halt_with("liveSymbolHasOrders");
    const auto lev = static_cast<uint8_t>(std::max<unsigned>(cfg.leverage, 1));
    if (!ex.set_isolated(st.cred, st.symbol).ok() ||
        !ex.set_leverage(st.cred, st.symbol, lev).ok()) {
        st.post("liveLeverageRejected");
        if (++st.s.fail_count >= kFailLimit) st.halt("liveLeverageRejected");
        st.put_save();
        return false;
    }
    st.s.prepared_seq = st.s.seq;
    return true;
}

}  // namespace

std::string note_error_text(const exchange::BinanceKeyCheckError& e) {
    exchange::BinanceKeyCheckError safe = e;
    safe.msg = without_request_parts(e.msg);
    return exchange::debug_text(safe);
}

StepPlan plan_step(double a, double b, double step, double min_qty, double price,
                   double min_notional) {
    const double h = std::max(step, 1e-12) * 0.5;
    auto round_q = [&](double x) { return round8(std::floor(x / step + 1e-9) * step); };
    const double aa = std::fabs(a), ab = std::fabs(b);
    if (std::fabs(b - a) < h) return {};
    if (ab < h) return aa < h ? StepPlan{} : StepPlan{Kind::CloseAll, a > 0, aa};
    if (aa >= h && ((a > 0 && b <= 0) || (a <= 0 && b > 0))) return {Kind::CloseAll, a > 0, aa};
    if (ab > aa) {
        double r = (step > 0 && ab - aa > 0) ? round_q(ab - aa) : 0;
        if (min_qty > r) r = 0;
        if (r <= 0) return aa >= h ? StepPlan{} : StepPlan{Kind::BelowMinimum};
        if (price * r < min_notional) return {Kind::BelowMinimum};
        return {Kind::Open, b > 0, r};
    }
    if (step <= 0 || aa - ab <= 0) return {};
    const double r = round_q(aa - ab);
    if (min_qty > r || r <= 0) return {};
    return {Kind::Reduce, a > 0, r};
}

double desired_after(const StepPlan& p, double qty) {
    const double signed_q = p.is_long ? p.qty : -p.qty;
    switch (p.kind) {
        case Kind::CloseAll:
            return 0;
        case Kind::Open:
            return qty + signed_q;
        case Kind::Reduce:
            return qty - signed_q;
        default:
            return qty;
    }
}

std::optional<RealPosition> real_position(exchange::ExchangeManager& ex, const Credential& c,
                                          const std::string& symbol) {
    auto acc = ex.futures_account(c);
    if (!acc) return std::nullopt;
    for (const auto& p : acc->positions)
        if (p.symbol == symbol) return RealPosition{p.positionAmt, p.entryPrice, p.unrealizedPnl};
    return RealPosition{};
}

void mark_blind(const LiveEnv& env, const std::string& bot_id) {
    auto s = env.live.get(bot_id);
    if (!s) return;
    if (!s->blind_since) s->blind_since = env.now();
    env.live.put_back(bot_id, *s);
}

void sync_bot(const LiveEnv& env, const std::string& bot_id, const Credential& c,
              uint64_t reset_at) {
    auto rec = env.live.get(bot_id);
    if (!rec) return;
    if (held_by_rule(*rec, reset_at)) {
        hold_for_key_reset(env, bot_id);
        return;
    }
    const auto bot = env.strategy.bot(bot_id);
    std::string symbol = bot ? bot->config.symbol : rec->symbol.value_or("");
    if (symbol.empty()) return;
    Step st{.env = env, .id = bot_id, .cred = c, .symbol = symbol, .now = env.now(), .s = *rec};
    st.after_blind = rec->blind_since.has_value();
    auto& s = st.s;
    s.symbol = symbol;
    auto blind_end = [&](const std::string& key) {
        st.post(key);
        if (!s.blind_since) s.blind_since = st.now;
        st.put_save();
    };

    auto real = st.read();
    if (!real) return blind_end("liveExchangeCheckFailed");
    auto rules = env.exchange.symbol_rules(c, symbol);
    if (!rules) return blind_end("liveExchangeCheckFailed");
    const double step = rules->step_size;
    st.half = std::max(step, 1e-12) * 0.5;
    // The stop stays and nothing is booked on a position the account lists
    // no more until it shows how it closed; the record, and with it the
    // view, keeps what was last confirmed.
    const auto reading =
        st.confirm(real, st.flat(s.synced_qty) ? rec->last_real_qty : s.synced_qty);
    // Such a reading tells the mirror no more than a failed one: blind as
    // long as it lasts, so orders the paper side made meanwhile are not
    // caught up on late.
    if (reading == Step::Reading::Doubtful && !st.flat(s.synced_qty))
        return blind_end("liveExchangeCheckFailed");
    if (reading == Step::Reading::Sure) {
        st.take_reading(*real);
        s.last_sync_ms = st.now;
    }
    std::optional<double> price = env.exchange.status(c.exchange_id, symbol).futuresPrice;
    if (!price || !(*price > 0)) {
        price.reset();
        if (auto feed = env.strategy.feed(strategy::model::MarketKind::Futures, symbol);
            feed && feed->mark > 0)
            price = feed->mark;
    }
    if (!price) return blind_end("priceUnavailable");
    st.price = *price;

    // Orders whose outcome a step left open: what they filled is settled
    // first; what the account holds beyond it is judged below.
    if (s.pending_check && reading == Step::Reading::Sure) {
        if (st.adopt(real->qty, true) == Step::Adopted::Unknown)
            return blind_end("liveExchangeCheckFailed");
        s.pending_check = false;
    }
    const auto target = env.strategy.live_target(bot_id);
    if (s.closed_seq && (!target || target->seq != *s.closed_seq)) s.closed_seq.reset();

    const std::string venue = venue_of(s);
    const bool sandbox = env.sandbox ? env.sandbox() : exchange::sandbox_from_env();
    if (s.enabled && !s.halted && !exchange::live_venue_allowed_in(venue, sandbox)) {
        st.halt("liveVenueNotDryRun");
        st.post("liveVenueNotDryRun", venue);
    }
    // A reading that lists a position is the mirror's only as far as the
    // fills show nothing else closed it. They are asked when the quantity
    // moved, when the entry moved though the mirror sent nothing (someone
    // closed and opened again), and with the stop's own re-check.
    std::optional<Step::Share> share;
    bool moved = false;
    if (reading == Step::Reading::Sure && !st.flat(real->qty) && !st.flat(s.synced_qty)) {
        const bool drift = std::fabs(real->qty - s.synced_qty) > st.half;
        moved =
            !drift && rec->last_entry_price > 0 &&
            std::fabs(real->entry - rec->last_entry_price) > kEntryMoved * rec->last_entry_price;
        const bool due =
            s.stop_algo_id && st.now - std::min(st.now, s.stop_checked_ms) >= kStopRecheckMs;
        if (drift || moved || due) share = st.own_share(real->qty, s.synced_qty);
    }
    if (moved) {
        // Its stop may have gone with a flat moment: read again at once.
        st.after_blind = true;
        if (!share->known) return blind_end("liveExchangeCheckFailed");
    }
    if (share && !s.halted && bot) {
        if (st.closed_by(*share)) return vanished(st, *bot);
        if (st.taken_from(*share)) return st.shrunk(*share, real->qty);
    }
    if (s.halted || !bot) return halted_path(st, *real, *rules, !bot, share);

    if (std::fabs(real->qty - s.synced_qty) > st.half) {
        if (st.flat(real->qty)) return vanished(st, *bot);
        st.halt("liveMismatch");
        st.post("liveMismatch", num_text(real->qty) + " / " + num_text(s.synced_qty));
        st.note_open_position(real->qty);
        st.put_save();
        return;
    }

    double desired = 0;
    uint32_t tseq = s.seq;
    bool same = true;
    std::optional<double> level;
    if (target) {
        desired = target->signed_qty;
        tseq = target->seq;
        level = target->stop_price;
        same = tseq == s.seq;
    }
    if (s.closed_seq && *s.closed_seq == tseq) desired = 0;

    const double min_notional = rules->min_notional * 1.02;
    const double live_min = rules->live_min_order_usdt(st.price).value_or(min_notional);
    const auto& cfg = bot->config;
    double factor = s.cycle_factor > 0 ? s.cycle_factor : 1.0;
    if (!same) {
        if (!st.flat(s.synced_qty)) {
            desired = 0;
        } else {
            if (s.order_n != 0 && s.pilot_cycles_left > 0) --s.pilot_cycles_left;
            if (s.pilot_cycles_left == 0) {
                factor = 1;
            } else {
                const double x = std::max<double>(cfg.leverage, 1) * cfg.budget;
                if (!(x > 0)) {
                    factor = 1;
                } else {
                    const double a = std::min(100.0 / x, 1.0);
                    const double smallest = strategy::validate::smallest_order_notional(cfg);
                    factor = smallest > 0 ? std::min(1.0, std::max(live_min / smallest, a))
                                          : std::min(1.0, a);
                }
            }
            s.cycle_factor = factor;
            s.seq = tseq;
            s.order_n = 0;
        }
    }

    StepPlan plan =
        plan_step(s.synced_qty, desired * factor, step, rules->min_qty, st.price, min_notional);
    if (st.flat(s.synced_qty) && !st.flat(desired) && plan.kind == Kind::BelowMinimum &&
        factor < 1 && tseq == s.seq) {
        const double notional = std::fabs(desired) * st.price;
        double f = 1;
        if (notional > 0 && std::isfinite(live_min))
            f = std::min(1.0, live_min / notional * 1.000000001);
        s.cycle_factor = std::max(factor, f);
        factor = s.cycle_factor;
        plan =
            plan_step(s.synced_qty, desired * factor, step, rules->min_qty, st.price, min_notional);
    }

    const bool opens_allowed =
        strategy::is_active(bot->run_state) && (!s.reduce_only_seq || *s.reduce_only_seq != tseq);
    const bool recent_min =
        s.min_reject_ms && st.now >= *s.min_reject_ms && st.now - *s.min_reject_ms < kMinPauseMs;
    const bool opens_from_flat = st.flat(s.synced_qty) && !st.flat(desired);
    bool gated = false;
    if (plan.kind == Kind::Open && !opens_allowed) {
        plan = {Kind::Skip};
        gated = true;
        if (s.reduce_only_seq != tseq) {
            s.reduce_only_seq = tseq;
            st.post("liveStoppedNoOpens");
        }
    } else if (plan.kind == Kind::Open && recent_min) {
        plan = {Kind::Skip};
    } else if (plan.kind == Kind::BelowMinimum && !opens_allowed && opens_from_flat) {
        plan = {Kind::Skip};
    }

    // Nothing is added to, reduced or closed of a held position before the
    // fills show it is still the mirror's; while they cannot be read, nothing.
    const bool trades =
        plan.kind == Kind::Open || plan.kind == Kind::Reduce || plan.kind == Kind::CloseAll;
    if (trades && !st.flat(s.synced_qty)) {
        if (!share) share = st.own_share(real->qty, s.synced_qty);
        if (!share->known) {
            st.post("liveExchangeCheckFailed");
            if (!s.blind_since) s.blind_since = st.now;
            plan = {Kind::Skip};
        } else if (st.closed_by(*share)) {
            return vanished(st, *bot);
        } else if (st.taken_from(*share)) {
            return st.shrunk(*share, real->qty);
        }
    }

    if (s.blind_since) {
        if (plan.kind == Kind::Hold || plan.kind == Kind::BelowMinimum || gated) {
            s.blind_since.reset();
        } else if ((plan.kind == Kind::Open || plan.kind == Kind::Reduce) &&
                   st.now - std::min(st.now, *s.blind_since) > kBlindLimitMs) {
            st.halt("liveMissedOrders");
            st.post("liveMissedOrders");
            st.note_open_position(s.synced_qty);
            st.put_save();
            return;
        }
    }

    bool sent = false, failed = false, below = false;
    switch (plan.kind) {
        case Kind::CloseAll:
        case Kind::Reduce: {
            const bool all = plan.kind == Kind::CloseAll;
            s.pending_check = true;
            st.put_save();
            sent = true;
            auto r = env.exchange.reduce_market_all(c, symbol, plan.is_long, plan.qty);
            if (r) {
                st.fill(std::nullopt, r->orderId, plan.is_long ? -r->executedQty : r->executedQty,
                        r->avgPrice, all ? "close" : "reduce");
            } else {
                st.post(all ? "liveCloseFailed" : "livePartialFailed", error_text(r.error()));
                failed = true;
            }
            break;
        }
        case Kind::Open: {
            if (s.prepared_seq != s.seq && !prepare_cycle(st, cfg)) return;
            if (st.flat(s.synced_qty)) s.exposure_since_ms = st.now;
            for (double part :
                 exchange::close_parts(plan.qty, rules->market_max_qty, step, rules->min_qty)) {
                ++s.order_n;
                s.pending_check = true;
                st.put_save();
                const std::string cid = client_id(bot_id, s.seq, s.order_n);
                sent = true;
                auto r = env.exchange.open_market(c, symbol, plan.is_long, part, cid);
                if (r) {
                    s.min_reject_ms.reset();
                    env.strategy.retract_note(bot_id,
                                              {"livePartialBelowMinimum", "liveOpenBelowMinimum"});
                    st.fill(cid, r->orderId, plan.is_long ? r->executedQty : -r->executedQty,
                            r->avgPrice, "open");
                    continue;
                }
                if (exchange::is_rejected(r.error(), -4164) ||
                    exchange::is_rejected(r.error(), -1013)) {
                    st.post("liveOpenBelowMinimum", error_text(r.error()));
                    s.min_reject_ms = st.now;
                    below = true;
                } else {
                    st.post("liveOrderFailed", error_text(r.error()));
                    failed = true;
                }
                break;
            }
            break;
        }
        case Kind::BelowMinimum:
            if (opens_from_flat) {
                st.close_sim(ExitReason::Manual);
                stop_bot(env, bot_id);
                st.post("liveQtyBelowMinimum");
            } else {
                st.post("livePartialBelowMinimum");
            }
            break;
        case Kind::Hold:
        case Kind::Skip:
            break;
    }

    if (failed) {
        if (++s.fail_count >= kFailLimit && plan.kind == Kind::Open) st.halt("liveOrderFailed");
    } else if (sent && !below) {
        s.fail_count = 0;
    }
    if (sent) {
        // A failed order leaves the position as it was, as far as the step knows.
        const double expected = failed ? s.synced_qty : desired_after(plan, s.synced_qty);
        const auto r = st.read();
        const auto after = st.confirm(r, expected);
        auto adopted = Step::Adopted::Unknown;
        if (after == Step::Reading::Sure) {
            // Only a close of its own that went unanswered may be among the
            // account's reduce-only orders.
            adopted = st.adopt(r->qty, failed && plan.kind != Kind::Open);
            st.take_reading(*r);
        }
        if (adopted == Step::Adopted::Unknown) {
            // Unread, doubtful, or its own fills unread: what the orders'
            // answers tell stands, and the next step adopts what the account
            // then shows.
            if (after != Step::Reading::Doubtful) st.post("liveExchangeCheckFailed");
            if (!failed) s.synced_qty = desired_after(plan, s.synced_qty);
        } else {
            s.pending_check = false;
        }
        // Someone else traded the symbol between the step's look and this
        // read: that is not the mirror's, and it halts.
        if (adopted == Step::Adopted::Differs && !s.halted) {
            st.halt("liveMismatch");
            st.post("liveMismatch", num_text(r->qty) + " / " + num_text(s.synced_qty));
        }
    }
    if (st.halted_now) st.note_open_position(s.synced_qty);
    st.keep(level, st.flat(s.synced_qty) ? 0 : s.synced_qty, rules->tick_size);
    st.put_save();
}

void sync_all(const LiveEnv& env) {
    std::vector<std::string> ids;
    for (const auto& [id, s] : env.live.snapshot())
        if (visited(s)) ids.push_back(id);
    flush_fills(env);
    if (ids.empty()) {
        if (env.live.save_failed()) save(env);
        return;
    }
    std::lock_guard phase(env.strategy.phase_lock());
    const uint64_t reset_at = env.vault_reset_at ? env.vault_reset_at() : 0;
    bool changed = env.live.save_failed();
    for (const auto& id : ids) {
        auto rec = env.live.get(id);
        if (!rec) continue;
        if (held_by_rule(*rec, reset_at)) {
            hold_for_key_reset(env, id);
            continue;
        }
        auto cred = env.credential_of(venue_of(*rec));
        if (!cred) {
            if (env.live.is_armed(id) || env.strategy.has_open_cycle(id) ||
                nonzero(rec->synced_qty) || nonzero(rec->last_real_qty)) {
                std::string symbol;
                if (auto b = env.strategy.bot(id)) symbol = b->config.symbol;
                env.strategy.note(id, symbol, "liveVaultLocked", std::nullopt, env.now());
            }
            mark_blind(env, id);
            changed = true;
            continue;
        }
        env.strategy.retract_note(id, {"liveVaultLocked"});
        sync_bot(env, id, *cred, reset_at);
    }
    if (changed) save(env);
}

}  // namespace vorlo::bot::strategy_live
