#include "bot/strategy/manager/commands.h"

#include <cmath>
#include <filesystem>

#include "bot/strategy/presets.h"
#include "bot/strategy/stop_change.h"
#include "bot/strategy/stop_rule.h"
#include "exchange/venue/caps.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::commands {

namespace {

using model::BotRunState;
using model::StrategyBot;
using model::StrategyConfig;

constexpr uint64_t kDayMs = 86'400'000;
constexpr double kMarginPct = 20.0;

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

bool pos(double x) {
    return std::isfinite(x) && x > 0;
}

uint64_t day_of(uint64_t now_ms) {
    return now_ms - now_ms % kDayMs;
}

// The configuration as it is stored: name trimmed, schema 1.
StrategyConfig normalised(StrategyConfig c) {
    c.name = trim_ws_copy(c.name);
    c.schema_version = 1;
    return c;
}

bool same_start(const model::StartCondition& a, const model::StartCondition& b) {
    return a == b;
}

// The preset's parameters with its alternative stop.
model::StrategyParams alternative_stop(const PresetRef& p) {
    model::StrategyParams out = p.config.params;
    if (auto* d = out.dca()) {
        d->stop_margin_pct.reset();
        if (p.id == "dca_long_stop") d->sl_pct = 25.0;
    } else if (auto* g = out.grid()) {
        g->stop_margin_pct.reset();
        if (p.id == "grid_short" || p.id == "grid_neutral" || p.id == "grid_long_trail")
            g->stop_out_pct = 5.0;
        else if (p.id == "grid_neutral_tight")
            g->stop_out_pct = 3.0;
    }
    return out;
}

// The preset's parameters but for fewer orders: the safety orders or grid
// intervals a budget fit took away, so the bot is still made from it.
bool fewer_orders_of(const model::StrategyParams& c, model::StrategyParams preset) {
    if (auto* d = preset.dca(); d && c.dca()) {
        if (c.dca()->max_so >= d->max_so) return false;
        d->max_so = c.dca()->max_so;
    } else if (auto* g = preset.grid(); g && c.grid()) {
        if (c.grid()->n_grids >= g->n_grids) return false;
        g->n_grids = c.grid()->n_grids;
    } else {
        return false;
    }
    return c == preset;
}

bool keeps_preset(const StrategyConfig& c, const PresetRef& p) {
    const auto& pc = p.config;
    const auto alternative = alternative_stop(p);
    if (!(c.params == pc.params) && !(c.params == alternative) &&
        !fewer_orders_of(c.params, pc.params) && !fewer_orders_of(c.params, alternative))
        return false;
    const bool dd_equal =
        (!c.max_drawdown_pct && !pc.max_drawdown_pct) ||
        (c.max_drawdown_pct && pc.max_drawdown_pct && *c.max_drawdown_pct == *pc.max_drawdown_pct);
    if (c.market != pc.market || c.side != pc.side || c.leverage != pc.leverage || !dd_equal ||
        c.pause_on_btc_break != pc.pause_on_btc_break ||
        c.pause_in_btc_downtrend != pc.pause_in_btc_downtrend ||
        c.portfolio_breaker != pc.portfolio_breaker || !same_start(c.start, pc.start) ||
        !(c.restart == pc.restart))
        return false;
    return !p.btc_only || c.symbol == "BTCUSDT";
}

bool symbol_busy(const StrategyManager& m, const StrategyBot& bot) {
    return m.with_inner([&](const StrategyManager::Inner& in) {
        for (const auto& [id, other] : in.bots) {
            if (id == bot.id) continue;
            if (!is_active(other.run_state) && !in.cycles.contains(id)) continue;
            if (other.config.symbol == bot.config.symbol &&
                other.config.market == bot.config.market && other.config.side == bot.config.side)
                return true;
        }
        return false;
    });
}

// The engine's manual close of a bot's open cycle, under the phase lock.
Result<CloseOutcome> close_locked(Env& env, const std::string& id) {
    if (!env.manager.bot(id)) return Err{"botUnknown"};
    if (!env.manager.has_open_cycle(id)) return CloseOutcome{false};
    if (!env.close_one_locked) return Err{"priceUnavailable"};
    return env.close_one_locked(id, model::ExitReason::Manual, false);
}

Result<StrategyBotView> view_now(const Env& env, const std::string& id) {
    return commands::view(env.manager, id, env.now_ms());
}

}  // namespace

