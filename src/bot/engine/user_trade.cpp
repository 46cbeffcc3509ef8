#include "bot/engine/user_trade.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "bot/engine/entry_rules.h"
#include "bot/engine/pnl.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::bot::engine {

namespace {

constexpr double kMinNotional = 5;

bool usable(double x) {
    return x > 0 && std::isfinite(x);
}

Json opt_num(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// ---- levels ------------------------------------------------------------

Json levels_to_json(const std::optional<LevelPair>& levels) {
    if (!levels) return Json(nullptr);
    Json a = Json::array();
    a.push_back(Json(levels->first));
    a.push_back(Json(levels->second));
    return a;
}

Status read_levels(const json::Ctx& c, const json::Value& v, std::optional<LevelPair>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_array()) return c.invalid_type(v, "a tuple of size 2");
    if (v.items.size() != 2) return c.invalid_length(v.items.size(), "a tuple of size 2", v);
    LevelPair p;
    VORLO_TRY(read_json(c, v.items[0], p.first));
    VORLO_TRY(read_json(c, v.items[1], p.second));
    out = p;
    return {};
}

// ---- TradeRequest ----------------------------------------------------------

void to_json(Json& j, const TradeRequest& r) {
    j = Json::object();
    j["kind"] = r.kind;
    j["symbol"] = r.symbol;
    j["direction"] = r.direction;
    j["notionalUsdt"] = opt_num(r.notional_usdt);
    j["takeProfit"] = r.take_profit;
    j["stopLoss"] = r.stop_loss;
    j["mode"] = r.mode;
    j["confirmation"] = r.confirmation ? Json(*r.confirmation) : Json(nullptr);
    j["confirmedMarginUsdt"] = opt_num(r.confirmed_margin_usdt);
}

Status read_json(const json::Ctx& c, const json::Value& v, TradeRequest& out) {
    TradeRequest r;
    json::ObjectReader rd(c, v, "TradeRequest");
    rd.req("kind", r.kind)
        .req("symbol", r.symbol)
        .req("direction", r.direction)
        .opt("notionalUsdt", r.notional_usdt)
        .req("takeProfit", r.take_profit)
        .req("stopLoss", r.stop_loss)
        .def("mode", r.mode)
        .opt("confirmation", r.confirmation)
        .opt("confirmedMarginUsdt", r.confirmed_margin_usdt)
        .array_form(6);
    VORLO_TRY(rd.finish());
    out = std::move(r);
    return {};
}

// ---- TradePreview ----------------------------------------------------------

void to_json(Json& j, const TradePreview& p) {
    j = Json::object();
    j["botKind"] = p.bot_kind;
    j["symbol"] = p.symbol;
    j["direction"] = p.direction;
    j["entry"] = p.entry;
    j["takeProfit"] = p.take_profit;
    j["stopLoss"] = p.stop_loss;
    j["qty"] = p.qty;
    j["notionalUsdt"] = p.notional_usdt;
    j["capital"] = p.capital;
    j["botCapital"] = p.bot_capital;
    j["sizingMode"] = p.sizing_mode;
    j["effectiveLeverage"] = p.effective_leverage;
    j["leverage"] = p.leverage;
    j["riskCapped"] = p.risk_capped;
    j["lossAtStopUsdt"] = p.loss_at_stop_usdt;
    j["riskPctOfCapital"] = p.risk_pct_of_capital;
    j["gainAtTargetUsdt"] = p.gain_at_target_usdt;
    j["rewardRisk"] = p.reward_risk;
    j["liquidationPrice"] = opt_num(p.liquidation_price);
    j["feesUsdt"] = p.fees_usdt;
}

// ---- small texts -----------------------------------------------------------

std::string hex_prefix(std::string_view bytes, size_t n) {
    return hex_lower(bytes.substr(0, std::min(n, bytes.size())));
}

std::vector<std::string> normalized_symbols(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) {
        const auto t = trim_ws(s);
        if (!t.empty()) out.push_back(ascii_upper(t));
    }
    return out;
}

// ---- screens ---------------------------------------------------------------

std::optional<std::string> mode_refusal(const BotConfig& config, const TradeRequest& r) {
    if (r.mode == model::TradeMode::Live) {
        if (r.kind != BotKind::Futures) return "liveFuturesBinanceOnly";
        if (config.mode == model::TradeMode::Paper) return "tradeBotIsPaper";
        if (!config.live) return "liveArmRequired";
        if (r.confirmation && trim_ws(*r.confirmation) == "LIVE") return std::nullopt;
        return err_code("liveConfirmRequired", "LIVE");
    }
    if (!config.live && config.mode == model::TradeMode::Paper) return std::nullopt;
    return "manualTakePaperOnly";
}

namespace {
bool levels_usable(const TradeRequest& r) {
    return usable(r.take_profit) && usable(r.stop_loss);
}
}  // namespace

Result<std::string> refusal(const std::optional<BotConfig>& config, bool tripped,
                            const TradeRequest& r, bool held) {
    if (!config) return Err{"botNotConfigured"};
    if (auto m = mode_refusal(*config, r)) return Err{*m};
    if (tripped) return Err{"botDailyLossTripped"};
    VORLO_TRY(config->validate());
    if (r.kind == BotKind::Spot) {
        if (r.direction == Direction::Short) return Err{"spotLongOnly"};
    } else if (r.kind != BotKind::Futures) {
        return Err{"tradeBotKind"};
    }
    auto sym = model::normalize_symbol(r.symbol);
    if (!sym) return Err{"tradeSymbolInvalid"};
    if (!levels_usable(r)) return Err{"tradeLevelsInvalid"};
    if (r.notional_usdt) {
        const double n = *r.notional_usdt;
        if (!usable(n)) return Err{"tradeSizeInvalid"};
        if (n < kMinNotional) return Err{err_code("belowExchangeMinimum", fixed(n, 2))};
    }
    if (held) return Err{"marketHeld"};
    return *sym;
}

