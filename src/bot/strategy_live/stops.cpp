#include "bot/strategy_live/stops.h"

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

}  // namespace

exchange::ExResult<std::pair<int64_t, std::optional<double>>> LiveStops::place_stop(double trigger,
                                                                                    bool is_long) {
    if (c_.exchange_id == "binance") {
        auto r = ex_.bn_place_protective_read(c_, symbol_, trigger, is_long, false);
        if (!r) return r.error();
        return std::pair{r->id, r->trigger};
    }
    if (exchange::is_unified_venue(c_.exchange_id)) {
        auto r = ex_.place_protective(c_, symbol_, trigger, is_long, false);
        if (!r) return r.error();
        return std::pair{r->id, r->trigger};
    }
    return exchange::unsupported();
}

exchange::ExResult<std::pair<std::string, std::optional<double>>> LiveStops::stop_status(
    int64_t id) {
    exchange::ExResult<exchange::ProtectiveStatus> r = exchange::unsupported();
    if (c_.exchange_id == "binance")
        r = ex_.bn_algo_read(c_, id);
    else if (exchange::is_unified_venue(c_.exchange_id))
        r = ex_.algo_status(c_, symbol_, id);
    if (!r) return r.error();
    return std::pair{r->status, r->trigger};
}

exchange::ExStatus LiveStops::cancel(int64_t id) {
    return ex_.cancel_algo(c_, symbol_, id);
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
               double price, double tick, uint64_t now) {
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
        return false;
    }
    const bool is_long = qty > 0;
    bool failed = false;
    std::optional<double> previous;
    if (s.stop_algo_id && (now > s.stop_checked_ms ? now - s.stop_checked_ms : 0) >= kRecheckMs) {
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
        }
    }
    const std::optional<double> wanted = level ? level : previous;
    if (!wanted) return failed;
    const double y = round_to_tick(*wanted, tick);
    if (s.stop_px && y > 0 && std::fabs(*s.stop_px - y) / y <= kMoveTolerance) return failed;
    if (!(y > 0) || !(price > 0) || (is_long && !(y < price)) || (!is_long && !(y > price)))
        return failed;

    auto record = [&](const std::pair<int64_t, std::optional<double>>& placed) {
        s.stop_algo_id = placed.first;
        s.stop_px = placed.second.value_or(y);
        s.stop_confirmed = placed.second.has_value();
        s.stop_checked_ms = now;
    };
    if (!s.stop_algo_id) {
        auto placed = venue.place_stop(y, is_long);
        if (!placed) return true;
        record(*placed);
        return false;
    }
    // A move: the new stop first, so the position is never without one.
    const int64_t old = *s.stop_algo_id;
    auto placed = venue.place_stop(y, is_long);
    if (placed) {
        record(*placed);
        if (!cancel_or_gone(venue, old)) s.stale_stops.push_back(old);
        return false;
    }
    if (!has_code(placed.error())) return false;  // the old stop stands
    if (!cancel_or_gone(venue, old)) return false;
    s.stop_algo_id.reset();
    s.stop_px.reset();
    s.stop_confirmed = false;
    auto again = venue.place_stop(y, is_long);
    if (!again) return true;
    record(*again);
    return false;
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