// --- Validation, preview, budget floor ---

void to_json(Json& j, const ValidationReport& v) {
    j = Json::object();
    j["ok"] = v.ok;
    j["error"] = opt(v.error);
    j["minBudget"] = opt(v.min_budget);
    j["slEstimate"] = opt(v.sl_estimate);
}

ValidationReport strategy_validate(const Env& env, const StrategyConfig& cfg) {
    ValidationReport r;
    r.error = validate::validate(cfg, env.limits().max_leverage);
    r.ok = !r.error;
    r.min_budget = validate::min_budget_at(cfg, 5.0);
    r.sl_estimate = validate::sl_estimate(cfg, std::nullopt);
    return r;
}

Result<validate::PreviewDto> strategy_preview(const Env& env, const StrategyConfig& cfg,
                                              std::optional<double> last_price,
                                              const std::optional<std::string>& bot_id) {
    std::optional<double> price;
    if (last_price && pos(*last_price)) {
        price = last_price;
    } else if (env.price) {
        price = env.price(cfg.exchange_id, cfg.market, cfg.symbol);
    }
    if (!price || !pos(*price)) return Err{"priceUnavailable"};
    auto dto = validate::preview(cfg, env.limits().max_leverage, *price);
    std::vector<std::pair<std::string, StrategyConfig>> others;
    for (auto& b : env.manager.bots()) others.emplace_back(b.id, std::move(b.config));
    if (shares_live_symbol(cfg, bot_id, others)) dto.warnings.push_back("symbolSharedLive");
    return dto;
}

Result<BudgetFloor> budget_floor_command(const Env& env, const StrategyConfig& cfg) {
    return strategy_budget_floor(env, cfg);
}

// --- Risk settings ---

void to_json(Json& j, const StrategyRiskView& v) {
    j = Json::object();
    j["portfolioDdPct"] = v.portfolio_dd_pct;
    j["portfolioDdDefaultPct"] = v.portfolio_dd_default_pct;
    j["budgetCapPct"] = v.budget_cap_pct;
    j["levelBudgetCapPct"] = v.level_budget_cap_pct;
    j["maxLeverage"] = v.max_leverage;
    j["balance"] = v.balance;
    j["reservedBudget"] = v.reserved_budget;
    j["pnlQuote"] = v.pnl_quote;
    j["peakPnlQuote"] = v.peak_pnl_quote;
    j["tripped"] = v.tripped;
    j["dayPnlQuote"] = v.day_pnl_quote;
    j["breakerBots"] = v.breaker_bots;
    j["breakerBudget"] = v.breaker_budget;
    j["botCount"] = v.bot_count;
}

StrategyRiskView risk_view(const Env& env) {
    const auto& m = env.manager;
    StrategyRiskView v;
    const StrategyRisk risk = m.risk();
    const auto [covered, count] = m.breaker_coverage();
    const auto limits = env.limits();
    v.portfolio_dd_pct = risk.portfolio_dd_pct;
    v.budget_cap_pct = effective_cap_pct(limits.level, risk);
    v.level_budget_cap_pct = level_cap_pct(limits.level);
    v.max_leverage = limits.max_leverage;
    v.balance = env.balance();
    v.reserved_budget = reserved_budget(m, std::nullopt);
    v.pnl_quote = m.breaker_pnl();
    v.peak_pnl_quote = m.portfolio_peak();
    v.tripped = m.portfolio_tripped();
    v.day_pnl_quote = m.day_pnl_quote(day_of(env.now_ms()));
    v.breaker_bots = covered;
    v.breaker_budget = m.breaker_budget();
    v.bot_count = count;
    return v;
}

