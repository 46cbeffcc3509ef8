#pragma once
// The engine-independent part of one open strategy cycle: identity and
// sizing, the cost model in force, money counters, extremes, the simulated
// clock and the fills of the current step.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/strategy/costs.h"
#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/orders.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::cycle {

// A finite number above 0 (prices, quantity steps).
inline bool positive_finite(double x) {
    return std::isfinite(x) && x > 0;
}

// Order quantities round down to the quantity step when a usable step is
// known, and stay as they are otherwise.
inline double round_to_step(double qty, const std::optional<double>& step) {
    if (!step || !positive_finite(*step)) return qty;
    return std::floor(qty / *step + 1e-9) * *step;
}

// The suffix of a fill's client id: a text, optionally followed by a
// decimal number ("base", "so" 3, "b" 17), built without allocating.
struct Label {
    std::string_view text;
    std::optional<uint64_t> number;
    Label(std::string_view t) : text(t) {}
    Label(const char* t) : text(t) {}
    Label(std::string_view t, uint64_t n) : text(t), number(n) {}
};

struct CycleCore {
    std::string bot_id;                                   // "botId"
    uint32_t seq = 0;                                     // "seq", from 1
    model::StrategyKind kind = model::StrategyKind::Dca;  // "kind"
    model::Side side = model::Side::Long;                 // "side"
    uint64_t opened_at = 0;                               // "openedAt": open time of the first bar
    double anchor_price = 0;                              // "anchorPrice": its open price
    double size_factor = 1;                               // "sizeFactor"
    double budget = 0;                      // "budget": configured budget x sizeFactor
    double leverage = 1;                    // "leverage"
    costs::CostModel costs;                 // "costs"
    double cash = 0;                        // "cash": realized - fees - funding - liquidation
    double fees = 0;                        // "fees"
    double funding = 0;                     // "funding": positive = paid
    uint32_t fills = 0;                     // "fills": trade fills the engine counts
    double max_margin = 0;                  // "maxMargin"
    double max_notional = 0;                // "maxNotional"
    double max_adverse_quote = 0;           // "maxAdverseQuote", never above 0
    bool open = true;                       // "open"
    std::optional<model::ExitReason> exit;  // "exit"
    uint32_t legs = 0;                      // "legs": price-path legs walked
    uint64_t now_ms = 0;                    // "nowMs": the simulated clock
    uint64_t bar_open_ms = 0;               // "barOpenMs"
    std::optional<uint64_t> deadline_ms;    // "deadlineMs"
    std::optional<double> prev_close;       // "prevClose"
    uint64_t last_bar_close_ms = 0;         // "lastBarCloseMs"
    bool funding_unknown = false;           // "fundingUnknown"
    std::optional<double> lot_step;         // "lotStep": left out when absent
    std::vector<model::Fill> events;        // "events": fills not yet handed out
    std::optional<double> dd_floor;         // memory only: running result that ends the cycle
    // Memory only: false books fills without a client id, for a run whose
    // fills no venue, store or page ever sees (a backtest).
    bool fill_ids = true;

    // "oe" + up to 8 letters or digits of the bot id after its "sb_" + "-"
    // + seq + "-": the prefix of every paper client id of the cycle.
    std::string client_prefix() const;
    void client_prefix(model::ClientId& out) const;

    // Appends a fill stamped with the clock, the bar and the leg count, named
    // by the client prefix and `suffix` unless `fill_ids` is off; the caller
    // keeps cash, fees and fills itself.
    const model::Fill& push_fill(Label suffix, model::Liquidity liquidity, model::FillKind kind,
                                 double price, double qty, double fee_quote, double realized_quote);

    bool operator==(const CycleCore&) const = default;

    // Ends the cycle with `reason`.
    void close(model::ExitReason reason) {
        open = false;
        exit = reason;
    }
};

void to_json(Json& j, const CycleCore& v);
// Also the array of the 28 stored values; "lotStep" and "events" may be left
// off at the end.
Status read_json(const json::Ctx& c, const json::Value& v, CycleCore& out);

}  // namespace vorlo::bot::strategy::cycle
