/*
 * Decides whether a strategy bot's budget fits and whether its smallest order is large enough for
 * the exchange. The budget checks add the requested amount to reserved_budget and compare the sum
 * first with a cap taken from balance and risk level, then with the balance less signal capital.
 * Reservations are summed anew from the manager's bots on each call, so passing a check reserves
 * nothing. Rules and price for a symbol come through binance_rules_and_price, which serves both
 * the paper minimum check and the budget floor.
 */
#include "bot/strategy/manager/budget.h"

#include <cmath>

#include "bot/strategy/manager/validation.h"
#include "bot/strategy/stop_rule.h"
#include "exchange/venue/caps.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::commands {

namespace {

bool pos(double x) {
    return std::isfinite(x) && x > 0;
}

std::string whole(double v) {
    return fixed_text(std::nearbyint(v), 0);
}

std::string two_decimals(double v) {
    return fixed_text(v, 2);
}

// Goes by the strategy_data capability of the exchange id and the futures market; other
// configurations skip the symbol minimums.
bool binance_futures(const model::StrategyConfig& c) {
    return exchange::caps::strategy_data(c.exchange_id) && c.market == model::MarketKind::Futures;
}

// The smallest paper order value at `price`; none without a figure.
std::optional<double> min_order_at(const exchange::SymbolRules& r, double price, double f = 1.0) {
    if (!pos(price) || !pos(r.step_size)) return std::nullopt;
    const double step = r.step_size;
    const double by_notional = f * r.min_notional > 0 ? f * r.min_notional / price : 0;
    double q = r.min_qty;
    if (by_notional > q) q = by_notional;
    if (step > q) q = step;
    // The quantity is the largest of the three minimums, rounded up to a whole step, and its value
    // is rounded up to a cent. At price 60000, step 0.001 and minimum notional 100, 0.00167
    // becomes 0.002, so the order is worth 120. The small subtractions stop floating-point noise
    // from adding a step or a cent.
    const double qty = std::ceil(q / step - 0.000000001) * step;
    return std::ceil(price * qty * 100 - 0.000001) / 100;
}

// A stop of 0 counts as not set. Parameters that are not DCA are taken to be grid parameters.
bool has_stop(const model::StrategyConfig& c) {
    auto set = [](const std::optional<double>& v) { return v && *v > 0; };
    if (const auto* d = c.params.dca()) return set(d->sl_pct) || set(d->stop_margin_pct);
    const auto* g = c.params.grid();
    return set(g->stop_out_pct) || set(g->stop_margin_pct);
}

}  // namespace

double level_cap_pct(risk::model::RiskLevel level) {
    using L = risk::model::RiskLevel;
    switch (level) {
        case L::Cautious:
            return 20.0;
        case L::Calm:
            return 30.0;
        case L::Balanced:
            return 40.0;
        case L::Ambitious:
            return 60.0;
        case L::Greedy:
            return 80.0;
    }
    // A value outside the enumerators gets the lowest cap.
    return 20.0;
}

double effective_cap_pct(risk::model::RiskLevel level, const StrategyRisk& risk) {
    const double cap = level_cap_pct(level);
    // The user's cap can only tighten the level's: at Balanced, 25 gives 25 while 50 stays at 40.
    if (risk.budget_cap_pct && pos(*risk.budget_cap_pct))
        return std::min(*risk.budget_cap_pct, cap);
    return cap;
}

double effective_cap_pct(const Env& env) {
    return effective_cap_pct(env.limits().level, env.manager.risk());
}

double budget_limit(const Env& env) {
    return env.balance() * effective_cap_pct(env) / 100;
}

double reserved_budget(const StrategyManager& m, const std::optional<std::string>& leave_out) {
    return m.with_inner([&](const StrategyManager::Inner& in) {
        double sum = 0;
        for (const auto& [id, b] : in.bots) {
            if (leave_out && id == *leave_out) continue;
            // A stopped bot whose cycle is still open keeps its budget reserved.
            if (is_active(b.run_state) || in.cycles.contains(id)) sum += b.config.budget;
        }
        return sum;
    });
}

std::string cap_refusal(const std::string& field, double room, double limit) {
    // Flooring keeps the reported room an amount that still fits, while the limit is rounded to
    // the nearest whole number.
    const double r = std::floor(room);
    return err_code("budgetCapReached", field, whole(r > 0 ? r : 0), whole(limit));
}