Result<StrategyRiskView> strategy_risk_set(Env& env, std::optional<double> portfolio_dd_pct,
                                           std::optional<double> budget_cap_pct,
                                           std::optional<bool> rearm) {
    std::unique_lock phase(env.manager.phase_lock());
    StrategyRisk settings = env.manager.risk();
    if (portfolio_dd_pct) {
        if (!pos(*portfolio_dd_pct) || *portfolio_dd_pct > 15.0) return Err{"portfolioDdInvalid"};
        settings.portfolio_dd_pct = *portfolio_dd_pct;
    }
    if (budget_cap_pct) {
        if (!pos(*budget_cap_pct) || *budget_cap_pct > level_cap_pct(env.limits().level))
            return Err{"budgetCapInvalid"};
        settings.budget_cap_pct = *budget_cap_pct;
    }
    // Taken only once stored: a change the next start would not read back is
    // answered as the failure it is.
    if (env.save_risk) VORLO_TRY(env.save_risk(settings));
    env.manager.set_risk_values(settings);
    if (rearm && *rearm) {
        auto r = env.manager.rearm_breaker(day_of(env.now_ms()));
        if (!r) return Err{r.error()};
        if (env.save_breaker) env.save_breaker();
    }
    return risk_view(env);
}

// --- Create and update ---

std::vector<PresetRef> builtin_presets() {
    std::vector<PresetRef> out;
    for (auto& p : presets::all()) {
        const bool btc_only = p.universe.value("rule", "") == "btcOnly";
        out.push_back(PresetRef{p.id, std::move(p.config), btc_only});
    }
    return out;
}

model::StrategyConfig with_provenance(const StrategyConfig& cfg,
                                      const std::vector<PresetRef>& presets) {
    if (!cfg.preset_id) return cfg;
    StrategyConfig out = cfg;
    for (const auto& p : presets) {
        if (p.id != *cfg.preset_id) continue;
        if (!keeps_preset(cfg, p)) out.preset_id.reset();
        return out;
    }
    out.preset_id.reset();
    return out;
}

model::StrategyConfig with_provenance(const StrategyConfig& cfg) {
    return with_provenance(cfg, builtin_presets());
}

model::DcaParams dca_long_classic_params() {
    return *presets::dca_long_classic().config.params.dca();
}

model::StrategyConfig strategy_default(bool grid, const std::string& exchange_id,
                                       const std::string& symbol) {
    StrategyConfig c;
    c.schema_version = 1;
    c.name = grid ? "Grid" : "DCA";
    c.exchange_id = exchange_id;
    c.market = model::MarketKind::Futures;
    c.symbol = symbol;
    c.side = grid ? model::Side::Neutral : model::Side::Long;
    c.budget = 1000.0;
    c.leverage = 1;
    c.start = model::StartCondition::immediately();
    c.restart = model::RestartPolicy{};
    c.max_drawdown_pct = 25.0;
    c.pause_on_btc_break = true;
    c.pause_in_btc_downtrend = false;
    c.portfolio_breaker = true;
    if (grid) {
        model::GridParams g;
        g.range = model::GridRange::relative(8.0, 8.0);
        g.n_grids = 16;
        g.spacing = model::Spacing::Geom;
        g.trailing_up = false;
        g.stop_margin_pct = 20.0;
        c.params = g;
    } else {
        c.params = dca_long_classic_params();
    }
    return c;
}

Result<StrategyBot> new_stopped_bot(const StrategyConfig& cfg, uint8_t ceiling, size_t bot_count,
                                    uint64_t now_ms, double budget_limit) {
    if (auto e = validate::validate(cfg, ceiling)) return Err{e->text()};
    StrategyConfig c = with_provenance(cfg);
    if (bot_count >= kMaxBots) return Err{"maxBots"};
    if (c.budget > budget_limit) {
        const double room = std::floor(std::max(budget_limit, 0.0));
        return Err{err_code("budgetCapReached", "budget", fixed_text(room, 0),
                            fixed_text(std::nearbyint(budget_limit), 0))};
    }
    StrategyBot bot;
    bot.id = new_bot_id();
    bot.config = normalised(std::move(c));
    bot.run_state = BotRunState::Stopped;
    bot.created_at = now_ms;
    bot.peak_equity = bot.config.budget;
    return bot;
}

Result<std::string> persist_new_bot(Env& env, StrategyBot bot, uint64_t now_ms) {
    if (auto dir = env.data_dir(); !dir) return Err{dir.error()};
    if (auto w = env.insert_bot(bot, now_ms); !w) return Err{w.error()};
    std::string id = bot.id;
    env.manager.put_bot(std::move(bot));
    return id;
}

