#pragma once
// The page's strategy commands: validation and preview, the risk settings,
// create and update, start, stop and archive, closes and the added stop.
// Each returns its record or an error code text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/env.h"
#include "bot/strategy/manager/preview.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/manager/views.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/stats.h"
#include "bot/strategy/store/strategy_csv.h"
#include "bot/strategy/store/strategy_history.h"
#include "bot/strategy/store/strategy_pnl.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::commands {

struct ValidationReport {
    bool ok = false;                                  // "ok"
    std::optional<validate::StrategyError> error;     // "error"
    std::optional<double> min_budget;                 // "minBudget"
    std::optional<validate::SlEstimate> sl_estimate;  // "slEstimate"
};
void to_json(Json& j, const ValidationReport& v);
ValidationReport strategy_validate(const Env& env, const model::StrategyConfig& cfg);

// "priceUnavailable" when no usable price is given or known.
Result<validate::PreviewDto> strategy_preview(const Env& env, const model::StrategyConfig& cfg,
                                              std::optional<double> last_price,
                                              const std::optional<std::string>& bot_id);
Result<BudgetFloor> budget_floor_command(const Env& env, const model::StrategyConfig& cfg);

struct StrategyRiskView {
    double portfolio_dd_pct = 15;          // "portfolioDdPct"
    double portfolio_dd_default_pct = 15;  // "portfolioDdDefaultPct"
    double budget_cap_pct = 0;             // "budgetCapPct": the cap in force
    double level_budget_cap_pct = 0;       // "levelBudgetCapPct"
    uint8_t max_leverage = 0;              // "maxLeverage"
    double balance = 0;                    // "balance"
    double reserved_budget = 0;            // "reservedBudget"
    double pnl_quote = 0;                  // "pnlQuote"
    double peak_pnl_quote = 0;             // "peakPnlQuote"
    bool tripped = false;                  // "tripped"
    double day_pnl_quote = 0;              // "dayPnlQuote"
    uint32_t breaker_bots = 0;             // "breakerBots"
    double breaker_budget = 0;             // "breakerBudget"
    uint32_t bot_count = 0;                // "botCount"
};
void to_json(Json& j, const StrategyRiskView& v);
StrategyRiskView risk_view(const Env& env);
Result<StrategyRiskView> strategy_risk_set(Env& env, std::optional<double> portfolio_dd_pct,
                                           std::optional<double> budget_cap_pct,
                                           std::optional<bool> rearm);

// A built-in preset as provenance sees it.
struct PresetRef {
    std::string id;
    model::StrategyConfig config;
    bool btc_only = false;  // universe rule "btcOnly"
};
// The built-in presets as provenance compares with them.
std::vector<PresetRef> builtin_presets();
model::StrategyConfig with_provenance(const model::StrategyConfig& cfg,
                                      const std::vector<PresetRef>& presets);
model::StrategyConfig with_provenance(const model::StrategyConfig& cfg);

// The parameters of the classic DCA long ladder, the new DCA bot's default.
model::DcaParams dca_long_classic_params();
model::StrategyConfig strategy_default(bool grid, const std::string& exchange_id,
                                       const std::string& symbol);

inline constexpr size_t kMaxBots = 10;
Result<model::StrategyBot> new_stopped_bot(const model::StrategyConfig& cfg, uint8_t ceiling,
                                           size_t bot_count, uint64_t now_ms, double budget_limit);
Result<std::string> persist_new_bot(Env& env, model::StrategyBot bot, uint64_t now_ms);

Result<StrategyBotView> strategy_create(Env& env, const model::StrategyConfig& cfg);
Result<StrategyBotView> strategy_update(Env& env, const std::string& id,
                                        const model::StrategyConfig& cfg);
Result<StrategyBotView> strategy_start(Env& env, const std::string& id);
Result<StrategyBotView> strategy_stop(Env& env, const std::string& id);
Status strategy_archive(Env& env, const std::string& id);

struct CloseAllReport {
    uint32_t closed = 0;    // "closed"
    uint32_t unpriced = 0;  // "unpriced"
};
void to_json(Json& j, const CloseAllReport& v);
Result<StrategyBotView> strategy_close(Env& env, const std::string& id, const std::string& mode);
CloseAllReport strategy_close_all(Env& env, const std::optional<std::string>& reason);

struct ApplyStopView {
    bool applied_to_open = false;        // "appliedToOpen"
    std::optional<double> price;         // "price"
    std::optional<double> avg_entry;     // "avgEntry"
    double side = 1;                     // "side"
    double distance_pct = 0;             // "distancePct"
    double margin_loss_pct = 0;          // "marginLossPct"
    double margin_pct = 20;              // "marginPct"
    uint8_t leverage = 1;                // "leverage"
    bool capped_by_liquidation = false;  // "cappedByLiquidation"
};
void to_json(Json& j, const ApplyStopView& v);
Result<ApplyStopView> strategy_apply_stop(Env& env, const std::string& id);

// The paper P&L totals and the newest closed cycles (limit: 50 when
// absent, at most 500), without the cycles of live-mirrored bots.
Result<store::strategy::StrategyPnl> strategy_pnl(const Env& env, std::optional<uint32_t> limit);

// A bot's cycles (limit 100 when absent, at most 1000), fills (200, at most
// 5000), open and recent orders, and equity samples from `from_ms`.
Result<std::vector<store::strategy::CycleRow>> strategy_cycles(const Env& env,
                                                               const std::string& id,
                                                               std::optional<uint32_t> limit);
Result<std::vector<store::strategy::FillRow>> strategy_fills(const Env& env, const std::string& id,
                                                             std::optional<uint32_t> limit);
Result<std::vector<store::strategy::OrderRow>> strategy_orders(const Env& env,
                                                               const std::string& id);
Result<std::vector<store::strategy::EquityRow>> strategy_equity(const Env& env,
                                                                const std::string& id,
                                                                std::optional<uint64_t> from_ms);

struct BotTailView {
    std::string bot_id;                    // "botId"
    double worst_adverse_pct = 0;          // "worstAdversePct"
    uint32_t liquidations = 0;             // "liquidations"
    std::optional<int64_t> open_since;     // "openSince"
    int64_t longest_cycle_ms = 0;          // "longestCycleMs"
    double live_cost_gap_quote = 0;        // "liveCostGapQuote"
    double total_at_live_costs_quote = 0;  // "totalAtLiveCostsQuote"
};
void to_json(Json& j, const BotTailView& v);
Result<std::vector<BotTailView>> strategy_tails(const Env& env);

// Statistics of one bot ("bot" with its id) or of all ("all").
Result<stats::StrategyStats> strategy_stats(const Env& env, const std::string& scope,
                                            const std::optional<std::string>& id);

struct ExportPaths {
    std::string cycles_path;  // "cyclesPath"
    std::string fills_path;   // "fillsPath"
};
void to_json(Json& j, const ExportPaths& v);
// Writes "strategy-cycles-export.csv" and "strategy-fills-export.csv" into
// the data directory; "csv write failed" when either cannot be written.
Result<ExportPaths> strategy_export_csv(const Env& env);

// Writes a bot's row before the change is put in force; the store's error
// when it refused, and then nothing may change.
Status save_first(Env& env, const model::StrategyBot& bot);
// Writes a bot's row for a change already in force (a stop that must hold
// now); a failure keeps the bot for retry_unsaved.
void save_or_keep(Env& env, const model::StrategyBot& bot);
// Writes again every bot whose command write failed; the engine tick calls it.
void retry_unsaved(Env& env);

}  // namespace vorlo::bot::strategy::commands
