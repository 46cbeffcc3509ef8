#pragma once
// Whether an entry may go ahead, at what fill, with which target and size,
// and the position it opens. Pure: the caller passes time, price and state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bot/engine/limits.h"
#include "bot/engine/refusal.h"
#include "bot/engine/take_profit.h"
#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"
#include "signal/model.h"

namespace vorlo::bot::engine {

using model::BotConfig;
using signal::Signal;

// 0 calm, 1 break, 2 unknown.
enum class BtcRegime : uint8_t { Calm = 0, Break = 1, Unknown = 2 };

struct GateContext {
    uint64_t now_ms = 0;
    const BotConfig& config;
    const Signal& signal;
    BtcRegime btc_regime = BtcRegime::Unknown;
    bool invalidated = false;
    bool vetoed_by_regime = false;
    bool pump_enabled = true;
    bool exchange_has_futures = true;
    bool market_held = false;
};

struct EntryPlan {
    std::optional<double> risk_pct;
    double notional_usdt = 0;
    double qty = 0;
    double effective_leverage = 0;
    std::optional<bool> risk_capped;
    model::TakeProfitTarget tp_target;
    TpResolution tp;
    double fill = 0;
    uint8_t leverage = 1;
};

struct PlanWait {};
using PlanOutcome = std::variant<EntryPlan, PlanWait, EntryRefusal>;

enum class FillDecision : uint8_t { Fill, Wait, Crossed };

// 1 for a spot bot, else the bot's leverage within 1..maxLeverage.
uint8_t effective_leverage(const BotConfig& config, const EntryLimits& limits);

std::optional<EntryRefusal> pre_price_gate_in(const GateContext& ctx, bool immediate);
std::optional<EntryRefusal> passes_filters(const BotConfig& config, const Signal& s);
PlanOutcome plan_entry_in(const BotConfig& config, const Signal& s, std::optional<double> price,
                          uint64_t now_ms, uint8_t leverage, bool immediate);
FillDecision fill_decision(const Signal& s, uint64_t now_ms, double price);
std::optional<EntryRefusal> exchange_minimum_gate(const EntryPlan& plan);

// The smallest order value in USDT that the symbol's rules allow at `price`:
// the largest of the step, the minimum quantity and the minimum notional's
// quantity, in whole steps, rounded up to the cent. None without a positive
// finite price and step.
std::optional<double> min_order_usdt(double price, double step, double min_qty,
                                     double min_notional);

// "<code>|symbol|minimum|size|max size" when the minimum order value at
// `price` exceeds the size; none when it does not or cannot be told. The
// code is the bot's own ("tvBelowSymbolMinimum", "pineBelowSymbolMinimum").
std::optional<std::string> below_minimum(std::string_view code, std::string_view symbol,
                                         double price, double step, double min_qty,
                                         double min_notional, double size, double max_size);
model::OpenPosition new_position(const BotConfig& config, const Signal& s, uint8_t leverage,
                                 uint64_t now_ms, const TpResolution& tp, double fill);

// "{:.N}" of a number (fixed decimals).
std::string fixed(double v, int decimals);

}  // namespace vorlo::bot::engine