Result<StrategyBotView> strategy_create(Env& env, const StrategyConfig& cfg) {
    std::lock_guard create(env.create_lock);
    const uint64_t now = env.now_ms();
    const uint8_t ceiling = env.limits().max_leverage;
    const size_t count = env.manager.bots().size();
    const double limit = budget_limit(env);
    VORLO_ASSIGN_OR_RETURN(auto bot, new_stopped_bot(cfg, ceiling, count, now, limit));
    VORLO_TRY(check_symbol(env, bot.config));
    VORLO_TRY(paper_symbol_minimum(env, bot.config));
    VORLO_ASSIGN_OR_RETURN(auto id, persist_new_bot(env, std::move(bot), now));
    return view_now(env, id);
}

Result<StrategyBotView> strategy_update(Env& env, const std::string& id,
                                        const StrategyConfig& cfg) {
    std::unique_lock phase(env.manager.phase_lock());
    auto& m = env.manager;
    auto found = m.bot(id);
    if (!found) return Err{"botUnknown"};
    StrategyBot bot = std::move(*found);
    if (env.live_locks_bot && env.live_locks_bot(id)) return Err{"liveEditLocked"};
    VORLO_TRY(check(cfg, env));
    const StrategyConfig next = normalised(with_provenance(cfg));
    const StrategyConfig& old = bot.config;
    if (m.has_open_cycle(id)) {
        if (!runtime_safe(old, next)) return Err{"cycleOpenLocked"};
    } else if (is_active(bot.run_state) &&
               (next.symbol != old.symbol || next.market != old.market || next.side != old.side)) {
        return Err{"stopFirst"};
    }
    VORLO_TRY(budget_fits(m, bot, next.budget, env.balance(), effective_cap_pct(env),
                          env.signal_capital()));
    if (next.symbol != old.symbol || next.market != old.market) VORLO_TRY(check_symbol(env, next));
    if (exchange::caps::strategy_data(next.exchange_id) &&
        next.market == model::MarketKind::Futures) {
        if (auto rp = binance_rules_and_price(env, next.symbol))
            VORLO_TRY(paper_minimum_against(next, *rp));
    }
    if (next.budget != old.budget)
        bot.peak_equity =
            bot.cycles_done == 0 ? next.budget : bot.peak_equity + next.budget - old.budget;
    const bool breaker_changed = next.portfolio_breaker != old.portfolio_breaker;
    bot.config = next;
    VORLO_TRY(save_first(env, bot));
    if (breaker_changed) {
        const double pnl = m.bot_pnl(id);
        m.shift_peak(next.portfolio_breaker ? pnl : -pnl);
        if (env.save_breaker) env.save_breaker();
    }
    m.put_bot(bot);
    return view_now(env, id);
}

// --- Start, stop, archive ---

Result<StrategyBotView> strategy_start(Env& env, const std::string& id) {
    std::unique_lock phase(env.manager.phase_lock());
    auto& m = env.manager;
    auto found = m.bot(id);
    if (!found) return Err{"botUnknown"};
    StrategyBot bot = std::move(*found);
    if (bot.run_state == BotRunState::Dead) return Err{"botDead"};
    if (bot.config.portfolio_breaker && m.portfolio_tripped()) return Err{"portfolioDdTripped"};
    if (env.live_start_refusal)
        if (auto code = env.live_start_refusal(id)) return Err{*code};
    if (env.trading_blocked)
        if (auto code = env.trading_blocked()) return Err{*code};
    VORLO_TRY(check(bot.config, env));
    VORLO_TRY(paper_symbol_minimum(env, bot.config));
    if (symbol_busy(m, bot)) return Err{"symbolBusy"};
    VORLO_TRY(reservation_check(env, bot));

    bot.next_decision_ms = env.now_ms();
    bot.chain_cycles = 0;
    bot.start_triggered = false;
    bot.stop_pause.reset();
    bot.run_state = BotRunState::Armed;
    VORLO_TRY(save_first(env, bot));
    const uint64_t now = env.now_ms();
    const driver::Waiting w = driver::waiting(bot, now);
    m.put_bot(bot);
    m.set_paused(id, std::nullopt);
    m.clear_last_note(id);
    if (bot.config.start.is_price_cross())
        m.note(id, bot.config.symbol, "waitingPriceCross",
               num_text(bot.config.start.price) + "|" +
                   std::string(model::text(bot.config.start.direction)),
               now);
    else
        m.note(id, bot.config.symbol, "waitingFirstBar", std::to_string(w.at_ms), now);
    if (env.ensure_loop) env.ensure_loop();
    return view_now(env, id);
}

