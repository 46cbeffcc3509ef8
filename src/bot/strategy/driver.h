#pragma once
// The bar driver: advances one strategy bot by one closed bar. It opens a
// cycle when the bot may, steps the open one, closes it and decides how the
// bot goes on. A pure computation on the values it is given: no clock, no
// lock, no store.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/orders.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::driver {

// One row of the equity history.
struct EquitySample {
    uint64_t ts = 0;  // close time of the bar
    double equity_quote = 0;
    double margin_quote = 0;
    double reserved_quote = 0;
    bool operator==(const EquitySample&) const = default;
};

// A note of the driver: key and optional detail.
using Note = std::pair<std::string, std::optional<std::string>>;

// The configuration checks the driver asks before it opens a cycle; they
// belong to the validation. Empty members: the smallest order counts as
// unlimited and every grid as clear of liquidation.
struct Checks {
    std::function<double(const model::StrategyConfig&)> smallest_order_notional;
    std::function<bool(const model::StrategyConfig&, const model::GridParams&, double)>
        grid_liq_clear_at;
    // Off for a backtest: its cycles book fills without client ids, since no
    // venue, store or page sees them.
    bool fill_ids = true;
};

struct BarOutcome {
    std::optional<EquitySample> equity;  // only when a cycle was open during the bar
    std::optional<cycle::CycleState> closed;
    std::vector<std::pair<uint32_t, model::Fill>> fills;
    std::vector<Note> notes;
    bool opened = false;
};

// Buffers reused from bar to bar, so a walk allocates nothing per bar.
struct Scratch {
    cycle::StepScratch step;
    std::vector<model::Fill> fills;
};

// Advances the bot by `bar`; `held` keeps a new cycle from opening.
BarOutcome on_bar(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                  const model::Bar& bar, const std::optional<std::string>& held,
                  const Checks& checks);
// The same into `out` (cleared first) with the caller's buffers.
void on_bar(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle, const model::Bar& bar,
            const std::optional<std::string>& held, const Checks& checks, Scratch& scratch,
            BarOutcome& out);

// Steps the open cycle over the leading bars of `bars` on which it books
// nothing (no fill, no funding paid, no note, no exit), exactly as on_bar
// would, and writes the bot's equity after each into `equity`. Returns how
// many bars it took, at most `equity.size()`; the first bar not taken is one
// for on_bar. A walk over years of minute bars spends most of them here.
size_t step_quiet(model::StrategyBot& bot, cycle::CycleState& cycle,
                  std::span<const model::Bar> bars, std::span<double> equity);

struct Forced {
    cycle::CycleState closed;
    std::vector<model::Fill> fills;
};
// Closes the open cycle now at `price`; none without an open cycle.
std::optional<Forced> force_close(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                                  uint64_t at_ms, model::ExitReason exit, double price);

// Why a bot without an open cycle waits.
struct Waiting {
    std::string reason;  // "priceCross", "cooldown" or "nextBar"
    uint64_t at_ms = 0;
    std::optional<double> price;
    std::optional<model::CrossDir> direction;
    bool operator==(const Waiting&) const = default;
};
void to_json(Json& j, const Waiting& v);
Waiting waiting(const model::StrategyBot& bot, uint64_t now_ms);

}  // namespace vorlo::bot::strategy::driver
