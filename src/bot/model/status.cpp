#include "bot/model/status.h"

#include <algorithm>

#include "platform/text.h"

namespace vorlo::bot::model {

namespace {

Json opt_config(const std::optional<BotConfig>& c) {
    return c ? Json(*c) : Json(nullptr);
}

}  // namespace

void to_json(Json& j, const PositionMark& v) {
    j = Json::object();
    j["signalId"] = v.signal_id;
    j["botKind"] = v.bot_kind;
    j["price"] = v.price;
    j["atMs"] = v.at_ms;
    j["pnlPct"] = v.pnl_pct;
    j["pnlUsdt"] = v.pnl_usdt;
}

void to_json(Json& j, const PositionAtStop& v) {
    j = Json::object();
    j["signalId"] = v.signal_id;
    j["botKind"] = v.bot_kind;
    j["stop"] = v.stop;
    j["pnlUsdt"] = v.pnl_usdt;
}

void to_json(Json& j, const SkipNote& v) {
    j = Json::object();
    j["atMs"] = v.at_ms;
    j["symbol"] = v.symbol;
    j["reason"] = v.reason;
    if (v.detail) j["detail"] = *v.detail;
}

void to_json(Json& j, const BotDeskStatus& v) {
    j = Json::object();
    j["liveTradingEnabled"] = v.live_trading_enabled;
    j["binanceIsProduction"] = v.binance_is_production;
    j["futures"] = opt_config(v.futures);
    j["spot"] = opt_config(v.spot);
    j["pump"] = opt_config(v.pump);
    j["tradingview"] = opt_config(v.tradingview);
    j["futuresRunning"] = v.futures_running;
    j["spotRunning"] = v.spot_running;
    j["pumpRunning"] = v.pump_running;
    j["tradingviewRunning"] = v.tradingview_running;
    j["tradingviewPilotLeft"] = v.tradingview_pilot_left;
    j["pine"] = opt_config(v.pine);
    j["pineRunning"] = v.pine_running;
    j["pinePilotLeft"] = v.pine_pilot_left;
    j["openPositions"] = v.open_positions;
    j["recentSkips"] = v.recent_skips;
    j["killSwitchTripped"] = v.kill_switch_tripped;
    j["btcRegime"] = v.btc_regime;
    j["pilotLeft"] = v.pilot_left;
    j["liveVenues"] = v.live_venues;
    j["venueSandbox"] = v.venue_sandbox;
    j["marks"] = v.marks;
    j["atStop"] = v.at_stop;
    j["liveUnreadable"] = v.live_unreadable;
    j["tradingBlocked"] = v.trading_blocked ? Json(*v.trading_blocked) : Json(nullptr);
    j["vaultResetLiveAt"] = v.vault_reset_live_at;
}

std::string btc_regime_text(uint8_t regime) {
    switch (regime) {
        case 0:
            return "normal";
        case 1:
            return "break";
        default:
            return "unknown";
    }
}

bool venue_sandbox_on(const std::optional<std::string>& env_value) {
    return env_value && trim_ws(*env_value) == "1";
}

void prune_marks(MarkTable& marks, const std::vector<OpenPosition>& open) {
    std::erase_if(marks, [&open](const auto& entry) {
        const auto& [id, kind] = entry.first;
        return std::none_of(open.begin(), open.end(), [&](const OpenPosition& p) {
            return p.signal_id == id && p.bot_kind == kind;
        });
    });
}

void push_skip_note(std::deque<SkipNote>& notes, SkipNote note) {
    while (notes.size() >= kMaxSkipNotes) notes.pop_front();
    notes.push_back(std::move(note));
}

BotDeskStatus build_status(const StatusSnapshot& s) {
    BotDeskStatus out;
    auto config = [&s](BotKind k) { return s.configs[k.index()]; };
    auto running = [&s](BotKind k) { return s.running.contains(k); };
    auto pilot = [&s](BotKind k) {
        auto it = s.pilot_left.find(k);
        return it == s.pilot_left.end() ? 0u : it->second;
    };
    out.live_trading_enabled = true;
    out.binance_is_production = s.binance_is_production;
    out.futures = config(BotKind::Futures);
    out.spot = config(BotKind::Spot);
    out.pump = config(BotKind::Pump);
    out.tradingview = config(BotKind::TradingView);
    out.futures_running = running(BotKind::Futures);
    out.spot_running = running(BotKind::Spot);
    out.pump_running = running(BotKind::Pump);
    out.tradingview_running = running(BotKind::TradingView);
    out.tradingview_pilot_left = pilot(BotKind::TradingView);
    out.pine = config(BotKind::Pine);
    out.pine_running = running(BotKind::Pine);
    out.pine_pilot_left = pilot(BotKind::Pine);
    out.open_positions = s.open_positions;
    out.recent_skips.assign(s.skips.rbegin(), s.skips.rend());
    out.kill_switch_tripped =
        s.kill_switch_day_ms && *s.kill_switch_day_ms == s.now_ms / kDayMs * kDayMs;
    out.btc_regime = btc_regime_text(s.btc_regime);
    out.pilot_left = pilot(BotKind::Futures);
    out.live_venues = s.live_venues;
    out.venue_sandbox = venue_sandbox_on(s.venue_sandbox_env);
    auto pnl_pct = [&s](const OpenPosition& p, double price) {
        return s.pnl_pct ? s.pnl_pct(p, price) : 0.0;
    };
    for (const auto& p : s.open_positions) {
        auto it = s.marks.find(MarkKey{p.signal_id, p.bot_kind});
        if (it == s.marks.end()) continue;
        double pct = pnl_pct(p, it->second.price);
        out.marks.push_back(PositionMark{p.signal_id, p.bot_kind, it->second.price,
                                         it->second.at_ms, pct, p.capital * pct / 100});
    }
    for (const auto& p : s.open_positions) {
        double stop = p.breakeven_armed ? p.entry : p.sl;
        out.at_stop.push_back(
            PositionAtStop{p.signal_id, p.bot_kind, stop, p.capital * pnl_pct(p, stop) / 100});
    }
    out.live_unreadable = s.live_unreadable;
    out.vault_reset_live_at = s.vault_reset_live_at;
    return out;
}

}  // namespace vorlo::bot::model