// The new budget alone must be within the cap even for an idle bot. Past that, a stopped or dead
// bot without an open cycle holds no reservation, so other bots' budgets do not matter yet. With
// balance 1000, cap 40 percent and 250 reserved elsewhere, a budget of 200 is refused with a room
// of 150.
Status budget_fits(const StrategyManager& m, const model::StrategyBot& stored, double new_budget,
                   double balance, double cap_pct, double signal_capital) {
    const double cap = cap_pct * balance / 100;
    if (new_budget > cap) return Err{cap_refusal("budget", cap, cap)};
    const bool idle =
        stored.run_state == BotRunState::Stopped || stored.run_state == BotRunState::Dead;
    if (idle && !m.has_open_cycle(stored.id)) return {};
    const double reserved = reserved_budget(m, stored.id);
    if (new_budget + reserved > cap) return Err{cap_refusal("budget", cap - reserved, cap)};
    // Signal capital counts against the whole balance, not the cap: with 250 reserved and 700 in
    // signals out of 1000, only 50 is left.
    if (new_budget + reserved + signal_capital > balance)
        return Err{cap_refusal("budget", balance - (signal_capital + reserved), balance)};
    return {};
}

// Unlike budget_fits, this has no exemption for idle bots, since the bot is about to use its
// budget. Its own id is left out of the reserved sum because its budget is added separately;
// counting it twice would refuse budgets that fit.
Status reservation_check(const Env& env, const model::StrategyBot& bot) {
    const double capital = env.signal_capital();
    const double reserved = reserved_budget(env.manager, bot.id);
    const double balance = env.balance();
    const double cap = effective_cap_pct(env) * balance / 100;
    const double budget = bot.config.budget;
    if (budget + reserved > cap) return Err{cap_refusal("", cap - reserved, cap)};
    if (budget + reserved + capital > balance)
        return Err{cap_refusal("", balance - (capital + reserved), balance)};
    return {};
}

Status check(const model::StrategyConfig& cfg, const Env& env) {
    if (auto e = validate::validate(cfg, env.limits().max_leverage)) return Err{e->text()};
    return {};
}

// Works on a copy, so the caller's configuration stays as it was.
Result<model::StrategyConfig> with_rule_l(const model::StrategyConfig& cfg) {
    if (has_stop(cfg)) return Err{"stopAlreadySet"};
    model::StrategyConfig out = cfg;
    if (auto* d = out.params.dca()) {
        d->stop_margin_pct = 20.0;
        if (d->sl_pct && !(*d->sl_pct > 0)) d->sl_pct.reset();  // a stop loss of 0 is none
    } else {
        out.params.grid()->stop_margin_pct = 20.0;
    }
    return out;
}

// Compares the fields listed here exactly; a change to another one, such as portfolio_breaker,
// still passes.
bool runtime_safe(const model::StrategyConfig& a, const model::StrategyConfig& b) {
    return a.exchange_id == b.exchange_id && a.market == b.market && a.symbol == b.symbol &&
           a.side == b.side && a.budget == b.budget && a.leverage == b.leverage &&
           a.params == b.params;
}

// Pass own_id when checking an edit, or the bot would clash with its own stored entry. Spot
// configurations do not clash on either side.
bool shares_live_symbol(const model::StrategyConfig& cfg, const std::optional<std::string>& own_id,
                        const std::vector<std::pair<std::string, model::StrategyConfig>>& bots) {
    if (cfg.market == model::MarketKind::Spot) return false;
    for (const auto& [id, other] : bots) {
        if (own_id && id == *own_id) continue;
        if (other.market == model::MarketKind::Futures && other.exchange_id == cfg.exchange_id &&
            ascii_iequals(other.symbol, cfg.symbol))
            return true;
    }
    return false;
}

Status symbol_in(const std::vector<std::string>& list, const model::StrategyConfig& cfg) {
    // An empty list means the symbols could not be had, which is reported apart from an unknown
    // symbol.
    if (list.empty()) return Err{"symbolListUnavailable"};
    for (const auto& s : list)
        if (s == cfg.symbol) return {};
    return Err{"symbolUnknown|symbol"};
}

Status check_symbol(const Env& env, const model::StrategyConfig& cfg) {
    return symbol_in(env.symbols(cfg.exchange_id, cfg.market == model::MarketKind::Futures), cfg);
}

std::optional<std::string> lookup_symbol(const std::string& symbol) {
    // Upper-casing comes before the character test, so " btcusdt " is accepted as BTCUSDT. The
    // minimum length of 5 demands at least one character before USDT.
    std::string s = ascii_upper(trim_ws(symbol));
    const bool chars_ok = std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    });
    if (s.size() < 5 || s.size() > 20 || !s.ends_with("USDT") || !chars_ok) return std::nullopt;
    return s;
}

std::optional<exchange::SymbolRules> binance_rules_cached(const Env& env,
                                                          const std::string& symbol) {
    auto s = lookup_symbol(symbol);
    if (!s || !env.rules) return std::nullopt;
    auto r = env.rules(*s);
    if (!r) return std::nullopt;
    return *r;
}