Result<StrategyBotView> strategy_stop(Env& env, const std::string& id) {
    std::unique_lock phase(env.manager.phase_lock());
    auto found = env.manager.bot(id);
    if (!found) return Err{"botUnknown"};
    StrategyBot bot = std::move(*found);
    if (bot.run_state != BotRunState::Dead) bot.run_state = BotRunState::Stopped;
    // Stopped at once, whatever the disk says: a row the store refuses is
    // noted and written again.
    env.manager.put_bot(bot);
    save_or_keep(env, bot);
    return view_now(env, id);
}

Status strategy_archive(Env& env, const std::string& id) {
    std::unique_lock phase(env.manager.phase_lock());
    auto& m = env.manager;
    if (!m.bot(id)) return Err{"botUnknown"};
    if (env.live_locks_bot && env.live_locks_bot(id)) return Err{"liveEditLocked"};
    if (m.has_open_cycle(id)) {
        auto closed = close_locked(env, id);
        if (!closed) return Err{closed.error()};
    }
    auto found = m.bot(id);
    if (!found) return Err{"botUnknown"};
    if (m.has_open_cycle(id)) return Err{"cycleOpenLocked"};
    StrategyBot bot = std::move(*found);
    const double realized = bot.realized_quote;
    if (bot.run_state != BotRunState::Dead) bot.run_state = BotRunState::Stopped;
    bot.archived_at = env.now_ms();
    // An archive the store did not take would come back unarchived after a
    // restart: it fails and the bot stays, stopped all the same.
    if (auto w = env.save_bot(bot); !w) {
        StrategyBot stopped = *m.bot(id);
        if (stopped.run_state != BotRunState::Dead) stopped.run_state = BotRunState::Stopped;
        m.put_bot(stopped);
        save_or_keep(env, stopped);
        return Err{w.error()};
    }
    m.remove_bot(id);
    if (bot.config.portfolio_breaker) {
        m.shift_peak(-realized);
        if (env.save_breaker) env.save_breaker();
    }
    return {};
}

// --- Closes and the added stop ---

void to_json(Json& j, const CloseAllReport& v) {
    j = Json::object();
    j["closed"] = v.closed;
    j["unpriced"] = v.unpriced;
}

Result<StrategyBotView> strategy_close(Env& env, const std::string& id, const std::string& mode) {
    if (mode != "market") return Err{"closeModeUnsupported"};
    std::unique_lock phase(env.manager.phase_lock());
    auto& m = env.manager;
    if (env.live_held_by_key_reset && env.live_held_by_key_reset(id)) {
        if (auto r = env.live_close_held_in_book(id); !r) return Err{r.error()};
        return view_now(env, id);
    }
    auto closed = close_locked(env, id);
    if (!closed) return Err{closed.error()};
    if (auto bot = m.bot(id); bot && bot->run_state != BotRunState::Dead) {
        bot->run_state = BotRunState::Stopped;
        m.put_bot(*bot);
        save_or_keep(env, *bot);
    }
    return view_now(env, id);
}

CloseAllReport strategy_close_all(Env& env, const std::optional<std::string>& reason) {
    if (!env.force_close_all) {
        // Without the engine's closes every bot still stops; open cycles stay.
        std::unique_lock phase(env.manager.phase_lock());
        for (const auto& bot : env.manager.stop_where(false)) save_or_keep(env, bot);
        return CloseAllReport{0, static_cast<uint32_t>(env.manager.open_cycle_count())};
    }
    const auto [closed, unpriced] = env.force_close_all(reason.value_or("manual"));
    return CloseAllReport{closed, unpriced};
}

void to_json(Json& j, const ApplyStopView& v) {
    j = Json::object();
    j["appliedToOpen"] = v.applied_to_open;
    j["price"] = opt(v.price);
    j["avgEntry"] = opt(v.avg_entry);
    j["side"] = v.side;
    j["distancePct"] = v.distance_pct;
    j["marginLossPct"] = v.margin_loss_pct;
    j["marginPct"] = v.margin_pct;
    j["leverage"] = v.leverage;
    j["cappedByLiquidation"] = v.capped_by_liquidation;
}

