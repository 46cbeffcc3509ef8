#include "bot/strategy_live/state.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/json_value.h"

namespace vorlo::bot::strategy_live {

void to_json(Json& j, const LiveState& v) {
    auto opt = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };
    j = Json::object();
    j["enabled"] = v.enabled;
    j["syncedQty"] = v.synced_qty;
    j["seq"] = v.seq;
    j["orderN"] = v.order_n;
    j["preparedSeq"] = v.prepared_seq;
    j["stopAlgoId"] = opt(v.stop_algo_id);
    j["stopPx"] = opt(v.stop_px);
    if (v.stop_confirmed) j["stopConfirmed"] = true;
    j["halted"] = opt(v.halted);
    j["lastRealQty"] = v.last_real_qty;
    j["lastEntryPrice"] = v.last_entry_price;
    j["lastUnrealized"] = v.last_unrealized;
    j["lastSyncMs"] = v.last_sync_ms;
    j["pendingCheck"] = v.pending_check;
    j["closedSeq"] = opt(v.closed_seq);
    j["blindSince"] = opt(v.blind_since);
    j["failCount"] = v.fail_count;
    j["symbol"] = opt(v.symbol);
    j["unprotected"] = v.unprotected;
    j["pilotCyclesLeft"] = v.pilot_cycles_left;
    j["cycleFactor"] = v.cycle_factor;
    j["venue"] = v.venue;
    if (v.exposure_since_ms) j["exposureSinceMs"] = *v.exposure_since_ms;
    if (v.stop_checked_ms != 0) j["stopCheckedMs"] = v.stop_checked_ms;
    if (!v.stale_stops.empty()) j["staleStops"] = v.stale_stops;
    if (v.reduce_only_seq) j["reduceOnlySeq"] = *v.reduce_only_seq;
    if (v.min_reject_ms) j["minRejectMs"] = *v.min_reject_ms;
}

Status read_json(const json::Ctx& c, const json::Value& v, LiveState& out) {
    LiveState s = empty_state();
    s.venue = std::string(default_venue());
    json::ObjectReader r(c, v, "LiveState");
    r.req("enabled", s.enabled)
        .req("syncedQty", s.synced_qty)
        .req("seq", s.seq)
        .req("orderN", s.order_n)
        .req("preparedSeq", s.prepared_seq)
        .opt("stopAlgoId", s.stop_algo_id)
        .opt("stopPx", s.stop_px)
        .def("stopConfirmed", s.stop_confirmed)
        .opt("halted", s.halted)
        .req("lastRealQty", s.last_real_qty)
        .req("lastEntryPrice", s.last_entry_price)
        .req("lastUnrealized", s.last_unrealized)
        .req("lastSyncMs", s.last_sync_ms)
        .def("pendingCheck", s.pending_check)
        .opt("closedSeq", s.closed_seq)
        .opt("blindSince", s.blind_since)
        .def("failCount", s.fail_count)
        .opt("symbol", s.symbol)
        .def("unprotected", s.unprotected)
        .def("pilotCyclesLeft", s.pilot_cycles_left)
        .def("cycleFactor", s.cycle_factor)
        .def("venue", s.venue)
        .opt("exposureSinceMs", s.exposure_since_ms)
        .def("stopCheckedMs", s.stop_checked_ms)
        .def("staleStops", s.stale_stops)
        .opt("reduceOnlySeq", s.reduce_only_seq)
        .opt("minRejectMs", s.min_reject_ms);
    VORLO_TRY(r.finish());
    out = std::move(s);
    return {};
}

LiveState empty_state() {
    return LiveState{};
}

std::string_view default_venue() {
    return "binance";
}

std::string venue_of(const LiveState& s) {
    return s.venue.empty() ? std::string(default_venue()) : s.venue;
}

bool visited(const LiveState& s) {
    return s.enabled || nonzero(s.synced_qty) || nonzero(s.last_real_qty);
}

bool has_exposure_traces(const LiveState& s) {
    return s.stop_algo_id || nonzero(s.synced_qty) || nonzero(s.last_real_qty) ||
           !s.stale_stops.empty() || s.pending_check || s.unprotected;
}

LiveState fresh_live_state(const LiveState& previous, const std::string& symbol,
                           const std::string& venue) {
    LiveState s;
    s.enabled = true;
    s.symbol = symbol;
    s.venue = venue;
    s.pilot_cycles_left = 3;
    s.seq = previous.seq;
    s.order_n = previous.order_n;
    s.prepared_seq = previous.prepared_seq;
    s.last_real_qty = previous.last_real_qty;
    s.last_entry_price = previous.last_entry_price;
    s.last_unrealized = previous.last_unrealized;
    s.last_sync_ms = previous.last_sync_ms;
    s.exposure_since_ms = previous.exposure_since_ms;
    s.stop_checked_ms = previous.stop_checked_ms;
    s.stale_stops = previous.stale_stops;
    if (previous.stop_algo_id && std::find(s.stale_stops.begin(), s.stale_stops.end(),
                                           *previous.stop_algo_id) == s.stale_stops.end())
        s.stale_stops.push_back(*previous.stop_algo_id);
    return s;
}