Result<std::string> alert_refusal(const std::optional<BotConfig>& config, bool tripped,
                                  const TradeRequest& r, bool held) {
    if (!config) return Err{r.kind == BotKind::Pine ? "pineBotRequired" : "tvBotRequired"};
    if (tripped) return Err{"botDailyLossTripped"};
    VORLO_TRY(config->validate());
    if ((r.kind != BotKind::TradingView && r.kind != BotKind::Pine) || r.kind != config->kind)
        return Err{"tradeBotKind"};
    auto sym = model::normalize_symbol(r.symbol);
    if (!sym) return Err{"tradeSymbolInvalid"};
    if (!levels_usable(r)) return Err{"tradeLevelsInvalid"};
    if (!r.notional_usdt || !usable(*r.notional_usdt)) return Err{"tradeSizeInvalid"};
    if (*r.notional_usdt < kMinNotional)
        return Err{err_code("belowExchangeMinimum", fixed(*r.notional_usdt, 2))};
    if (held) return Err{r.kind == BotKind::Pine ? "pineAlreadyOpen" : "tvAlreadyOpen"};
    return *sym;
}

std::optional<std::string> level_refusal(Direction d, double entry, double target, double stop,
                                         double fee) {
    const bool lng = d == Direction::Long;
    if (!(lng ? target > entry : target < entry)) return "tradeTargetWrongSide";
    if (!(lng ? stop < entry : stop > entry)) return "tradeStopWrongSide";
    const std::string fee_text = fixed(fee * 100, 2) + "%";
    // Equality counts as inside the fees; a distance that is not a number too.
    if (!(fee < std::fabs(entry - stop) / entry)) return err_code("tradeStopInsideFees", fee_text);
    if (!(fee < std::fabs(target - entry) / entry))
        return err_code("tradeTargetInsideFees", fee_text);
    return std::nullopt;
}

BotConfig trade_config(const BotConfig& config, std::optional<double> notional, uint8_t leverage) {
    BotConfig c = config;
    c.take_profit = model::TakeProfitTarget::tp1();
    c.take_profit_overrides.clear();
    if (notional) {
        c.sizing = model::SizingMode::Fixed;
        c.capital = *notional / (leverage == 0 ? 1.0 : static_cast<double>(leverage));
    }
    return c;
}

std::string new_id(uint64_t time_ms, uint32_t random) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", random);
    return "manual-" + std::to_string(time_ms) + "-" + hex;
}

signal::Signal synthetic_signal(const TradeRequest& r, std::string_view symbol, uint64_t time_ms,
                                std::string id, double entry) {
    signal::Signal s;
    s.id = std::move(id);
    s.symbol = std::string(symbol);
    s.market = r.kind == BotKind::Spot ? "spot" : "futures";
    s.direction = r.direction;
    s.entry = entry;
    s.take_profits = {r.take_profit};
    s.stop_loss = r.stop_loss;
    s.reward_risk = signal::reward_risk(entry, r.stop_loss, r.take_profit);
    s.confidence = 0;
    s.created_at = signal::time::format_ms(time_ms);
    s.expires_at = signal::time::format_ms(time_ms + 3'600'000);
    return s;
}

// ---- preview ---------------------------------------------------------------

TradePreview preview_of(const model::OpenPosition& p, double bot_capital) {
    TradePreview v;
    v.bot_kind = p.bot_kind;
    v.symbol = p.symbol;
    v.direction = p.direction;
    v.entry = p.entry;
    v.take_profit = p.tp;
    v.stop_loss = p.sl;
    v.qty = p.qty;
    v.notional_usdt = p.notional_usdt;
    v.capital = p.capital;
    v.bot_capital = bot_capital;
    v.sizing_mode = p.sizing_mode;
    const double r = p.effective_leverage > 0 ? p.effective_leverage : p.leverage;
    v.effective_leverage = r;
    const bool spot = p.bot_kind == BotKind::Spot;
    uint32_t u = 1;
    if (!spot) {
        const uint32_t start = std::max<uint32_t>(1, p.leverage);
        u = start;
        const double a = p.notional_usdt > 0 ? p.notional_usdt : p.capital * r;
        if (a > 0 && p.capital > 0) {
            const double c = std::ceil(a / p.capital);
            if (std::isfinite(c))
                u = static_cast<uint32_t>(std::clamp(std::min(c, double(start)), 1.0, 255.0));
        }
    }
    v.leverage = static_cast<uint8_t>(u);
    v.risk_capped = p.risk_capped;
    v.loss_at_stop_usdt = unrealized_net_pnl_pct(p, p.sl) * p.capital / 100;
    v.risk_pct_of_capital = bot_capital > 0 ? -v.loss_at_stop_usdt / bot_capital * 100 : 0;
    v.gain_at_target_usdt = unrealized_net_pnl_pct(p, p.tp) * p.capital / 100;
    const double d = p.entry - p.sl;
    v.reward_risk = (std::isfinite(d) && d != 0) ? std::fabs((p.tp - p.entry) / d) : 0;
    if (!spot && p.entry > 0) {
        const double lev = u;
        const double liq = p.direction == Direction::Long ? p.entry * (1 - 1 / lev) / 0.975
                                                          : p.entry * (1 + 1 / lev) / 1.025;
        if (usable(liq)) v.liquidation_price = liq;
    }
    v.fees_usdt = p.capital * r * fee_rate(p.bot_kind);
    return v;
}

}  // namespace vorlo::bot::engine