Result<ApplyStopView> strategy_apply_stop(Env& env, const std::string& id) {
    std::unique_lock phase(env.manager.phase_lock());
    auto& m = env.manager;
    auto found = m.bot(id);
    if (!found) return Err{"botUnknown"};
    if (found->run_state == BotRunState::Dead) return Err{"botDead"};
    VORLO_ASSIGN_OR_RETURN(auto amended, with_rule_l(found->config));
    VORLO_TRY(check(amended, env));
    ApplyStopView out;
    out.margin_pct = kMarginPct;
    out.leverage = std::max<uint8_t>(found->config.leverage, 1);
    out.side = found->config.side == model::Side::Short ? -1.0 : 1.0;
    const double mmr = costs::CostModel::for_market(found->config.market).mmr;

    // The engine step, under the same lock.
    auto bot = m.bot(id);
    if (!bot) return Err{"botUnknown"};
    bool applied = false;
    if (m.has_open_cycle(id)) {
        std::optional<double> price = env.close_price ? env.close_price(*bot) : std::nullopt;
        if (!price) return Err{"priceUnavailable"};
        auto taken = m.take_state(id);
        if (!taken) return Err{"botUnknown"};
        venue::PaperVenue venue = taken->venue.value_or(venue::PaperVenue{});
        if (!taken->cycle) {
            StrategyBot changed = taken->bot;
            changed.config = amended;
            const Status saved = save_first(env, changed);
            m.put_state(saved ? changed : taken->bot, std::nullopt, std::move(venue));
            VORLO_TRY(saved);
        } else {
            const StrategyBot held_bot = taken->bot;
            const cycle::CycleState held_cycle = *taken->cycle;
            auto r = stop_rule::apply_to_open_cycle(*taken->cycle, kMarginPct, *price);
            if (!r) {
                const auto refusal = r.error();
                m.put_state(held_bot, held_cycle, std::move(venue));
                if (refusal.kind == stop_rule::StopRefusal::Kind::StopPast && refusal.stop_price)
                    return Err{err_code("stopPricePast", num_text(*refusal.stop_price))};
                return Err{"stopRuleInvalid"};
            }
            taken->bot.config = amended;
            if (env.persist_cycle) {
                if (auto st = env.persist_cycle(taken->bot, venue, *taken->cycle); !st) {
                    m.put_state(held_bot, held_cycle, std::move(venue));
                    return Err{st.error()};
                }
            }
            const std::string symbol = taken->bot.config.symbol;
            m.put_state(taken->bot, std::move(taken->cycle), std::move(venue));
            m.note(id, symbol, "stopApplied", std::nullopt, env.now_ms());
            applied = true;
            out.applied_to_open = true;
            out.price = r->stop_price;
            out.avg_entry = r->avg_entry;
            out.side = r->direction;
            out.distance_pct = r->distance.distance_pct;
            out.margin_loss_pct = r->distance.margin_loss_pct;
            out.capped_by_liquidation = r->distance.capped_by_liquidation;
        }
    } else {
        bot->config = amended;
        VORLO_TRY(save_first(env, *bot));
        m.put_bot(*bot);
    }
    phase.unlock();
    if (applied) return out;

    // The planned stop of a bot without an open cycle.
    const double x = out.leverage, s = out.side;
    const double r = std::isfinite(mmr) ? std::max(mmr, 0.025) : 0.025;
    double d = kMarginPct / 100 / x;
    const double q = (1 - s / x) / (1 - s * r);
    bool capped = false;
    if (q > 1e-12) {
        const double g = (1 - q) * s;
        if (std::isfinite(g)) {
            const double cap = std::max(g, 0.0) * 0.8;
            if (d > cap) {
                d = cap;
                capped = true;
            }
        }
    }
    out.distance_pct = 100 * d;
    out.margin_loss_pct = 100 * x * d;
    out.capped_by_liquidation = capped;
    return out;
}

// --- History ---