std::optional<RulesAndPrice> binance_rules_and_price(const Env& env, const std::string& symbol) {
    auto rules = binance_rules_cached(env, symbol);
    if (!rules) return std::nullopt;
    // The lookup cannot be empty here: binance_rules_cached returns rules only after the same
    // lookup succeeded.
    const std::string s = *lookup_symbol(symbol);
    std::optional<double> price;
    if (env.price) price = env.price("binance", model::MarketKind::Futures, s);
    // The feed's mark stands in only when no price was returned; a price that is zero or not
    // finite ends in no result instead.
    if (!price) {
        if (auto f = env.manager.feed(model::MarketKind::Futures, s)) price = f->mark;
    }
    if (!price || !pos(*price)) return std::nullopt;
    return RulesAndPrice{*rules, *price};
}

std::optional<double> live_min_order(const exchange::SymbolRules& r, double price) {
    return r.live_min_order_usdt(price);
}

double paper_min_order(const exchange::SymbolRules& r, double price) {
    auto v = min_order_at(r, price);
    // Written as a negated comparison so that NaN also falls back to 5.
    if (!v || !(*v > 5.0)) return 5.0;
    return *v;
}

Status paper_minimum_against(const model::StrategyConfig& cfg, const RulesAndPrice& rp) {
    const double minimum = paper_min_order(rp.rules, rp.price);
    const double smallest = validate::smallest_order_notional(cfg);
    // The tolerance lets an order exactly at the minimum pass despite rounding noise.
    if (minimum > smallest + 0.000000001)
        return Err{err_code("paperOrderBelowSymbolMin", two_decimals(minimum), num_text(rp.price))};
    return {};
}

Status paper_symbol_minimum(const Env& env, const model::StrategyConfig& cfg) {
    if (!binance_futures(cfg)) return {};
    auto rp = binance_rules_and_price(env, cfg.symbol);
    // Without rules or a price there is no minimum to compare with, so the configuration passes.
    if (!rp) return {};
    return paper_minimum_against(cfg, *rp);
}

// Absent figures are written as null, so the object has the same keys in every case.
void to_json(Json& j, const BudgetFloor& v) {
    auto opt = [](const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); };
    j = Json::object();
    j["minBudget"] = opt(v.min_budget);
    j["orders"] = v.orders;
    j["minOrder"] = v.min_order;
    j["symbolRules"] = v.symbol_rules;
    j["symbolMinOrder"] = opt(v.symbol_min_order);
    j["symbolMinPrice"] = opt(v.symbol_min_price);
    j["liveMinBudget"] = opt(v.live_min_budget);
    j["paperMinOrder"] = opt(v.paper_min_order);
    j["paperMinBudget"] = opt(v.paper_min_budget);
    j["priceBasis"] = v.price_basis;
}

// Orders are counted on the configuration after stop_rule::effective, while min_budget_at receives
// the unmodified one. A DCA bot with max_so 4 counts 5 orders. The live figures are filled only
// for Found; the paper figures are left to strategy_budget_floor.
BudgetFloor budget_floor(const model::StrategyConfig& cfg, const RulesState& rules) {
    BudgetFloor out;
    out.min_budget = validate::min_budget_at(cfg, 5.0);
    const model::StrategyConfig eff = stop_rule::effective(cfg);
    if (const auto* g = eff.params.grid())
        out.orders = g->n_grids;
    else
        out.orders = uint32_t(eff.params.dca()->max_so) + 1;
    switch (rules.kind) {
        case RulesState::Kind::NotApplicable:
            out.symbol_rules = "notApplicable";
            break;
        case RulesState::Kind::Unavailable:
            out.symbol_rules = "unavailable";
            break;
        case RulesState::Kind::Found:
            out.symbol_rules = "ok";
            out.symbol_min_order = rules.min_order;
            out.symbol_min_price = rules.price;
            out.live_min_budget = validate::min_budget_at(cfg, rules.min_order);
            break;
    }
    return out;
}

BudgetFloor strategy_budget_floor(const Env& env, const model::StrategyConfig& cfg) {
    if (!binance_futures(cfg)) return budget_floor(cfg, {});
    auto rp = binance_rules_and_price(env, cfg.symbol);
    if (!rp) return budget_floor(cfg, {RulesState::Kind::Unavailable});
    // Stays Unavailable when the rules yield no live minimum, yet the paper figures below are
    // still filled from the same rules and price.
    RulesState state{RulesState::Kind::Unavailable};
    if (auto live = live_min_order(rp->rules, rp->price))
        state = {RulesState::Kind::Found, *live, rp->price};
    BudgetFloor out = budget_floor(cfg, state);
    out.paper_min_order = paper_min_order(rp->rules, rp->price);
    out.paper_min_budget = validate::min_budget_at(cfg, *out.paper_min_order);
    return out;
}

}  // namespace vorlo::bot::strategy::commands
