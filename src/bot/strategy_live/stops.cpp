#include "bot/strategy_live/stops.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"

namespace vorlo::bot::strategy_live {

namespace {

constexpr uint64_t kRecheckMs = 60'000;
constexpr double kMoveTolerance = 0.0005;

double round_half_away(double x) {
    return std::round(x);  // std::round rounds half away from zero
}

bool has_code(const exchange::BinanceKeyCheckError& e) {
    return (e.is(exchange::ErrKind::Rejected) || e.is(exchange::ErrKind::InvalidCredentials)) &&
           e.code != 0;
}

// A close-position stop already rests on that side (the venue said so), or
// the answer never settled whether the new one was taken: either way one may
// rest.
bool may_rest(const exchange::BinanceKeyCheckError& e) {
    return !has_code(e) || exchange::closing_order_rests(e);
}

bool near(double a, double y) {
    return y > 0 && std::fabs(a - y) / y <= kMoveTolerance;
}

void record_stop(LiveState& s, int64_t id, std::optional<double> trigger, double y, uint64_t now) {
    s.stop_algo_id = id;
    s.stop_px = trigger.value_or(y);
    s.stop_confirmed = trigger.has_value();
    s.stop_checked_ms = now;
}

void retire(StopVenue& venue, LiveState& s, int64_t id) {
    if (cancel_or_gone(venue, id)) {
        std::erase(s.stale_stops, id);
    } else if (std::find(s.stale_stops.begin(), s.stale_stops.end(), id) == s.stale_stops.end()) {
        s.stale_stops.push_back(id);
    }
}

// The mirror's own stops the record does not hold: the one at `y` on the
// position's side becomes the live stop (any on that side when `any_trigger`),
// the others are cancelled. `spare` is the stop the record holds, left as it
// is. True when a stop was taken over.
bool adopt_own(StopVenue& venue, LiveState& s, std::optional<double> y, bool is_long, uint64_t now,
               bool any_trigger, std::optional<int64_t> spare = std::nullopt) {
    auto own = venue.own_stops();
    if (!own) return false;
    const OwnStop* keep = nullptr;
    for (const auto& o : *own)
        if (o.id != spare && o.is_long == is_long && o.trigger && y && near(*o.trigger, *y)) {
            keep = &o;
            break;
        }
    if (!keep && any_trigger)
        for (const auto& o : *own)
            if (o.id != spare && o.is_long == is_long) {
                keep = &o;
                break;
            }
    for (const auto& o : *own)
        if (o.id != spare && (!keep || o.id != keep->id)) retire(venue, s, o.id);
    if (!keep) return false;
    std::erase(s.stale_stops, keep->id);
    record_stop(s, keep->id, keep->trigger, y.value_or(0), now);
    return true;
}

}  // namespace

exchange::ExResult<std::pair<int64_t, std::optional<double>>> LiveStops::place_stop(double trigger,
                                                                                    bool is_long) {
    const int64_t ticket = ex_.new_ticket(false);
    auto r = ex_.place_protective(c_, symbol_, trigger, is_long, false, ticket, owner_);
    if (r) return std::pair{r->id, r->trigger};
    // No answer: whether it rests is looked up by its ticket first.
    if (r.error().is(exchange::ErrKind::Unknown)) {
        auto found = ex_.protective_by_ticket(c_, symbol_, ticket, owner_);
        // Resting under this placing's own ticket: its trigger is the one
        // asked for where the read gives none (OKX).
        if (found && found->status == "NEW")
            return std::pair{found->id, found->trigger ? found->trigger : std::optional(trigger)};
    }
    return r.error();
}

exchange::ExResult<std::pair<std::string, std::optional<double>>> LiveStops::stop_status(
    int64_t id) {
    auto r = ex_.algo_status(c_, symbol_, id, owner_);
    if (!r) return r.error();
    return std::pair{r->status, r->trigger};
}

exchange::ExStatus LiveStops::cancel(int64_t id) {
    return ex_.cancel_algo(c_, symbol_, id, owner_);
}

exchange::ExResult<std::vector<OwnStop>> LiveStops::own_stops() {
    auto own = ex_.own_protectives(c_, symbol_, std::nullopt, owner_);
    if (!own) return own.error();
    std::vector<OwnStop> out;
    for (const auto& o : *own)
        if (!o.take_profit) out.push_back(OwnStop{o.id, o.closes_long, o.trigger, o.client_id});
    return out;
}

bool stop_gone(std::string_view s) {
    return s == "EXPIRED" || s == "CANCELLED" || s == "TRIGGERED" || s == "CANCELED" ||
           s == "REJECTED" || s == "FINISHED";
}

bool unknown_order(const exchange::BinanceKeyCheckError& e) {
    return exchange::is_rejected(e, -2013) || exchange::is_rejected(e, -2011);
}

bool cancel_or_gone(StopVenue& venue, int64_t id) {
    auto c = venue.cancel(id);
    if (c || unknown_order(c.error())) return true;
    auto s = venue.stop_status(id);
    if (s) return stop_gone(s->first);
    return unknown_order(s.error());
}

double round_to_tick(double x, double tick) {
    if (!(x > 0) || !(tick > 0)) return 0;
    const double y = round_half_away(x / tick) * tick;
    return round_half_away(y * 1e8) / 1e8;
}

bool keep_stop(std::optional<double> level, StopVenue& venue, LiveState& s, double qty,
               double price, double tick, uint64_t now, bool after_blind) {
    // Replaced stops first.
    std::vector<int64_t> left;
    for (int64_t id : s.stale_stops)
        if (!cancel_or_gone(venue, id)) left.push_back(id);
    s.stale_stops = std::move(left);

    if (qty == 0) {
        if (s.stop_algo_id && cancel_or_gone(venue, *s.stop_algo_id)) {
            s.stop_algo_id.reset();
            s.stop_px.reset();
            s.stop_confirmed = false;
        }
        // A stop placed just before a restart, its id never saved.
        if (after_blind) (void)adopt_own(venue, s, std::nullopt, true, now, false, s.stop_algo_id);
        return false;
    }
    const bool is_long = qty > 0;
    bool failed = false;
    std::optional<double> previous;
    if (s.stop_algo_id &&
        (after_blind || (now > s.stop_checked_ms ? now - s.stop_checked_ms : 0) >= kRecheckMs)) {
        const uint64_t checked_before = s.stop_checked_ms;
        s.stop_checked_ms = now;
        auto st = venue.stop_status(*s.stop_algo_id);
        const bool gone = st ? stop_gone(st->first) : unknown_order(st.error());
        if (gone) {
            previous = s.stop_px;
            s.stop_algo_id.reset();
            s.stop_px.reset();
            s.stop_confirmed = false;
            failed = true;
        } else if (st && st->second) {
            s.stop_px = *st->second;
            s.stop_confirmed = true;
        } else if (!st) {
            // Not read: read again at the next step, not a minute later.
            s.stop_checked_ms = checked_before;
        }
    }
    const std::optional<double> wanted = level ? level : previous;
    // Own stops beside the one held (a move cut off after the new one rested).
    if (after_blind && s.stop_algo_id)
        (void)adopt_own(venue, s, std::nullopt, is_long, now, false, s.stop_algo_id);
    if (!wanted) return failed;
    const double y = round_to_tick(*wanted, tick);
    if (s.stop_px && y > 0 && std::fabs(*s.stop_px - y) / y <= kMoveTolerance) return failed;
    if (!(y > 0) || !(price > 0) || (is_long && !(y < price)) || (!is_long && !(y > price)))
        return failed;

    auto record = [&](const std::pair<int64_t, std::optional<double>>& placed) {
        record_stop(s, placed.first, placed.second, y, now);
    };
    // Placing where none is held: one of the mirror's own may rest already
    // (placed before a restart, or placed by a request whose answer was lost).
    auto place_fresh = [&]() {
        if (adopt_own(venue, s, y, is_long, now, false)) return false;
        auto placed = venue.place_stop(y, is_long);
        if (placed) {
            record(*placed);
            return false;
        }
        if (may_rest(placed.error()) && adopt_own(venue, s, y, is_long, now, true)) return false;
        return true;
    };
    if (!s.stop_algo_id) return place_fresh();
    // A move: the new stop first, so the position is never without one.
    const int64_t old = *s.stop_algo_id;
    auto placed = venue.place_stop(y, is_long);
    if (placed) {
        record(*placed);
        // Where the stop is a level of the position, the old one went with
        // the placing; cancelling it would take the new one away.
        if (!venue.placing_replaces() && !cancel_or_gone(venue, old)) s.stale_stops.push_back(old);
        return false;
    }
    if (!has_code(placed.error())) {
        // The old stop stands; a new one may rest beside it.
        if (adopt_own(venue, s, y, is_long, now, false, old) && !cancel_or_gone(venue, old))
            s.stale_stops.push_back(old);
        return false;
    }
    if (!cancel_or_gone(venue, old)) return false;
    s.stop_algo_id.reset();
    s.stop_px.reset();
    s.stop_confirmed = false;
    return place_fresh();
}

std::pair<bool, std::optional<double>> has_protective_level(
    const strategy::model::StrategyConfig& cfg) {
    auto set = [](const std::optional<double>& v) { return v && *v > 0; };
    if (set(cfg.max_drawdown_pct)) return {true, cfg.max_drawdown_pct};
    if (const auto* d = cfg.params.dca()) {
        if (set(d->sl_pct)) return {true, d->sl_pct};
        if (set(d->stop_margin_pct)) return {true, d->stop_margin_pct};
    } else if (const auto* g = cfg.params.grid()) {
        if (set(g->stop_out_pct)) return {true, g->stop_out_pct};
        if (set(g->stop_margin_pct)) return {true, g->stop_margin_pct};
    }
    return {false, std::nullopt};
}

}  // namespace vorlo::bot::strategy_live
