#pragma once
// One strategy bot as the page shows it, built from the manager's state
// under one hold of its mutex; the list follows the manager's order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/driver.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/notes.h"
#include "bot/strategy/model/orders.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy {

struct OpenCycleView {
    uint32_t seq = 0;                            // "seq"
    uint64_t opened_at = 0;                      // "openedAt"
    double anchor_price = 0;                     // "anchorPrice"
    std::optional<double> avg_entry;             // "avgEntry"
    double signed_qty = 0;                       // "signedQty"
    double notional = 0;                         // "notional"
    double margin = 0;                           // "margin"
    double reserved = 0;                         // "reserved"
    double cash_quote = 0;                       // "cashQuote"
    double unrealized_quote = 0;                 // "unrealizedQuote"
    double fees_quote = 0;                       // "feesQuote"
    double funding_quote = 0;                    // "fundingQuote"
    std::optional<uint8_t> so_filled;            // "soFilled"
    std::optional<uint32_t> grid_closing_fills;  // "gridClosingFills"
    std::optional<double> liq_price;             // "liqPrice"
    double max_adverse_pct = 0;                  // "maxAdversePct"
    bool out_of_range = false;                   // "outOfRange"
    bool funding_unknown = false;                // "fundingUnknown"
};

struct StrategyBotView {
    std::string id;
    model::StrategyKind kind = model::StrategyKind::Dca;
    std::string name;
    std::string exchange_id;
    std::string symbol;
    model::Side side = model::Side::Long;
    model::MarketKind market = model::MarketKind::Futures;
    uint8_t leverage = 1;
    std::string run_state;
    bool accepting_new_cycles = false;
    std::optional<std::string> held_by;
    std::optional<driver::Waiting> waiting;
    std::optional<std::string> pause_reason;
    // As the live view has them: why the mirrored cycle runs reduce-only on
    // the venue and when mirroring resumes; none for a paper bot.
    std::optional<std::string> reduce_only;
    std::optional<std::string> mirror_resumes;
    double budget = 0;
    double realized_quote = 0;
    double realized_pct = 0;
    double mtm_pct = 0;
    double equity = 0;
    double drawdown_pct = 0;
    double max_drawdown_pct = 0;
    uint32_t cycles_done = 0;
    std::optional<model::ExitReason> dead_reason;
    std::optional<model::StopPause> stop_pause;
    uint64_t created_at = 0;
    std::optional<std::string> preset_id;
    std::optional<double> mark_price;
    std::optional<uint64_t> mark_ts;
    std::optional<OpenCycleView> open_cycle;
    std::optional<model::StrategyNote> last_note;
    double utilisation_in_position = 0;
    double utilisation_committed = 0;
};

void to_json(Json& j, const OpenCycleView& v);
void to_json(Json& j, const StrategyBotView& v);

// `now_ms` decides the waiting reason of an armed bot.
std::optional<StrategyBotView> view(const StrategyManager& m, const std::string& id,
                                    uint64_t now_ms);
std::vector<StrategyBotView> views(const StrategyManager& m, uint64_t now_ms);

namespace commands {

// The view, or "botUnknown".
Result<StrategyBotView> view(const StrategyManager& m, const std::string& id, uint64_t now_ms);

struct StrategyDetail {
    StrategyBotView view;
    model::StrategyConfig config;
    std::vector<model::SimOrder> open_orders;
};
void to_json(Json& j, const StrategyDetail& v);
Result<StrategyDetail> strategy_detail(const StrategyManager& m, const std::string& id,
                                       uint64_t now_ms);

}  // namespace commands

}  // namespace vorlo::bot::strategy