namespace {

// Runs `read` on the store after the data directory was found.
template <class T, class F>
Result<T> read_store(const Env& env, F&& read) {
    if (auto dir = env.data_dir(); !dir) return Err{dir.error()};
    if (!env.with_store) return Err{"app data dir unavailable"};
    std::optional<T> out;
    auto st = env.with_store([&](store::Db& db) -> Status {
        auto r = read(db);
        if (!r) return Err{r.error()};
        out = std::move(*r);
        return {};
    });
    if (!st) return Err{st.error()};
    return std::move(*out);
}

// Runs `read` on the store's reading connection, a page at a time.
template <class T, class F>
Result<T> read_pages(const Env& env, F&& read) {
    if (auto dir = env.data_dir(); !dir) return Err{dir.error()};
    if (!env.reading) return Err{"app data dir unavailable"};
    std::optional<T> out;
    auto st = env.reading([&](store::Db& db, const store::trades::Between& between) -> Status {
        auto r = read(db, between);
        if (!r) return Err{r.error()};
        out = std::move(*r);
        return {};
    });
    if (!st) return Err{st.error()};
    return std::move(*out);
}

uint32_t capped(std::optional<uint32_t> limit, uint32_t absent, uint32_t cap) {
    return limit ? std::min(*limit, cap) : absent;
}

}  // namespace

Result<store::strategy::StrategyPnl> strategy_pnl(const Env& env, std::optional<uint32_t> limit) {
    std::set<std::string> live;
    if (env.stored_live_ids)
        if (auto ids = env.stored_live_ids()) live = std::move(*ids);
    const auto day = static_cast<int64_t>(day_of(env.now_ms()));
    const uint32_t n = capped(limit, 50, 500);
    return read_pages<store::strategy::StrategyPnl>(
        env, [&](store::Db& db, const store::trades::Between& between) {
            return store::strategy::pnl(db, day, live, n, between);
        });
}

Result<std::vector<store::strategy::CycleRow>> strategy_cycles(const Env& env,
                                                               const std::string& id,
                                                               std::optional<uint32_t> limit) {
    const uint32_t n = capped(limit, 100, 1000);
    return read_store<std::vector<store::strategy::CycleRow>>(
        env, [&](store::Db& db) { return store::strategy::list_cycles(db, id, n); });
}

Result<std::vector<store::strategy::FillRow>> strategy_fills(const Env& env, const std::string& id,
                                                             std::optional<uint32_t> limit) {
    const uint32_t n = capped(limit, 200, 5000);
    return read_store<std::vector<store::strategy::FillRow>>(
        env, [&](store::Db& db) { return store::strategy::list_fills(db, id, n); });
}

Result<std::vector<store::strategy::OrderRow>> strategy_orders(const Env& env,
                                                               const std::string& id) {
    return read_store<std::vector<store::strategy::OrderRow>>(
        env, [&](store::Db& db) { return store::strategy::list_orders(db, id); });
}

Result<std::vector<store::strategy::EquityRow>> strategy_equity(const Env& env,
                                                                const std::string& id,
                                                                std::optional<uint64_t> from_ms) {
    const auto since = static_cast<int64_t>(std::min<uint64_t>(from_ms.value_or(0), INT64_MAX));
    return read_store<std::vector<store::strategy::EquityRow>>(
        env, [&](store::Db& db) { return store::strategy::list_equity(db, id, since); });
}

void to_json(Json& j, const BotTailView& v) {
    j = Json::object();
    j["botId"] = v.bot_id;
    j["worstAdversePct"] = v.worst_adverse_pct;
    j["liquidations"] = v.liquidations;
    j["openSince"] = opt(v.open_since);
    j["longestCycleMs"] = v.longest_cycle_ms;
    j["liveCostGapQuote"] = v.live_cost_gap_quote;
    j["totalAtLiveCostsQuote"] = v.total_at_live_costs_quote;
}

Result<std::vector<BotTailView>> strategy_tails(const Env& env) {
    VORLO_ASSIGN_OR_RETURN(auto rows,
                           read_pages<std::vector<store::strategy::BotTailRow>>(
                               env, [](store::Db& db, const store::trades::Between& between) {
                                   return store::strategy::bot_tails(db, between);
                               }));
    const auto now = static_cast<int64_t>(env.now_ms());
    std::vector<BotTailView> out;
    for (const auto& v : views(env.manager, env.now_ms())) {
        store::strategy::BotTailRow row;
        for (const auto& r : rows)
            if (r.bot_id == v.id) row = r;
        BotTailView t;
        t.bot_id = v.id;
        t.worst_adverse_pct = row.worst_adverse_pct;
        t.liquidations = row.liquidations;
        t.open_since = row.open_since;
        t.longest_cycle_ms = row.longest_cycle_ms;
        if (row.open_since)
            t.longest_cycle_ms =
                std::max(t.longest_cycle_ms, std::max<int64_t>(now - *row.open_since, 0));
        const double rate = v.market == model::MarketKind::Spot ? 0.0002 : 0.0005;
        t.live_cost_gap_quote = std::fabs(row.maker_notional) * rate;
        t.total_at_live_costs_quote = v.equity - v.budget - t.live_cost_gap_quote;
        out.push_back(std::move(t));
    }
    return out;
}

