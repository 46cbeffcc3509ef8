/*
 * Builds the JSON that the assistant's tools return about bots, positions and results. The gather
 * function captures the briefing and the risk view once, and the other methods read their sources
 * again at each call. Both bots and positions take one status snapshot and add the DCA and Grid
 * list from dca_grid_bots. Values that cannot be read become "unavailable" entries, nulls or plain
 * words, so one failing source does not hide the others.
 */
#include "assistant/app_tools.h"

#include <cmath>

#include "assistant/settings.h"
#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/presets.h"
#include "bot/strategy/manager/views.h"
#include "bot/strategy/presets.h"
#include "bot/strategy_live/cycles.h"

namespace vorlo::assistant {

namespace {

using bot::model::BotConfig;
using bot::model::BotKind;

// JSON has no NaN or infinity, so such a value is given as null.
Json num(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

std::string_view mode_text(bot::model::TradeMode m) {
    return m == bot::model::TradeMode::Live ? "live" : "paper";
}

// Without a stored config the entry is just saved = false, and the remaining members are absent
// rather than zero.
Json bot_entry(const std::optional<BotConfig>& config, bool running, uint32_t pilot_left) {
    Json j = Json::object();
    if (!config) {
        j["saved"] = false;
        return j;
    }
    j["saved"] = true;
    j["running"] = running;
    j["mode"] = mode_text(config->mode);
    // Kept apart from the mode: a config can be set to live trading while this flag is false.
    j["armed_this_session"] = config->live;
    j["exchange_id"] = config->exchange_id;
    j["max_positions"] = config->max_positions;
    j["capital_per_position_usdt"] = num(config->capital);
    j["leverage"] = config->leverage;
    j["pilot_entries_left"] = pilot_left;
    return j;
}

Json position_entry(const bot::model::OpenPosition& p) {
    Json j = Json::object();
    j["bot"] = p.bot_kind.text();
    j["retired_bot"] = p.bot_kind.retired();
    j["mode"] = p.live ? "live" : "paper";
    j["exchange_id"] = p.exchange_id;
    j["symbol"] = p.symbol;
    j["side"] = p.direction == signal::Direction::Short ? "short" : "long";
    j["entry"] = num(p.entry);
    j["stop"] = num(p.sl);
    j["target"] = num(p.tp);
    j["leverage"] = p.leverage;
    j["capital_usdt"] = num(p.capital);
    j["notional_usdt"] = num(p.notional_usdt);
    j["quantity"] = num(p.qty);
    j["stop_on_exchange"] = p.stop_algo_id.has_value();
    j["unprotected"] = p.unprotected;
    j["opened_at_ms"] = p.opened_at;
    return j;
}

// Any regime other than the two known words, an empty one included, reads as not yet known and
// never as "off".
std::string long_hold(std::string_view regime) {
    if (regime == "break") return "on: new long entries and cycles wait";
    if (regime == "normal") return "off";
    return "not read: entries wait until it is";
}

// Swaps two internal reason codes for names that say what was measured. A missing key, a value
// that is not a string or another code is left as it is.
void rename_reason(Json& view, const char* key) {
    auto it = view.find(key);
    if (it == view.end() || !it->is_string()) return;
    // This refers to the string inside *it, so it must not be read after either assignment below.
    const auto& s = it->get_ref<const std::string&>();
    if (s == "btcTrendUnknown")
        *it = "btc50DayAverageNotRead";
    else if (s == "btcDowntrend")
        *it = "btcCloseBelow50DayAverage";
}

// The member goes; the object's last member takes its place.
void remove_member(Json& obj, const std::string& key) {
    const std::string pointer = "/" + key;
    // The view points into pointer, which must therefore outlive the call.
    const std::string_view parts[] = {pointer};
    app::before_you_trade::remove_parts(obj, parts);
}

// Turns a failed read, or a value that throws while being converted, into an "unavailable" entry,
// so that pnl can report its other figures.
template <class T>
Json result_json(const Result<T>& r) {
    if (!r) return unavailable(r.error());
    try {
        return Json(*r);
    } catch (const std::exception&) {
        return unavailable("serialize");
    }
}

}  // namespace

std::unique_ptr<AppTools> AppTools::gather(
    AppSources sources, const std::function<Result<app::before_you_trade::View>()>& briefing,
    const std::function<Json()>& risk) {
    Json b;
    // A failed briefing is stored as its value and the risk view is still gathered. A stale
    // briefing counts as read, with its stale flag and fetch error passed along.
    if (auto v = briefing(); v) {
        b = Json::object();
        b["fetched_at_ms"] = v->fetched_at_ms;
        b["stale"] = v->stale;
        b["fetch_error"] = v->error ? Json(*v->error) : Json(nullptr);
        b["payload"] = v->payload;
    } else {
        b = unavailable(v.error());
    }
    Json r;
    try {
        r = risk();
    } catch (const std::exception&) {
        r = unavailable("serialize");
    }
    return std::make_unique<AppTools>(std::move(sources), std::move(b), std::move(r));
}

Json AppTools::bots() {
    // One snapshot serves the whole answer, so the configs and the open-position counts below
    // belong to the same moment.
    const auto st = src_.bots.status();
    Json j = Json::object();
    j["live_trading_build"] = st.live_trading_enabled;
    j["daily_stop_tripped"] = st.kill_switch_tripped;
    j["long_hold"] = long_hold(st.btc_regime);
    j["tradingview_bot"] =
        bot_entry(st.tradingview, st.tradingview_running, st.tradingview_pilot_left);
    j["pine_bot"] = bot_entry(st.pine, st.pine_running, st.pine_pilot_left);
    j["dca_grid_bots"] = dca_grid_bots();
    Json retired = Json::array();
    const std::pair<BotKind, const std::optional<BotConfig>*> kinds[] = {
        {BotKind::Futures, &st.futures}, {BotKind::Spot, &st.spot}, {BotKind::Pump, &st.pump}};
    for (const auto& [kind, config] : kinds) {
        // A retired kind with no stored config is left out. With only a Spot config and two open
        // Spot positions, the list holds one entry with open_positions 2.
        if (!*config) continue;
        Json b = Json::object();
        b["kind"] = kind.text();
        b["mode"] = mode_text((*config)->mode);
        uint64_t open = 0;
        for (const auto& p : st.open_positions)
            if (p.bot_kind == kind) ++open;
        b["open_positions"] = open;
        retired.push_back(std::move(b));
    }
    Json r = Json::object();
    r["note"] =
        "Retired in an older version: they open nothing new; their open positions can still be "
        "closed.";
    r["bots"] = std::move(retired);
    j["retired_bots"] = std::move(r);
    return j;
}

Json AppTools::positions() {
    const auto st = src_.bots.status();
    Json list = Json::array();
    for (const auto& p : st.open_positions) list.push_back(position_entry(p));
    Json j = Json::object();
    j["position_bots"] = std::move(list);
    j["dca_grid_bots"] = dca_grid_bots();
    return j;
}

Json AppTools::dca_grid_bots() {
    // Read once before the loop, so all views are judged against the same set of ids.
    const auto live_ids = bot::strategy_live::stored_live_ids(src_.live_env);
    Json out = Json::array();
    for (const auto& view : bot::strategy::views(src_.strategy, src_.now_ms())) {
        Json v;
        try {
            v = Json(view);
        } catch (const std::exception&) {
            // A view that cannot be converted is dropped alone; the rest of the list still goes
            // out.
            continue;
        }
        if (!v.is_object()) continue;
        // When the live ids cannot be read the mode is "unknown": calling the bot paper could hide
        // real money at work.
        const std::string mode = !live_ids                  ? "unknown"
                                 : live_ids->count(view.id) ? "live"
                                                            : "paper";
        // The view's own paper member goes, leaving the mode set below to tell live from paper.
        // The figures label is added for live bots too, whose numbers here are still simulated.
        remove_member(v, "paper");
        v["mode"] = mode;
        v["figures"] = "simulated book";
        rename_reason(v, "heldBy");
        rename_reason(v, "pauseReason");
        out.push_back(std::move(v));
    }
    return out;
}

Json AppTools::pnl() {
    auto d = dir(src_.data_dir);
    // Without the data folder the whole answer is unavailable. Past this point each statistic
    // succeeds or fails by itself.
    if (!d) return unavailable(d.error());
    Json j = Json::object();
    // The last argument selects the book: false for paper, true for live.
    j["position_bots_paper"] = result_json(src_.store.stats_for(*d, false));
    j["position_bots_live"] = result_json(src_.store.stats_for(*d, true));
    j["position_bots_paper_by_bot"] = result_json(src_.store.stats_by_bot(*d, false));
    j["position_bots_live_by_bot"] = result_json(src_.store.stats_by_bot(*d, true));
    j["dca_grid_paper"] = result_json(bot::strategy::commands::strategy_pnl(src_.strategy_env, 10));
    j["note"] =
        "paper and live are separate; never add them. dca_grid_paper leaves out Live DCA and Grid "
        "bots; their real fills are on each bot's page.";
    return j;
}

std::vector<std::pair<std::string, std::string>> AppTools::presets() {
    return bot::strategy::presets::kinds();
}

std::vector<std::pair<std::string, std::string>> AppTools::history_stop_rules() {
    return bot::strategy::commands::assistant_pairs(
        bot::strategy::commands::preset_views(bot::strategy::presets::all()));
}

}  // namespace vorlo::assistant