LiveState book_closed_state(const LiveState& previous) {
    LiveState s;
    s.seq = previous.seq;
    s.order_n = previous.order_n;
    s.prepared_seq = previous.prepared_seq;
    s.fail_count = previous.fail_count;
    s.last_sync_ms = previous.last_sync_ms;
    s.symbol = previous.symbol;
    s.pilot_cycles_left = previous.pilot_cycles_left;
    s.cycle_factor = previous.cycle_factor;
    s.venue = previous.venue;
    s.stop_checked_ms = previous.stop_checked_ms;
    return s;
}

uint64_t now_ms() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

StoredLive parse_stored(const Result<std::optional<std::string>>& read) {
    StoredLive out;
    if (!read.ok()) {
        out.unreadable = true;
        return out;
    }
    if (!*read) return out;
    const std::string& text = **read;
    auto doc = json::parse(text);
    if (!doc.ok() || !doc->is_object()) {
        out.unreadable = true;
        return out;
    }
    const json::Ctx c(text);
    for (const auto& [id, value] : doc->members) {
        LiveState s;
        if (read_json(c, value, s).ok())
            out.states[id] = std::move(s);
        else
            out.unreadable_ids.push_back(id);
    }
    std::sort(out.unreadable_ids.begin(), out.unreadable_ids.end());
    out.unreadable_ids.erase(std::unique(out.unreadable_ids.begin(), out.unreadable_ids.end()),
                             out.unreadable_ids.end());
    return out;
}

std::string stored_text(const std::map<std::string, LiveState>& states) {
    Json j = Json::object();
    for (const auto& [id, s] : states) {
        Json e;
        to_json(e, s);
        j[id] = std::move(e);
    }
    return j.dump();
}

// --- Manager ---

std::optional<LiveState> StrategyLiveManager::get(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = states_.find(id);
    if (it == states_.end()) return std::nullopt;
    return it->second;
}

void StrategyLiveManager::put(const std::string& id, LiveState state) {
    std::lock_guard lock(mu_);
    states_[id] = std::move(state);
}

void StrategyLiveManager::put_back(const std::string& id, LiveState& state) {
    std::lock_guard lock(mu_);
    auto it = states_.find(id);
    if (it == states_.end()) {
        states_.emplace(id, state);
        return;
    }
    if (it->second.pilot_cycles_left < state.pilot_cycles_left)
        state.pilot_cycles_left = it->second.pilot_cycles_left;
    it->second = state;
}

bool StrategyLiveManager::end_pilot(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = states_.find(id);
    if (it == states_.end()) return false;
    it->second.pilot_cycles_left = 0;
    return true;
}

std::map<std::string, LiveState> StrategyLiveManager::snapshot() const {
    std::lock_guard lock(mu_);
    return states_;
}

void StrategyLiveManager::arm(const std::string& id) {
    std::lock_guard lock(armed_mu_);
    armed_.insert(id);
}

void StrategyLiveManager::disarm(const std::string& id) {
    std::lock_guard lock(armed_mu_);
    armed_.erase(id);
}

bool StrategyLiveManager::is_armed(const std::string& id) const {
    std::lock_guard lock(armed_mu_);
    return armed_.contains(id);
}

std::vector<std::string> StrategyLiveManager::enabled_ids() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [id, s] : states_)
        if (s.enabled) out.push_back(id);
    return out;
}

bool StrategyLiveManager::has_exposure() const {
    std::lock_guard lock(mu_);
    return std::any_of(states_.begin(), states_.end(),
                       [](const auto& e) { return visited(e.second); });
}

std::pair<uint32_t, uint32_t> StrategyLiveManager::counts() const {
    std::lock_guard lock(mu_);
    uint32_t enabled = 0, halted = 0;
    for (const auto& [id, s] : states_) {
        enabled += s.enabled;
        halted += s.halted.has_value();
    }
    return {enabled, halted};
}

std::vector<std::pair<std::string, int64_t>> StrategyLiveManager::stop_algos() const {
    std::lock_guard lock(mu_);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& [id, s] : states_)
        if (s.symbol && s.stop_algo_id) out.emplace_back(*s.symbol, *s.stop_algo_id);
    return out;
}

void StrategyLiveManager::set_save_failed(bool failed) {
    std::lock_guard lock(side_mu_);
    save_failed_ = failed;
}

bool StrategyLiveManager::save_failed() const {
    std::lock_guard lock(side_mu_);
    return save_failed_;
}

std::vector<StrategyLiveManager::Fill> StrategyLiveManager::take_unwritten() {
    std::lock_guard lock(side_mu_);
    return std::exchange(unwritten_, {});
}

void StrategyLiveManager::keep_unwritten(std::vector<Fill> fills) {
    std::lock_guard lock(side_mu_);
    // Older first: they were taken before any fill recorded since.
    fills.insert(fills.end(), std::make_move_iterator(unwritten_.begin()),
                 std::make_move_iterator(unwritten_.end()));
    unwritten_ = std::move(fills);
}

size_t StrategyLiveManager::unwritten_count() const {
    std::lock_guard lock(side_mu_);
    return unwritten_.size();
}

}  // namespace vorlo::bot::strategy_live
