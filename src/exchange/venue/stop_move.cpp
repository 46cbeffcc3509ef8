// Moving a resting stop in place on a unified-client venue. Bybit and OKX
// change the stop itself; every other venue places a new stop and then
// removes the old one. Success is only reported once the venue shows a stop
// at the new price.
#include <cmath>

#include "exchange/venue/unified_venues.h"
#include "platform/text.h"

namespace vorlo::exchange {

namespace {

BinanceKeyCheckError failure(std::string msg) {
    return BinanceKeyCheckError::rejected(0, std::move(msg));
}

std::optional<double> number_of(const Json& v) {
    double d = 0;
    if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        d = c_strtod(s.c_str(), &end);
        if (end == s.c_str() || *end != '\0') return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

const Json* field(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string(key));
    return it == obj.end() ? nullptr : &*it;
}

std::string optional_text(std::optional<double> v) {
    if (!v) return "none";
    return general_text(*v, 10);
}

bool at_price(std::optional<double> read, double target, double step) {
    if (!read) return false;
    const double tolerance = step > 0 ? step / 2 : std::fabs(target) * 1e-9;
    return std::fabs(*read - target) <= tolerance;
}

std::string not_at(const std::string& price, std::optional<double> read) {
    return "stop not at " + price + " after the move (reads " + optional_text(read) + ")";
}

int64_t new_stop_id(const Clock& clock) {
    const int64_t now = clock.now_ms();
    return (now > 0 ? now : 0) * 10;
}

ExResult<int64_t> move_bybit(VenueConnection& conn, const MarketInfo& market,
                             const std::string& price, double target, const Clock& clock) {
    const Json params = {{"category", "linear"}, {"symbol", market.id},
                         {"tpslMode", "Full"},   {"positionIdx", 0},
                         {"stopLoss", price},    {"slTriggerBy", "MarkPrice"}};
    auto set = conn.raw_request(kBybitTradingStop, params);
    if (!set.ok() && !bybit_not_modified(set.error().name + ": " + set.error().message))
        return map_err(set.error());
    auto list =
        conn.raw_request(kBybitPositionList, Json{{"category", "linear"}, {"symbol", market.id}});
    if (!list.ok()) return map_err(list.error());
    const StopReading stop = bybit_open_stop(*list);
    const int64_t id = new_stop_id(clock);
    if (stop.open && at_price(stop.trigger, target, market.price_step)) return id;
    return failure(not_at(price, stop.trigger));
}

// The read names no algo order under that client id.
bool okx_algo_missing(const Json& answer) {
    const Json* data = field(answer, "data");
    return !data || !data->is_array() || data->empty();
}

ExResult<int64_t> move_okx(VenueConnection& conn, const MarketInfo& market,
                           const std::string& price, double target, int64_t stop_id,
                           std::span<const IdPart> parts) {
    // Under the id written now, else under the one an earlier version wrote.
    const auto ids = protective_client_ids(stop_id, kSignalOwner, parts);
    ClientResult<Json> amend = Json(), read = Json();
    for (size_t i = 0; i < ids.size(); ++i) {
        amend = conn.raw_request(kOkxAmendAlgos, Json{{"instId", market.id},
                                                      {"algoClOrdId", ids[i]},
                                                      {"newSlTriggerPx", price},
                                                      {"newSlOrdPx", "-1"},
                                                      {"newSlTriggerPxType", "mark"}});
        // Read back either way: an amend whose answer was lost may have landed.
        read = conn.raw_request(kOkxOrderAlgo, Json{{"algoClOrdId", ids[i]}});
        if (i + 1 == ids.size() ||
            !(read.ok() ? okx_algo_missing(*read) : read.error().is("OrderNotFound")))
            break;
    }
    if (!read.ok()) return map_err(read.error());
    const StopReading stop = okx_live_stop(*read);
    if (stop.open && at_price(stop.trigger, target, market.price_step)) return stop_id;
    if (!amend.ok()) return map_err(amend.error());
    return failure(not_at(price, stop.trigger));
}

}  // namespace

std::string price_text(const MarketInfo& market, double price) {
    int decimals = 8;
    const double step = market.price_step;
    if (step > 0 && std::isfinite(step)) {
        for (int d = 0; d <= 12; ++d) {
            const double scaled = step * std::pow(10.0, d);
            if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) {
                decimals = d;
                break;
            }
        }
    }
    return fixed_text(price, decimals);
}

StopReading bybit_open_stop(const Json& answer) {
    StopReading out;
    const Json* result = field(answer, "result");
    const Json* list = result ? field(*result, "list") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& p : *list) {
        const Json* size = field(p, "size");
        auto n = size ? number_of(*size) : std::nullopt;
        if (!n || *n == 0) continue;
        out.open = true;
        if (const Json* sl = field(p, "stopLoss")) {
            auto v = number_of(*sl);
            if (v && *v != 0) out.trigger = v;  // "0" or "": no stop set
        }
        return out;
    }
    return out;
}

bool bybit_not_modified(std::string_view error_text) {
    return error_text.find("34040") != std::string_view::npos ||
           error_text.find("not modified") != std::string_view::npos;
}

StopReading okx_live_stop(const Json& answer) {
    StopReading out;
    const Json* data = field(answer, "data");
    if (!data || !data->is_array() || data->empty()) return out;
    const Json& first = (*data)[0];
    const Json* state = field(first, "state");
    if (!state || !state->is_string()) return out;
    const std::string s = state->get<std::string>();
    out.open = s == "live" || s == "pause" || s == "partially_effective";
    if (const Json* px = field(first, "slTriggerPx")) out.trigger = number_of(*px);
    return out;
}

ExResult<int64_t> UnifiedVenues::move_stop(const Credential& c, std::string_view symbol,
                                           int64_t stop_id, double target, const Clock& clock) {
    // Ids ending in 1 are take-profits.
    if (stop_id % 10 == 1 || stop_id % 10 == -1) return failure("not a stop id");
    auto conn = venue(c);
    if (!conn.ok()) return conn.error();
    auto hold = (*conn)->hold(c);
    auto market = info(**conn, symbol);
    if (!market.ok()) return market.error();
    const std::string price = price_text(*market, target);

    switch ((*conn)->kind()) {
        case VenueKind::Bybit:
            return move_bybit(**conn, *market, price, target, clock);
        case VenueKind::Okx:
            return move_okx(**conn, *market, price, target, stop_id, tickets().parts());
        default:
            break;
    }

    auto held = g_held(**conn, *market);
    if (!held.ok()) return held.error();
    if (held->size == 0) return failure("no open position");
    // Only the stops that carry this stop's own client id are the current
    // one (a resized copy of it among them): any other stop on the symbol,
    // the user's above all, is never touched.
    auto resting = g_resting(**conn, *market, *held, stop_id);
    if (!resting.ok()) return resting.error();
    std::vector<RestingTrigger> current;
    for (const auto& r : *resting)
        if (!r.take_profit && r.ours) current.push_back(r);
    const int64_t id = new_stop_id(clock);
    auto placed = g_place(**conn, *market, *held, target, id);
    if (!placed.ok()) return placed.error();
    for (const auto& old : current) {
        if (at_price(old.trigger, target, market->price_step)) continue;
        if (!g_cancel(**conn, old).ok()) (void)g_cancel(**conn, old);
    }
    return id;
}

}  // namespace vorlo::exchange
