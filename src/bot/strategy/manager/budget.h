#pragma once
// The money checks before a strategy bot is created, changed, started or
// resumed: the budget cap and reservations, the symbol list, the exchange's
// smallest order, and the budget floor the settings form shows.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/manager/env.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy/model/config.h"
#include "exchange/model.h"
#include "platform/json.h"
#include "platform/result.h"
#include "risk/model.h"

namespace vorlo::bot::strategy::commands {

// Percent of the balance strategy budgets may take at a risk level.
double level_cap_pct(risk::model::RiskLevel level);
// The level cap, or the user's cap when it is set, finite, above 0 and lower.
double effective_cap_pct(risk::model::RiskLevel level, const StrategyRisk& risk);
double effective_cap_pct(const Env& env);
// Balance x cap percent / 100.
double budget_limit(const Env& env);

// Budgets held by bots that run or hold an open cycle, but `leave_out`.
double reserved_budget(const StrategyManager& m, const std::optional<std::string>& leave_out);

// "budgetCapReached|{field}|{room}|{limit}", room rounded down (0 when
// negative), both with no decimals.
std::string cap_refusal(const std::string& field, double room, double limit);

// The budget check of an edit.
Status budget_fits(const StrategyManager& m, const model::StrategyBot& stored, double new_budget,
                   double balance, double cap_pct, double signal_capital);
// The budget check before a bot runs.
Status reservation_check(const Env& env, const model::StrategyBot& bot);

// Validation against the current leverage ceiling, as an error text.
Status check(const model::StrategyConfig& cfg, const Env& env);
// Adds the default margin stop (20 %); "stopAlreadySet" when a stop is set.
Result<model::StrategyConfig> with_rule_l(const model::StrategyConfig& cfg);
// Whether an edit may reach a bot with an open cycle.
bool runtime_safe(const model::StrategyConfig& stored, const model::StrategyConfig& next);
// Another futures bot on the same exchange and symbol (ASCII case ignored).
bool shares_live_symbol(const model::StrategyConfig& cfg, const std::optional<std::string>& own_id,
                        const std::vector<std::pair<std::string, model::StrategyConfig>>& bots);
Status symbol_in(const std::vector<std::string>& list, const model::StrategyConfig& cfg);
Status check_symbol(const Env& env, const model::StrategyConfig& cfg);

// A symbol fit for a rules lookup: trimmed, upper-cased, and passing the
// symbol rule of the configuration check; none otherwise.
std::optional<std::string> lookup_symbol(const std::string& symbol);
std::optional<exchange::SymbolRules> binance_rules_cached(const Env& env,
                                                          const std::string& symbol);
struct RulesAndPrice {
    exchange::SymbolRules rules;
    double price = 0;
};
std::optional<RulesAndPrice> binance_rules_and_price(const Env& env, const std::string& symbol);

// The smallest order at `price` for factor 1.02 (live: none without a
// figure) or 1.0 (paper: at least 5).
std::optional<double> live_min_order(const exchange::SymbolRules& r, double price);
double paper_min_order(const exchange::SymbolRules& r, double price);
// The paper minimum rule on known rules and price.
Status paper_minimum_against(const model::StrategyConfig& cfg, const RulesAndPrice& rp);
// Binance futures only; passes when rules or price cannot be had.
Status paper_symbol_minimum(const Env& env, const model::StrategyConfig& cfg);

struct BudgetFloor {
    std::optional<double> min_budget;        // "minBudget"
    uint32_t orders = 0;                     // "orders"
    double min_order = 5.0;                  // "minOrder"
    std::string symbol_rules;                // "symbolRules"
    std::optional<double> symbol_min_order;  // "symbolMinOrder"
    std::optional<double> symbol_min_price;  // "symbolMinPrice"
    std::optional<double> live_min_budget;   // "liveMinBudget"
    std::optional<double> paper_min_order;   // "paperMinOrder"
    std::optional<double> paper_min_budget;  // "paperMinBudget"
    std::string price_basis = "now";         // "priceBasis"
};
void to_json(Json& j, const BudgetFloor& v);

struct RulesState {
    enum class Kind { NotApplicable, Unavailable, Found } kind = Kind::NotApplicable;
    double min_order = 0;  // Found: the live minimum order
    double price = 0;      // Found
};
BudgetFloor budget_floor(const model::StrategyConfig& cfg, const RulesState& rules);
BudgetFloor strategy_budget_floor(const Env& env, const model::StrategyConfig& cfg);

}  // namespace vorlo::bot::strategy::commands
