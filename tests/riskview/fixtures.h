#pragma once
// Small stand-ins for the bots' own rules, and builders of positions, bars
// and exposures for the risk view's tests.
#include <cmath>
#include <vector>

#include "riskview/exposure.h"

namespace vorlo::riskview::testing {

using bot::model::BotKind;
using bot::model::OpenPosition;
using signal::Direction;

// Stop, target, liquidation and loss cap as the engine applies them; the
// profit is the leveraged move, never below the whole margin. Records every
// price it is asked about.
class SimpleRules final : public exposure::PositionRules {
  public:
    std::optional<std::pair<std::string, double>> step(OpenPosition& p, double price,
                                                       std::optional<double> max_loss,
                                                       bool gap) const override {
        prices.push_back(price);
        const bool lng = p.direction == Direction::Long;
        if (!p.live && p.bot_kind != BotKind::Spot) {
            const double l = exposure::effective_leverage(p);
            const double liq = lng ? p.entry * (1 - 1 / l) : p.entry * (1 + 1 / l);
            if (l > 1 && (lng ? price <= liq : price >= liq))
                return std::pair{"liquidation", price};
        }
        const double stop = p.breakeven_armed ? p.entry : p.sl;
        if (stop > 0 && (lng ? price <= stop : price >= stop))
            return std::pair{p.breakeven_armed ? "breakeven" : "sl", gap ? price : stop};
        if (p.tp > 0 && (lng ? price >= p.tp : price <= p.tp)) return std::pair{"tp", p.tp};
        if (max_loss && net_pnl_pct(p, price) <= -*max_loss) return std::pair{"max_loss", price};
        return std::nullopt;
    }
    double net_pnl_pct(const OpenPosition& p, double price) const override {
        const double s = p.direction == Direction::Long ? 1 : -1;
        const double pct = s * (price / p.entry - 1) * exposure::effective_leverage(p) * 100;
        return std::max(pct, -100.0);
    }
    mutable std::vector<double> prices;
};

inline OpenPosition position(Direction d, double entry, double sl, double tp, double capital,
                             uint8_t leverage) {
    OpenPosition p;
    p.signal_id = "s1";
    p.bot_kind = BotKind::TradingView;
    p.symbol = "ETHUSDT";
    p.direction = d;
    p.entry = entry;
    p.sl = sl;
    p.tp = tp;
    p.capital = capital;
    p.leverage = leverage;
    p.notional_usdt = capital * leverage;
    return p;
}

inline exposure::Exposure exposure_of(const OpenPosition& p, double mark) {
    exposure::Exposure e;
    e.body = exposure::PositionBody{.max_loss_pct = std::nullopt, .position = p};
    e.id = "pos:" + std::string(p.bot_kind.text()) + ":" + p.signal_id;
    e.label = std::string(p.bot_kind.text());
    e.symbol = p.symbol;
    e.capital = p.capital;
    e.mark = mark;
    e.live = p.live;
    e.direction = p.direction == Direction::Long ? exposure::Dir::Long : exposure::Dir::Short;
    return e;
}

// Hourly bars from a list of closes, each opening at the previous close.
inline std::vector<Bar> bars_from_closes(uint64_t start_ms, const std::vector<double>& closes) {
    std::vector<Bar> out;
    for (size_t i = 0; i < closes.size(); ++i) {
        const double open = i == 0 ? closes[0] : closes[i - 1];
        out.push_back(hour_bar(start_ms + i * kHourMs, open, std::max(open, closes[i]),
                               std::min(open, closes[i]), closes[i]));
    }
    return out;
}

}  // namespace vorlo::riskview::testing

#include "bot/strategy/model/config.h"
#include "platform/json_value.h"

namespace vorlo::riskview::testing {

// A long DCA configuration: base order plus three safety orders 2 % apart,
// take-profit 1.5 %.
inline json::Value dca_config(const std::string& symbol, double budget, uint8_t leverage) {
    namespace sm = bot::strategy::model;
    sm::StrategyConfig c;
    c.name = "dca " + symbol;
    c.exchange_id = "binance";
    c.symbol = symbol;
    c.budget = budget;
    c.leverage = leverage;
    sm::DcaParams p;
    p.base_weight = 1;
    p.safety_weight = 1;
    p.max_so = 3;
    p.so_step_pct = 2;
    p.tp_pct = 1.5;
    c.params = p;
    return json::from_json(Json(c));
}

}  // namespace vorlo::riskview::testing