Result<stats::StrategyStats> strategy_stats(const Env& env, const std::string& scope,
                                            const std::optional<std::string>& id) {
    std::vector<StrategyBot> bots;
    if (scope == "bot") {
        auto bot = id ? env.manager.bot(*id) : std::nullopt;
        if (!bot) return Err{"botUnknown"};
        bots.push_back(std::move(*bot));
    } else if (scope == "all") {
        bots = env.manager.bots();
    } else {
        return Err{"scopeInvalid"};
    }
    std::vector<stats::ClosedCycle> cycles;
    for (const auto& b : bots) {
        VORLO_ASSIGN_OR_RETURN(auto rows,
                               read_pages<std::vector<store::strategy::CycleRow>>(
                                   env, [&](store::Db& db, const store::trades::Between& between) {
                                       return store::strategy::every_cycle(db, b.id, between);
                                   }));
        for (const auto& r : rows) {
            if (!r.closed_at) continue;
            stats::ClosedCycle c;
            c.exit = r.exit_reason.value_or("");
            c.so_filled = r.so_filled;
            c.grid_closing_fills = r.grid_closing_fills;
            c.net_quote = r.realized_quote - r.fees_quote - r.funding_quote;
            const auto& pct = r.pnl_pct_budget;
            c.capital_quote = pct && std::isfinite(*pct) && std::fabs(*pct) > 1e-9
                                  ? c.net_quote * 100 / *pct
                                  : b.config.budget;
            c.fees_quote = r.fees_quote;
            c.funding_quote = r.funding_quote;
            cycles.push_back(std::move(c));
        }
    }
    return stats::compute(bots, cycles);
}

void to_json(Json& j, const ExportPaths& v) {
    j = Json::object();
    j["cyclesPath"] = v.cycles_path;
    j["fillsPath"] = v.fills_path;
}

Result<ExportPaths> strategy_export_csv(const Env& env) {
    using Texts = std::pair<std::string, std::string>;
    VORLO_ASSIGN_OR_RETURN(
        auto texts,
        read_pages<Texts>(env, [](store::Db& db, const store::trades::Between& between) {
            return store::strategy::export_csv(db, between);
        }));
    VORLO_ASSIGN_OR_RETURN(auto dir, env.data_dir());
    const std::filesystem::path cycles =
        std::filesystem::path(dir) / store::strategy::kCyclesCsvName;
    const std::filesystem::path fills = std::filesystem::path(dir) / store::strategy::kFillsCsvName;
    if (!files::write_private_atomic(cycles, texts.first)) return Err{"csv write failed"};
    if (!files::write_private_atomic(fills, texts.second)) return Err{"csv write failed"};
    return ExportPaths{utf8_lossy(cycles.string()), utf8_lossy(fills.string())};
}

Status save_first(Env& env, const StrategyBot& bot) {
    if (!env.save_bot) return {};
    VORLO_TRY(env.save_bot(bot));
    std::lock_guard lock(env.unsaved_mu);
    env.unsaved.erase(bot.id);
    return {};
}

void save_or_keep(Env& env, const StrategyBot& bot) {
    if (!env.save_bot) return;
    if (env.save_bot(bot)) {
        std::lock_guard lock(env.unsaved_mu);
        env.unsaved.erase(bot.id);
        return;
    }
    std::lock_guard lock(env.unsaved_mu);
    env.unsaved.insert(bot.id);
}

void retry_unsaved(Env& env) {
    std::set<std::string> ids;
    {
        std::lock_guard lock(env.unsaved_mu);
        ids.swap(env.unsaved);
    }
    for (const auto& id : ids) {
        auto bot = env.manager.bot(id);
        if (!bot) continue;
        save_or_keep(env, *bot);
    }
}

}  // namespace vorlo::bot::strategy::commands
