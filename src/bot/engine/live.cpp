#include "bot/engine/live.h"

#include <algorithm>
#include <cmath>

#include "bot/engine/reconcile_pass.h"
#include "exchange/closing_fills.h"
#include "exchange/orders.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/unified_venues.h"

namespace vorlo::bot::engine {

namespace {

using ErrKind = exchange::BinanceKeyCheckError::Kind;

bool positive_finite(double v) {
    return v > 0 && std::isfinite(v);
}

LiveOpenError fail(std::string code, bool unknown = false) {
    return LiveOpenError{std::move(code), unknown};
}

const exchange::FuturesPosition* position_on(const exchange::FuturesAccount& account,
                                             std::string_view symbol) {
    for (const auto& p : account.positions)
        if (p.symbol == symbol) return &p;
    return nullptr;
}

// The code of a refused or rejected entry order.
std::string order_failure(const exchange::BinanceKeyCheckError& e) {
    std::string code = setup_failure_skip(e);
    return code == "liveExchangeCheckFailed" ? "liveOrderFailed" : code;
}

// The order an entry's client id names already, before it is sent: another
// install on the account (a fresh data folder among them) may have sent it
// for the same alert, and the venue takes the id again once that order is
// no longer open. One never there, or ended without a fill, lets it go.
std::optional<std::string> sent_before_refusal(const exchange::ExResult<OrderState>& found) {
    if (!found.ok()) {
        if (exchange::is_rejected(found.error(), -2013)) return std::nullopt;
        return "liveExchangeCheckFailed";
    }
    if (unknown_entry_lookup(found).kind == LookupKind::NotFilled) return std::nullopt;
    return "liveEntryAlreadySent";
}

}  // namespace

void LookAgain::add(std::string_view signal_id, uint64_t due_ms) {
    std::lock_guard lk(mu_);
    auto it = due_.find(signal_id);
    if (it == due_.end())
        due_.emplace(std::string(signal_id), due_ms);
    else
        it->second = due_ms;
}

void LookAgain::clear(std::string_view signal_id) {
    std::lock_guard lk(mu_);
    if (auto it = due_.find(signal_id); it != due_.end()) due_.erase(it);
}

bool LookAgain::has(std::string_view signal_id) const {
    std::lock_guard lk(mu_);
    return due_.find(signal_id) != due_.end();
}

std::optional<uint64_t> LookAgain::due() const {
    std::lock_guard lk(mu_);
    std::optional<uint64_t> out;
    for (const auto& [id, at] : due_)
        if (!out || at < *out) out = at;
    return out;
}

void apply_protection(model::OpenPosition& p, const Protection& protection) {
    p.stop_algo_id = protection.stop_id;
    p.tp_algo_id = protection.target_id;
    p.unprotected = !protection.stop_rests();
    p.tp = protection.take_profit.price;
    p.sl = protection.stop_price;
    if (protection.closed_by_others) book_closed_by_others(p, *protection.closed_by_others);
}

void book_closed_by_others(model::OpenPosition& p, const exchange::ClosingFills& part) {
    if (!positive_finite(part.qty) || !positive_finite(part.avg_price) || !(p.qty > 0)) return;
    const double before = std::max(p.partial_qty, 0.0);
    const double value =
        (p.partial_price && before > 0 ? *p.partial_price * before : 0) + part.qty * part.avg_price;
    p.partial_qty = std::min(before + part.qty, p.qty);
    p.partial_price = value / (before + part.qty);
    p.partial_fraction = std::clamp(p.partial_qty / p.qty, 0.0, 1.0);
}

bool live_trading_allowed(const BotConfig& config, BotKind kind) {
    if (kind == BotKind::Spot || kind == BotKind::Pump) return false;
    if (!config.live) return false;
    return exchange::live_venue_allowed_in(config.exchange_id, exchange::sandbox_from_env());
}

uint8_t live_effective_leverage(uint8_t planned, double notional, double capital) {
    const uint8_t base = std::max<uint8_t>(planned, 1);
    if (!(notional > 0) || !(capital > 0)) return base;
    double need = std::ceil(notional / capital);
    if (std::isnan(need)) return base;
    need = std::clamp(need, 0.0, 255.0);
    return std::max<uint8_t>(std::min<uint8_t>(base, static_cast<uint8_t>(need)), 1);
}

namespace {

// The account's position on the symbol as an entry's fill, when it can be
// the entry's: on its side and priced. The symbol was flat when the entry's
// checks read it; of a larger position only what the entry sent is taken.
std::optional<OrderFill> account_fill(const exchange::FuturesAccount& account,
                                      std::string_view symbol, bool is_long, double sent_qty) {
    const exchange::FuturesPosition* p = position_on(account, symbol);
    if (!p || !std::isfinite(p->positionAmt)) return std::nullopt;
    const bool side_ok = is_long ? p->positionAmt > 0 : p->positionAmt < 0;
    if (!side_ok || !positive_finite(p->entryPrice)) return std::nullopt;
    double qty = std::fabs(p->positionAmt);
    if (positive_finite(sent_qty)) qty = std::min(qty, sent_qty);
    return OrderFill{0, p->entryPrice, qty};
}

// Which order the position the account showed was: up to three looks, 1 s
// apart, until one tells.
LookupVerdict look_up_entry(LiveEnv& env, const Credential& cred, std::string_view symbol,
                            std::string_view client_id) {
    for (int look = 0; look < 3; ++look) {
        env.sleeper.sleep_ms(1'000);
        const LookupVerdict v = unknown_entry_lookup(
            env.exchange.order_by_client_id(cred, symbol, client_id, kEntrySearchMs));
        if (v.kind != LookupKind::Unknown) return v;
    }
    return {};
}

// The entry's order ended without a fill: the position is someone else's.
// The system's own orders come off it again (`placed` among them), and it
// is reported as not the system's unless it closed meanwhile.
LiveOpenError not_the_entrys(LiveEnv& env, const Credential& cred, std::string_view symbol,
                             const Protection& placed) {
    std::vector<int64_t> own;
    for (const auto& id : {placed.stop_id, placed.target_id})
        if (id) own.push_back(*id);
    (void)env.exchange.cancel_own_orders(cred, symbol, own);
    // Levels of the position go only by their own cancel.
    if (ExchangeManager::placing_replaces(cred.exchange_id))
        for (int64_t id : own) (void)env.exchange.cancel_algo(cred, symbol, id);
    if (!placed.closed_meanwhile) report_untracked(env.desk, symbol);
    env.desk.push_skip(symbol, "liveOrderFailed", std::nullopt);
    return fail("liveOrderFailed", true);
}

// Which order the position the account showed was, now that it is
// protected. Found filled, the fill is the order's own. Found ended
// without a fill, the position is someone else's (not_the_entrys). Still
// not known after three looks, the account's position stands as the entry's.
std::optional<LiveOpenError> settle_entry(LiveEnv& env, const Credential& cred,
                                          std::string_view symbol, std::string_view client_id,
                                          const Protection& placed, OrderFill& fill) {
    const LookupVerdict v = look_up_entry(env, cred, symbol, client_id);
    if (v.kind == LookupKind::Filled) fill = v.fill;
    if (v.kind == LookupKind::NotFilled) return not_the_entrys(env, cred, symbol, placed);
    return std::nullopt;
}

}  // namespace

Result<UnknownEntry, LiveOpenError> resolve_unknown_entry(LiveEnv& env, const Credential& cred,
                                                          std::string_view symbol,
                                                          std::string_view client_id, bool is_long,
                                                          double sent_qty) {
    auto failed = [&](std::string code) -> LiveOpenError {
        env.desk.push_skip(symbol, code, std::nullopt);
        return fail(std::move(code), true);
    };
    for (int i = 0; i < 3; ++i) {
        // The account is one request where the order's look-up may read a
        // long history: a position it shows is protected first.
        if (auto account = env.exchange.futures_account(cred); account.ok())
            if (auto f = account_fill(*account, symbol, is_long, sent_qty))
                return UnknownEntry{*f, true};
        env.sleeper.sleep_ms(1'000);
        const LookupVerdict v = unknown_entry_lookup(
            env.exchange.order_by_client_id(cred, symbol, client_id, kEntrySearchMs));
        if (v.kind == LookupKind::Filled) return UnknownEntry{v.fill, false};
        if (v.kind == LookupKind::NotFilled) return failed("liveOrderFailed");
    }
    auto account = env.exchange.futures_account(cred);
    if (!account.ok()) return failed("liveOrderUnconfirmed");
    if (!position_on(*account, symbol)) return failed("liveOrderFailed");
    auto f = account_fill(*account, symbol, is_long, sent_qty);
    if (!f) return failed("liveOrderUnconfirmed");
    return UnknownEntry{*f, true};
}

bool flatten_confirmed(LiveEnv& env, const Credential& cred, std::string_view symbol, double qty,
                       bool is_long, double keep) {
    // What is still to be closed. Only what an account read shows on the
    // position's side is ever sent again, never the whole fill a second time.
    double remaining = qty;
    keep = positive_finite(keep) ? keep : 0;
    const double tolerance = keep > 0 ? std::max(qty, keep) * 1e-9 : 0;
    // What of an account's reading is still to close; none once only what is
    // not the system's is left.
    auto left_of = [&](const exchange::FuturesPosition* p) -> std::optional<double> {
        if (!p) return std::nullopt;
        const bool same_side = is_long ? p->positionAmt > 0 : p->positionAmt < 0;
        if (!same_side) return 0.0;
        const double over = std::fabs(p->positionAmt) - keep;
        return over > tolerance ? over : 0.0;
    };
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0) env.sleeper.sleep_ms(1'000);
        // A close refused for a moment goes again once the wait the venue
        // asked for is over, never into the limit.
        int refused = 0;
        int64_t waited = 0;
        while (positive_finite(remaining)) {
            auto r = env.exchange.reduce_market_all(cred, symbol, is_long, remaining);
            if (r.ok() || r.error().kind != ErrKind::RateLimited) break;
            const int64_t wait = env.exchange.refusal_wait_ms(cred, refused++);
            if (wait > exchange::kCloseHoldMaxMs || waited + wait > exchange::kCloseHoldTotalMs)
                break;
            env.sleeper.sleep_ms(wait);
            waited += wait;
        }
        auto account = env.exchange.futures_account(cred);
        if (!account.ok()) {
            remaining = 0;  // unknown: read again before sending anything
            continue;
        }
        const exchange::FuturesPosition* p = position_on(*account, symbol);
        if (keep > 0) {
            // Someone else's share stays: done once only it is left.
            const auto left = left_of(p);
            if (!left || *left == 0) {
                if (p && (is_long ? p->positionAmt > 0 : p->positionAmt < 0)) {
                    (void)env.exchange.cancel_own_orders(cred, symbol);
                    return true;
                }
            } else {
                remaining = *left;
                continue;
            }
        }
        if (p) {
            const bool same_side = is_long ? p->positionAmt > 0 : p->positionAmt < 0;
            remaining = same_side ? std::fabs(p->positionAmt) : 0;
            continue;
        }
        // One empty answer is not proof: a second read must agree before the
        // symbol's orders (the stop among them) are cancelled.
        auto again = env.exchange.futures_account(cred);
        if (!again.ok()) {
            remaining = 0;
            continue;
        }
        if (const exchange::FuturesPosition* q = position_on(*again, symbol)) {
            const bool same_side = is_long ? q->positionAmt > 0 : q->positionAmt < 0;
            remaining = same_side ? std::fabs(q->positionAmt) : 0;
            continue;
        }
        // Only its own orders go: the user's on the symbol stay.
        (void)env.exchange.cancel_own_orders(cred, symbol);
        return true;
    }
    return false;
}

namespace {

// Looks at a position the account lists flat, 1 s apart, before it is
// left as held for lack of a fill that closed it.
constexpr int kGoneLooks = 3;

// What a look after its orders rested found of the entry's position.
enum class Meanwhile : uint8_t { Held, Gone, Unsure };

// Once its orders rest, the position is the entry's own share: what its
// fill opened less what others' fills closed of it since (their closes take
// from what they hold first). Closed meanwhile (by anyone, or closed and
// opened again by someone else) it is gone, and the system's orders there go
// at once; what the account holds beyond its share is reported as not the
// system's, and a part others closed is booked from their fills while the
// rest stays protected. A read that lists it flat without such a fill, or
// fills that cannot be read, prove nothing: it is read again over a few
// seconds and, still unproved, is Unsure: what rests stays and nothing more
// is placed.
Meanwhile gone_meanwhile(LiveEnv& env, const Credential& cred, std::string_view symbol,
                         bool is_long, const OrderFill& fill, uint64_t entry_ms,
                         Protection& placed) {
    auto rules = env.exchange.symbol_rules(cred, symbol);
    const double step = rules.ok() ? rules->step_size : 0;
    exchange::KnownPosition entry;
    entry.is_long = is_long;
    entry.qty = fill.executedQty;
    entry.tolerance = step > 0 ? step / 2 : fill.executedQty * 1e-9;
    entry.opened_ms = exchange::venue_ms_at(env.exchange, entry_ms, wall_ms(env.clock));
    if (fill.orderId != 0) entry.entry_order = fill.orderId;
    for (const auto& id : {placed.stop_id, placed.target_id})
        if (id) entry.protectives.push_back(*id);
    entry.take_profit = placed.target_id;
    for (int look = 0; look < kGoneLooks; ++look) {
        if (look > 0) env.sleeper.sleep_ms(1'000);
        auto account = env.exchange.futures_account(cred);
        if (!account.ok()) continue;
        const exchange::FuturesPosition* p = position_on(*account, symbol);
        entry.account = p ? p->positionAmt : 0.0;
        const exchange::HowClosed how = exchange::how_closed(env.exchange, cred, symbol, entry);
        if (how.unknown) continue;
        if (how.closed) {
            (void)env.exchange.cancel_own_orders(cred, symbol, entry.protectives);
            if (how.beyond > 0) {
                // Where they are levels of the position, they went with it only
                // when it closed; the one opened since carries them now.
                if (ExchangeManager::placing_replaces(cred.exchange_id))
                    for (int64_t id : entry.protectives)
                        (void)env.exchange.cancel_algo(cred, symbol, id);
                report_untracked(env.desk, symbol);
            }
            return Meanwhile::Gone;
        }
        if (how.beyond > 0) report_untracked(env.desk, symbol);
        if (how.by_others.qty > 0 && how.own + entry.tolerance < fill.executedQty)
            placed.closed_by_others = how.by_others;
        return Meanwhile::Held;
    }
    return Meanwhile::Unsure;
}

}  // namespace

bool landed_on_flat(LiveEnv& env, const Credential& cred, std::string_view symbol, int64_t id) {
    // One empty answer is not proof: two reads must agree nothing is held.
    for (int read = 0; read < 2; ++read) {
        auto account = env.exchange.futures_account(cred);
        if (!account.ok()) return false;
        const exchange::FuturesPosition* p = position_on(*account, symbol);
        if (p && p->positionAmt != 0) return false;
    }
    (void)env.exchange.cancel_algo(cred, symbol, id);
    return true;
}

ProtectivePlace settle_in_doubt(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                int64_t ticket) {
    ProtectivePlace out;
    out.ticket = ticket;
    // A request held at the venue may be carried out after the client gave
    // up on it: not being there yet is no proof it never will be, so it is
    // looked for again until a few seconds have passed without it.
    bool answered = false;
    for (int look = 0; look < kSettleLooks; ++look) {
        env.sleeper.sleep_ms(1'000);
        auto found = env.exchange.protective_by_ticket(cred, symbol, ticket);
        if (found.ok() && found->status == "NEW") {
            if (landed_on_flat(env, cred, symbol, found->id)) {
                out.error = exchange::refusal("no position left to protect");
                out.landed_on_flat = true;
                return out;
            }
            out.state = ProtectivePlace::State::Resting;
            out.id = found->id;
            return out;
        }
        if (found.ok() && found->status != "CANCELED" && found->status != "EXPIRED") {
            out.state = ProtectivePlace::State::Absent;  // fired or refused: it rests no more
            return out;
        }
        answered = found.ok() || exchange::is_rejected(found.error(), -2013);
    }
    // Not there all along, or the last look got no answer.
    out.state = answered ? ProtectivePlace::State::Absent : ProtectivePlace::State::InDoubt;
    return out;
}

ProtectivePlace placement_outcome(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                  int64_t ticket,
                                  const exchange::ExResult<exchange::ProtectivePlacement>& placed) {
    ProtectivePlace out;
    out.ticket = ticket;
    if (placed.ok()) {
        out.state = ProtectivePlace::State::Resting;
        out.id = placed->id;
        return out;
    }
    if (placed.error().kind == ErrKind::Unknown) return settle_in_doubt(env, cred, symbol, ticket);
    out.error = placed.error();
    return out;
}

ProtectivePlace place_protective_once(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                      double trigger, bool is_long, bool take_profit) {
    const int64_t ticket = env.exchange.new_ticket(take_profit);
    return placement_outcome(
        env, cred, symbol, ticket,
        env.exchange.place_protective(cred, symbol, trigger, is_long, take_profit, ticket));
}

void note_foreign_stop(LiveDesk& desk, std::string_view signal_id, std::string_view symbol) {
    desk.skip_once(BotKind::Futures, signal_id, symbol, kForeignStopNote, std::nullopt);
}

ProtectivePlace read_resting_close(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                   bool is_long, bool take_profit, ProtectivePlace refused) {
    if (refused.state != ProtectivePlace::State::Absent || !refused.error ||
        !exchange::closing_order_rests(*refused.error))
        return refused;
    auto found = env.exchange.resting_close(cred, symbol, is_long, take_profit);
    if (!found.ok()) {
        // One rests, the venue said so; whose is not known yet.
        refused.state = ProtectivePlace::State::InDoubt;
        return refused;
    }
    if (!*found) {
        // Gone since (fired or cancelled): no refusal stands.
        refused.error.reset();
        return refused;
    }
    ProtectivePlace out;
    out.ticket = refused.ticket;
    out.id = (*found)->order.id;
    if ((*found)->own) {
        out.state = ProtectivePlace::State::Resting;
        return out;
    }
    out.state = ProtectivePlace::State::Foreign;
    out.error = std::move(refused.error);
    return out;
}

bool held_off(const ProtectivePlace& p) {
    return p.error &&
           (p.error->kind == ErrKind::NetworkUnavailable || p.error->kind == ErrKind::RateLimited);
}

bool refused(const ProtectivePlace& p) {
    return p.error &&
           (p.error->kind == ErrKind::Rejected || p.error->kind == ErrKind::InvalidCredentials);
}

namespace {

// The system's own resting orders of one kind on the symbol; none when they
// cannot be read.
std::vector<exchange::FoundProtective> own_of_kind(LiveEnv& env, const Credential& cred,
                                                   std::string_view symbol, bool is_long,
                                                   bool take_profit) {
    auto own = env.exchange.own_protectives(cred, symbol, is_long);
    if (!own.ok()) return {};
    std::erase_if(*own, [&](const auto& o) { return o.take_profit != take_profit; });
    return std::move(*own);
}

// Placings whose answers were lost and that were not found again: one that
// landed after all beside `resting` goes, found by its ticket, as where the
// venue hides whose an order is nothing else finds it.
void cancel_lost(LiveEnv& env, const Credential& cred, std::string_view symbol,
                 const std::vector<int64_t>& lost, int64_t resting) {
    // Each is looked up by its ticket first (a venue that lists it without
    // our client id then knows it by its order id); the one kept resting may
    // be one of them.
    std::vector<int64_t> landed;
    for (int64_t t : lost) {
        if (t == resting) continue;
        auto found = env.exchange.protective_by_ticket(cred, symbol, t);
        if (found.ok() && (found->id == resting || found->status != "NEW")) continue;
        if (!found.ok() && exchange::is_rejected(found.error(), -2013)) continue;
        landed.push_back(t);
    }
    if (!landed.empty()) (void)env.exchange.cancel_own_orders(cred, symbol, landed, true);
}

// The first at `trigger` (within half a tick).
std::optional<int64_t> at_trigger(const std::vector<exchange::FoundProtective>& own, double trigger,
                                  double tick) {
    const double tol = tick > 0 ? tick / 2 : std::fabs(trigger) * 0.000000001;
    for (const auto& o : own)
        if (o.trigger && std::fabs(*o.trigger - trigger) <= tol) return o.id;
    return std::nullopt;
}

}  // namespace

ProtectivePlace place_protective_retried(LiveEnv& env, const Credential& cred,
                                         std::string_view symbol, double trigger, bool is_long,
                                         bool take_profit) {
    ProtectivePlace p;
    std::vector<int64_t> lost;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            env.sleeper.sleep_ms(1'000);
            // Not delivered as far as the client knows: looked for all the
            // same before it goes out again.
            if (p.error && p.error->kind == ErrKind::NetworkUnavailable) {
                auto found = env.exchange.protective_by_ticket(cred, symbol, p.ticket);
                if (found.ok() && found->status == "NEW") {
                    p = ProtectivePlace{ProtectivePlace::State::Resting, found->id, p.ticket, {}};
                    break;
                }
            }
        }
        p = place_protective_once(env, cred, symbol, trigger, is_long, take_profit);
        if (p.state == ProtectivePlace::State::Absent && !p.error) lost.push_back(p.ticket);
        const bool again = p.state == ProtectivePlace::State::Absent && (!p.error || held_off(p));
        if (!again) break;
    }
    // Should a lost one land after all, the one that rests is the only one kept.
    if (!lost.empty() && p.state == ProtectivePlace::State::Resting) {
        const auto own = own_of_kind(env, cred, symbol, is_long, take_profit);
        (void)env.exchange.cancel_own_protectives(cred, symbol, own, p.id);
        cancel_lost(env, cred, symbol, lost, p.id);
    }
    return p;
}

ProtectivePlace keep_or_place(LiveEnv& env, const Credential& cred, std::string_view symbol,
                              double trigger, bool is_long, bool take_profit, double tick) {
    const auto own = own_of_kind(env, cred, symbol, is_long, take_profit);
    if (auto id = at_trigger(own, trigger, tick)) {
        (void)env.exchange.cancel_own_protectives(cred, symbol, own, id);
        ProtectivePlace out;
        out.state = ProtectivePlace::State::Resting;
        out.id = *id;
        return out;
    }
    // The new one first, so the position is never without one; the outdated
    // ones of its own go once it rests, or first when they stand in its way.
    ProtectivePlace placed =
        place_protective_retried(env, cred, symbol, trigger, is_long, take_profit);
    if (placed.state == ProtectivePlace::State::Resting) {
        (void)env.exchange.cancel_own_protectives(cred, symbol, own, placed.id);
    } else if (placed.error && placed.error->kind == ErrKind::Rejected &&
               env.exchange.cancel_own_protectives(cred, symbol, own, std::nullopt) > 0) {
        placed = place_protective_retried(env, cred, symbol, trigger, is_long, take_profit);
    }
    // Refused because one of its kind rests on the side: that one is read,
    // and placed again only once it is gone.
    placed = read_resting_close(env, cred, symbol, is_long, take_profit, std::move(placed));
    if (placed.state == ProtectivePlace::State::Absent && !placed.error)
        placed = read_resting_close(
            env, cred, symbol, is_long, take_profit,
            place_protective_retried(env, cred, symbol, trigger, is_long, take_profit));
    return placed;
}

std::optional<int64_t> own_resting_at(LiveEnv& env, const Credential& cred, std::string_view symbol,
                                      bool is_long, bool take_profit, double trigger, double tick) {
    return at_trigger(own_of_kind(env, cred, symbol, is_long, take_profit), trigger, tick);
}

Result<Protection> protect_fill(LiveEnv& env, const model::TakeProfitTarget& target,
                                const Credential& cred, const signal::Signal& signal,
                                const OrderFill& fill, double fallback_price, double tick,
                                ProtectStart start, uint64_t entry_ms, const WhoseFill& whose) {
    if (entry_ms == 0) entry_ms = wall_ms(env.clock);
    const std::string& symbol = signal.symbol;
    const bool is_long = signal.direction == Direction::Long;
    Protection out;

    // The symbol's own resting orders of a kind: one at `price` is kept.
    auto keep = [&](bool take_profit, double price) -> exchange::KeptProtective {
        auto kept =
            env.exchange.keep_own_protective(cred, symbol, is_long, take_profit, price, tick);
        return kept.ok() ? *kept : exchange::KeptProtective{};
    };
    // Every own order of the kind but `kept` goes.
    auto cancel_others = [&](bool take_profit, int64_t kept) {
        const auto own = own_of_kind(env, cred, symbol, is_long, take_profit);
        (void)env.exchange.cancel_own_protectives(cred, symbol, own, kept);
    };

    // Tickets of stops whose answers were lost and that were not found
    // resting: one may still land, and on a symbol gone flat it goes at once.
    std::vector<int64_t> unsure;
    // A stop that landed on a symbol found flat was cancelled: nothing is
    // left to close.
    bool flat = false;

    // A trigger that is not a positive finite price is never sent; every
    // attempt then counts as failed and the fill is flattened.
    const double stop_price = round_to_tick(signal.stop_loss, tick);
    out.stop_price = stop_price > 0 ? stop_price : signal.stop_loss;
    if (sendable_trigger(stop_price)) {
        // Placements whose answers were lost and stayed unsettled: each is
        // looked up again before another stop goes out.
        std::vector<int64_t> doubtful;
        auto doubtful_rests = [&]() -> std::optional<int64_t> {
            std::vector<int64_t> still;
            for (int64_t t : doubtful) {
                auto found = env.exchange.protective_by_ticket(cred, symbol, t);
                if (found.ok() && found->status == "NEW") {
                    if (!landed_on_flat(env, cred, symbol, found->id)) return found->id;
                    flat = true;
                    continue;
                }
                if (!found.ok() && !exchange::is_rejected(found.error(), -2013)) still.push_back(t);
            }
            doubtful = std::move(still);
            return std::nullopt;
        };
        bool looked_after_refusal = false;
        // The close-position stop a refusal spoke of was gone when read.
        bool placed_after_gone = false;
        // A placement was lost and not found again: should it land after
        // all, the one that rests instead is the only one kept.
        bool replaced = false;
        if (start == ProtectStart::KeepResting) out.stop_id = keep(false, stop_price).id;
        for (int attempt = 0; attempt < 3 && !out.stop_id; ++attempt) {
            if (attempt > 0) env.sleeper.sleep_ms(1'000);
            if (!doubtful.empty()) {
                if ((out.stop_id = doubtful_rests())) break;
                if (flat) break;
                // Still no answer about it: nothing new goes out this time.
                if (!doubtful.empty()) continue;
            }
            const ProtectivePlace p =
                place_protective_once(env, cred, symbol, stop_price, is_long, false);
            if (p.state == ProtectivePlace::State::Resting) {
                out.stop_id = p.id;
                break;
            }
            if (p.landed_on_flat) {
                flat = true;
                break;
            }
            if (!p.error) {
                replaced = true;
                unsure.push_back(p.ticket);
            }
            if (p.state == ProtectivePlace::State::InDoubt) {
                doubtful.push_back(p.ticket);
                continue;
            }
            if (!p.error) continue;  // looked up: it never rested, so place anew
            const ErrKind k = p.error->kind;
            if (k == ErrKind::InvalidCredentials) break;
            if (k == ErrKind::Rejected) {
                // A stop of its own may rest already, or an outdated one
                // stand in the way; with neither the refusal stands.
                if (!looked_after_refusal) {
                    looked_after_refusal = true;
                    const exchange::KeptProtective kept = keep(false, stop_price);
                    // A lost one that landed after all, on a symbol gone flat
                    // (which the refusal may have said): it goes at once.
                    if (kept.id && landed_on_flat(env, cred, symbol, *kept.id)) {
                        flat = true;
                        break;
                    }
                    if (kept.id) {
                        out.stop_id = kept.id;
                        break;
                    }
                    if (kept.cancelled > 0) {
                        --attempt;  // the way is clear: place again at once
                        continue;
                    }
                }
                // None of its own stood in the way: the refusal may say a
                // close-position stop rests on the side already, which is
                // read. Its own is kept; another's (or one not read) protects
                // the position, which is not closed for it.
                const ProtectivePlace held =
                    read_resting_close(env, cred, symbol, is_long, false, p);
                if (held.state == ProtectivePlace::State::Resting) {
                    out.stop_id = held.id;
                } else if (held.state == ProtectivePlace::State::Foreign) {
                    note_foreign_stop(env.desk, signal.id, symbol);
                    out.closing_stop_rests = true;
                    // The user may take it away: looked at every few seconds.
                    env.look_again->add(signal.id, wall_ms(env.clock) + kLookAgainMs);
                } else if (held.state == ProtectivePlace::State::InDoubt) {
                    // Said to rest, but not read: no protection until it is.
                    out.stop_unread = true;
                } else if (!held.error && !placed_after_gone) {
                    placed_after_gone = true;  // gone since: placed again once
                    continue;
                }
                break;
            }
        }
        if (!out.stop_id && !doubtful.empty() && !flat) {
            env.sleeper.sleep_ms(1'000);
            out.stop_id = doubtful_rests();
        }
        if (out.stop_id && replaced) {
            cancel_others(false, *out.stop_id);
            cancel_lost(env, cred, symbol, unsure, *out.stop_id);
        }
    }

    bool flattened_failed = false;
    if (out.stop_unread) {
        // Neither flattened nor protected: looked at again within seconds,
        // and nothing more is placed until its stop is read.
        env.desk.push_skip(symbol, "liveUnprotected", std::nullopt);
        env.look_again->add(signal.id, wall_ms(env.clock) + kLookAgainMs);
    } else if (!out.stop_rests()) {
        // A position not yet shown to be the fill's is closed only once it
        // is: someone else's is never, and while that cannot be read what
        // rests stays and nothing is sent.
        OrderFill closing = fill;
        switch (whose && !flat ? whose(closing) : Whose::Entry) {
            case Whose::Entry:
                break;
            case Whose::Others:
                return Err{"liveOrderFailed"};
            case Whose::Unknown:
                env.desk.push_skip(symbol, "liveUnprotected", std::nullopt);
                return Err{"liveOrderUnconfirmed"};
        }
        if (flatten_confirmed(env, cred, symbol, flat ? 0 : closing.executedQty, is_long)) {
            // Its own orders are gone; those that landed unseen are known by
            // their tickets where the venue hides whose an order is.
            if (!unsure.empty()) (void)env.exchange.cancel_own_orders(cred, symbol, unsure);
            return Err{"liveProtectiveStopFailed"};
        }
        env.desk.push_skip(symbol, "liveUnprotected", std::nullopt);
        flattened_failed = true;
    }

    auto tp = resolve_tp(signal, target, fill.avgPrice);
    if (!tp.ok()) tp = resolve_tp(signal, target, fallback_price);
    out.take_profit = tp.ok() ? *tp : TpResolution::signal_tp1(signal);
    const double target_price = round_to_tick(out.take_profit.price, tick);
    if (target_price > 0) out.take_profit.price = target_price;
    if (flattened_failed || out.stop_unread) return out;
    // A stop answered as placed says nothing of the position: it may have
    // been closed meanwhile, and no take-profit goes on a flat symbol, nor
    // on one whose fills cannot tell whose it is.
    auto looked = [&] {
        const Meanwhile m = gone_meanwhile(env, cred, symbol, is_long, fill, entry_ms, out);
        if (m == Meanwhile::Gone) out.closed_meanwhile = true;
        if (m == Meanwhile::Unsure) {
            out.share_unknown = true;
            env.look_again->add(signal.id, wall_ms(env.clock) + kLookAgainMs);
        }
        return m == Meanwhile::Held;
    };
    if (!looked()) return out;

    const bool target_sent = sendable_trigger(target_price);
    if (target_sent) {
        // Held off for a moment, or lost and never found again, it is sent
        // again as the stop is.
        const ProtectivePlace p =
            start == ProtectStart::KeepResting
                ? keep_or_place(env, cred, symbol, target_price, is_long, true, tick)
                : place_protective_retried(env, cred, symbol, target_price, is_long, true);
        if (p.state == ProtectivePlace::State::Resting) out.target_id = p.id;
    }
    // Read again once the take-profit went out, placed or refused (a refusal
    // may say the position is gone).
    if (target_sent && !looked()) return out;
    if (!out.target_id) env.desk.push_skip(symbol, "liveTakeProfitFailed", std::nullopt);
    return out;
}

Result<LiveOpen, LiveOpenError> open_live_with(LiveEnv& env, const LiveEntry& e) {
    const BotConfig& config = e.config;
    const signal::Signal& sig = e.signal;
    const std::string& symbol = sig.symbol;
    const bool is_long = sig.direction == Direction::Long;

    // Nothing that is not a positive finite number goes on to an order.
    if (!positive_finite(e.price) || !positive_finite(e.notional) ||
        !positive_finite(sig.stop_loss))
        return fail("tradeLevelsInvalid");

    auto cred = env.desk.credential(config.exchange_id);
    if (!cred) return fail("liveVaultLocked");

    // The checks' reads change nothing on the exchange: they go out side by
    // side, and their answers are judged here one after the other, so the
    // first check that fails gives the refusal, as if each read had waited
    // for the one before.
    const std::string client_id = exchange::entry_client_id(sig.id, env.exchange.tickets().part());
    auto reads = env.exchange.entry_reads(*cred, symbol, client_id);
    const auto& hedge = reads.hedge;
    if (!hedge.ok()) return fail("liveExchangeCheckFailed");
    if (*hedge) return fail("hedgeModeUnsupported");

    bool own_live = false;
    for (const auto& p : env.desk.positions_snapshot())
        if (p.live && p.symbol == symbol) own_live = true;

    const auto& account = reads.account;
    if (!account.ok()) return fail("liveExchangeCheckFailed");
    if (env.desk.mirror_owns_symbol(symbol) || own_live || position_on(*account, symbol))
        return fail("liveSymbolHeld");

    const auto& orders = reads.open_orders;
    if (!orders.ok()) return fail("liveExchangeCheckFailed");
    if (*orders > 0) return fail("liveSymbolHasOrders");
    if (auto code = sent_before_refusal(*reads.sent_before)) return fail(*code);

    const auto& rules = reads.rules;
    if (!rules.ok()) return fail(setup_failure_skip(rules.error()));
    if (!rules->trading) return fail("liveSymbolNotTrading");

    const uint8_t leverage = live_effective_leverage(e.leverage, e.notional, config.capital);
    const double dist = std::fabs(e.price - sig.stop_loss) / e.price;
    const double limit = (1.0 / leverage - 0.025) * 0.9;
    if (std::isnan(dist) || dist >= limit) return fail("liveStopBeyondLiquidation");

    // Every live entry holds its position on isolated margin: a venue that
    // keeps none per position takes no live entry.
    if (const auto* row = exchange::caps::caps(cred->exchange_id);
        row && row->isolated == exchange::caps::IsolatedMode::NotOffered)
        return fail("liveVenueNoIsolatedMargin");
    if (e.before_changes)
        if (auto refused = e.before_changes()) return *refused;
    // What the account read above shows in force already is not set again.
    const exchange::SymbolSetting* shown = nullptr;
    for (const auto& s : account->settings)
        if (s.symbol == symbol) shown = &s;
    if (!shown || !shown->isolated)
        if (auto s = env.exchange.set_isolated(*cred, symbol); !s.ok())
            return fail(setup_failure_skip(s.error()));
    if (!shown || shown->leverage != leverage)
        if (auto s = env.exchange.set_leverage(*cred, symbol, leverage); !s.ok())
            return fail(setup_failure_skip(s.error()));

    const bool pilot = env.desk.pilot_left(config.kind) > 0;
    auto qty = entry_qty(pilot, *rules, e.notional, e.price);
    if (!qty.ok()) return fail(qty.error());

    // The store must know the entry for this install's before it goes out:
    // one it cannot record is not sent, for its fill could not be booked
    // either and would only be flattened again.
    if (!env.exchange.tickets().record_entry(
            exchange::venue_order_client_id(cred->exchange_id, client_id), env.clock.now_ms()))
        return fail("liveInflightWriteFailed");

    OrderFill fill;
    // Taken from the account: settled by the order once protected.
    bool from_account = false;
    auto sent = env.exchange.open_market(*cred, symbol, is_long, *qty, client_id);
    if (sent.ok()) {
        fill = *sent;
    } else {
        switch (sent.error().kind) {
            case ErrKind::InvalidCredentials:
            case ErrKind::Rejected:
                return fail(order_failure(sent.error()));
            case ErrKind::NetworkUnavailable:
            case ErrKind::RateLimited:
                return fail("liveExchangeCheckFailed");
            case ErrKind::Unknown: {
                auto found = resolve_unknown_entry(env, *cred, symbol, client_id, is_long, *qty);
                if (!found.ok()) return found.error();
                fill = found->fill;
                from_account = found->from_account;
                break;
            }
        }
    }
    if (!positive_finite(fill.avgPrice) || !positive_finite(fill.executedQty)) {
        // A fill the system cannot price or size is not booked as known.
        env.desk.push_skip(symbol, "liveOrderUnconfirmed", std::nullopt);
        return fail("liveOrderUnconfirmed", true);
    }

    signal::Signal used = sig;
    if (e.levels) {
        const double fee = config.kind == BotKind::Spot ? 0.002 : 0.001;
        auto lv = levels_after_fill(sig.direction, *e.levels, leverage, fill.avgPrice, fee);
        if (!lv.ok()) {
            if (flatten_confirmed(env, *cred, symbol, fill.executedQty, is_long)) {
                env.desk.push_skip(symbol, "liveLevelsAfterFill", std::nullopt);
                return fail("liveLevelsAfterFill");
            }
            env.desk.push_skip(symbol, "liveUnprotected", std::nullopt);
            LiveOpen bare;
            bare.protection.take_profit = TpResolution::signal_tp1(sig);
            bare.fill = fill;
            bare.stop_price = sig.stop_loss;
            return bare;
        }
        used.take_profits = {lv->first};
        used.stop_loss = lv->second;
    }

    // A fill read from the account is settled by its order before it would
    // be flattened for want of a stop.
    std::optional<LookupVerdict> settled;
    const WhoseFill whose = [&](OrderFill& closing) {
        settled = look_up_entry(env, *cred, symbol, client_id);
        if (settled->kind == LookupKind::Filled) closing = settled->fill;
        if (settled->kind == LookupKind::NotFilled) return Whose::Others;
        return settled->kind == LookupKind::Filled ? Whose::Entry : Whose::Unknown;
    };
    auto protection = protect_fill(env, e.target, *cred, used, fill, e.price, rules->tick_size,
                                   ProtectStart::Fresh, 0, from_account ? whose : WhoseFill{});
    if (!protection.ok()) {
        if (settled && settled->kind == LookupKind::NotFilled)
            return not_the_entrys(env, *cred, symbol, Protection{});
        // Not known whose: the record stays for the resolver.
        if (settled && settled->kind == LookupKind::Unknown) return fail(protection.error(), true);
        return fail(protection.error());
    }
    if (from_account)
        if (auto refused = settle_entry(env, *cred, symbol, client_id, *protection, fill))
            return *refused;
    return LiveOpen{*protection, fill, protection->stop_price};
}

std::optional<double> live_price(ExchangeManager& exchange, std::string_view exchange_id,
                                 std::string_view symbol, BotKind kind) {
    const exchange::ExchangeStatus s = exchange.status(exchange_id, symbol);
    const std::optional<double> price = kind == BotKind::Spot ? s.spotPrice : s.futuresPrice;
    // A price that is not a positive finite number is no price.
    if (price && !positive_finite(*price)) return std::nullopt;
    return price;
}

std::optional<double> close_price(ExchangeManager& exchange, const model::OpenPosition& p) {
    if (auto price = live_price(exchange, p.exchange_id, p.symbol, p.bot_kind)) return price;
    if (p.live && positive_finite(p.entry)) return p.entry;
    return std::nullopt;
}

}  // namespace vorlo::bot::engine
