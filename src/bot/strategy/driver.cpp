/*
 * Runs one bot bar by bar: with a cycle open it steps the cycle and settles the result into the
 * bot, otherwise it decides whether a new one may start and walks that one over the same bar.
 * Realized cash, peak equity, run state and the next decision time live in the bot and link one
 * cycle to the next. The drawdown floor is derived from them before each step, so equity must be
 * tracked after it. A batch path handles stretches of bars in which nothing is booked and hands
 * back at the first bar that needs the full path. A forced close ends a cycle outside the bar flow
 * with the same settlement of cash and cycle count.
 */
#include "bot/strategy/driver.h"

#include <cmath>

#include "bot/strategy/limits.h"
#include "bot/strategy/model/read_util.h"
#include "bot/strategy/path.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::driver {

namespace {

using model::BotRunState;
using model::ExitReason;

constexpr uint64_t kMinuteMs = 60'000;
constexpr uint64_t kBandRetryMs = 3'600'000;
// A bar normally opens one millisecond after the last close, so this allows five further minutes
// before a gap is noted.
constexpr uint64_t kGapMs = 300'001;

bool active(BotRunState s) {
    return s == BotRunState::Armed || s == BotRunState::InCycle || s == BotRunState::Paused;
}

// A missing, zero or negative limit all come out as none, which turns off each drawdown check that
// asks here.
std::optional<double> dd_pct(const model::StrategyBot& bot) {
    const auto& p = bot.config.max_drawdown_pct;
    if (p && *p > 0) return *p;
    return std::nullopt;
}

std::string fixed(double v, int decimals) {
    return fixed_text(v, decimals);
}

// Budget committed by an open cycle for one bar.
double reserved_of(const cycle::CycleState& c) {
    // A DCA cycle reserves the margin of its whole ladder as fixed at opening, filled or not; a
    // grid reserves its full budget.
    if (const auto* d = c.dca()) return d->committed;
    return c.core.budget;
}

void close_at(cycle::CycleState& c, ExitReason reason, double price) {
    if (auto* d = c.dca())
        dca::close_market(c.core, *d, reason, price);
    else
        grid::close_market(c.core, *c.grid(), reason, price);
}

// Tags each fill with its cycle's number and empties the list, so no later call can hand it out
// twice.
void take_events(cycle::CycleState& c, std::vector<std::pair<uint32_t, model::Fill>>& out) {
    for (auto& f : c.core.events) out.emplace_back(c.core.seq, f);
    c.core.events.clear();
}

// max_dd_quote holds the deepest fall as a number at or below 0: peak 1100 and equity 1050 give
// -50. A new peak cannot deepen it.
void track_equity(model::StrategyBot& bot, double equity) {
    if (equity > bot.peak_equity)
        bot.peak_equity = equity;
    else if (bot.max_dd_quote > equity - bot.peak_equity)
        bot.max_dd_quote = equity - bot.peak_equity;
}

// How the bot goes on after its cycle ended on `bar`.
void after_close(model::StrategyBot& bot, const cycle::CycleState& closed, const model::Bar& bar,
                 std::optional<double> stop_price, BarOutcome& out) {
    const auto& restart = bot.config.restart;
    const ExitReason exit = closed.core.exit.value_or(ExitReason::Manual);
    const BotRunState prev = bot.run_state;
    // A dead bot stays dead whatever ended the cycle; each branch below keeps to this.
    const bool dead = prev == BotRunState::Dead;
    bool stop_row = false;
    switch (exit) {
        case ExitReason::Sl:
        case ExitReason::Stop:
            // A stop loss pauses the bot and records the cycle, price and result. The next
            // decision is set to the very next bar, and stop_row keeps the cooldown below from
            // overwriting it.
            if (!dead) {
                bot.run_state = BotRunState::Stopped;
                bot.stop_pause = model::StopPause{.at_ms = bar.close_ms,
                                                  .exit = exit,
                                                  .seq = closed.core.seq,
                                                  .price = stop_price,
                                                  .pnl_quote = closed.core.cash};
                out.notes.emplace_back("pausedAfterStop", std::nullopt);
                bot.next_decision_ms = bar.close_ms + 1;
                stop_row = true;
            }
            break;
        case ExitReason::PortfolioDd:
        case ExitReason::DailyStop:
        case ExitReason::RemoteKill:
        case ExitReason::Manual:
        case ExitReason::KeyResetBookClose:
        case ExitReason::End:
            if (!dead) bot.run_state = BotRunState::Stopped;
            break;
        case ExitReason::DdStop:
            if (!dead) {
                bot.run_state = BotRunState::Stopped;
                out.notes.emplace_back("ddStop", std::nullopt);
            }
            break;
        default:
            // Liquidation is final unless the restart settings allow going on; then it is treated
            // like a take profit or a timeout.
            if (exit == ExitReason::Liq && !restart.after_liquidation) {
                if (!dead) {
                    bot.run_state = BotRunState::Dead;
                    bot.dead_reason = ExitReason::Liq;
                }
            } else if (active(prev)) {
                // Only a bot that was still active is armed again. chain_cycles was raised when
                // the cycle opened, so the one just ended already counts towards the limit.
                if (restart.max_cycles && bot.chain_cycles >= *restart.max_cycles) {
                    bot.run_state = BotRunState::Stopped;
                    out.notes.emplace_back("maxCyclesReached", std::nullopt);
                } else {
                    bot.run_state = BotRunState::Armed;
                    if (restart.cooldown_min != 0)
                        out.notes.emplace_back("cooldown", std::to_string(restart.cooldown_min));
                }
            }
            break;
    }
    // With a close at 59999 and a cooldown of 5 minutes, the next decision is at 360000. The
    // minutes are widened to 64 bits before multiplying so that a long cooldown cannot overflow.
    if (!stop_row)
        bot.next_decision_ms = bar.close_ms + uint64_t{restart.cooldown_min} * kMinuteMs + 1;
}

// Steps 2 to 9 of a bar with an open cycle.
// False, changing nothing, for a bar the cycle step refuses.
bool step_open(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
               const model::Bar& bar, bool opened_now, Scratch& scratch, BarOutcome& out) {
    auto& c = *cycle;
    // Read before the step, so that the note appears only on the bar where the flag turns on.
    const bool funding_unknown = c.core.funding_unknown;
    const uint32_t seq = c.core.seq;
    const double budget = bot.config.budget;
    const auto pct = dd_pct(bot);
    // The floor is the cycle result at which the bot's equity sits exactly the limit below its
    // peak. With budget 1000, peak 1100, realized 50 and 10 percent it is 1100 - 1000 - 50 - 100 =
    // -50, where equity is 1000.
    if (pct)
        c.core.dd_floor = bot.peak_equity - budget - bot.realized_quote - budget * *pct / 100;
    else
        c.core.dd_floor.reset();

    if (!cycle::try_step_bar(c, bar, opened_now, scratch.step, scratch.fills)) return false;
    for (const auto& f : scratch.fills) out.fills.emplace_back(seq, f);
    if (!funding_unknown && c.core.funding_unknown)
        out.notes.emplace_back("fundingUnknown", std::nullopt);

    if (c.core.open && pct) {
        // The open result with the cash first, then onto realized + budget:
        // summed in another order a loss exactly at the limit can miss it.
        const double equity =
            bot.realized_quote + budget + (cycle::open_result(c, bar.close) + c.core.cash);
        // The walk used the peak from before this bar, so the close is tested again with its own
        // equity included. fmax would ignore a NaN; putting the old peak back makes the comparison
        // below false, and no stop follows.
        double peak = std::fmax(bot.peak_equity, equity);
        if (std::isnan(bot.peak_equity) || std::isnan(equity)) peak = bot.peak_equity;
        if (peak - equity >= *pct / 100 * budget) {
            c.core.now_ms = bar.close_ms;
            close_at(c, ExitReason::DdStop, bar.close);
            // The step has already handed out its fills, so this collects just the closing one,
            // before the cycle is moved away.
            take_events(c, out.fills);
        }
    }

    bot.util.bars += 1;
    // Still open, the cycle is as the step left it: its margin and result
    // are the ones the step worked out (the same operations on the same
    // numbers).
    double margin = 0, reserved = 0;
    // A cycle that ended on this bar adds to the bar count but not to the margin and reserved
    // sums.
    if (c.core.open) {
        margin = scratch.step.margin;
        reserved = reserved_of(c);
        bot.util.margin_bars += margin;
        bot.util.commit_bars += reserved;
    }

    double open_part = 0;
    if (c.core.open) {
        open_part = c.core.cash + scratch.step.open_result;
    } else {
        // The closed cycle moves to the outcome and its cash joins realized_quote once. open_part
        // stays 0, so the equity below does not count it again.
        out.closed = std::move(*cycle);
        cycle.reset();
        const auto& closed = *out.closed;
        bot.realized_quote += closed.core.cash;
        bot.cycles_done += 1;
        std::optional<double> stop_price;
        // The last fill of this cycle is its exit, so the search runs from the back.
        for (auto it = out.fills.rbegin(); it != out.fills.rend(); ++it)
            if (it->first == closed.core.seq) {
                stop_price = it->second.price;
                break;
            }
        after_close(bot, closed, bar, stop_price, out);
    }
    const double equity = budget + bot.realized_quote + open_part;
    track_equity(bot, equity);
    out.equity = EquitySample{.ts = bar.close_ms,
                              .equity_quote = equity,
                              .margin_quote = margin,
                              .reserved_quote = reserved};
    return true;
}

// Steps 2 to 11 of a bar without an open cycle; true when a cycle opened.
bool decide(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle, const model::Bar& bar,
            const std::optional<std::string>& held, const Checks& checks, BarOutcome& out) {
    const auto& cfg = bot.config;
    const auto& restart = cfg.restart;
    // A bar before the decision time is passed over without a note. The checks that follow run
    // from lasting reasons to stop, through reasons to wait, to the sizing of the order.
    if (bar.open_ms < bot.next_decision_ms) return false;
    // Touching the price is enough: the high for an upward cross, the low for a downward one. The
    // triggering bar never opens a cycle; the earliest chance is the bar after it.
    if (cfg.start.is_price_cross() && !bot.start_triggered) {
        const bool met = cfg.start.direction == model::CrossDir::Up ? bar.high >= cfg.start.price
                                                                    : bar.low <= cfg.start.price;
        if (met) {
            bot.start_triggered = true;
            bot.next_decision_ms = bar.close_ms + 1;
        }
        return false;
    }
    // Both helpers return false, so a check can set the state, leave its note and end the decision
    // in one statement. Stopped and dead differ in that after_close and force_close never lift the
    // latter.
    auto stop = [&](const char* key, std::optional<std::string> detail = std::nullopt) {
        bot.run_state = BotRunState::Stopped;
        out.notes.emplace_back(key, std::move(detail));
        return false;
    };
    auto die = [&](const char* key) {
        bot.run_state = BotRunState::Dead;
        bot.dead_reason = ExitReason::SizeDown;
        out.notes.emplace_back(key, std::nullopt);
        return false;
    };
    // The end time and the cycle limit come before the hold, so a held bot still stops when it is
    // due.
    if (restart.end_at_ms && bar.open_ms >= *restart.end_at_ms) return stop("endReached");
    if (restart.max_cycles && bot.chain_cycles >= *restart.max_cycles)
        return stop("maxCyclesReached");
    if (held) {
        out.notes.emplace_back(*held, std::nullopt);
        return false;
    }
    // Both edges belong to the band. Outside it the bot stays armed and looks again at the next
    // bar.
    if (restart.price_band &&
        (restart.price_band->first > bar.open || bar.open > restart.price_band->second)) {
        out.notes.emplace_back("priceBandWait", std::nullopt);
        return false;
    }
    // With no cycle open, equity is budget plus realized cash. Budget 1000, peak 1100, realized 0
    // and a limit of 10 percent stop the bot here.
    const double base = bot.realized_quote + cfg.budget;
    if (auto pct = dd_pct(bot);
        pct && std::fmax(bot.peak_equity, base) - base >= *pct / 100 * cfg.budget)
        return stop("ddStop");
    // Losses shrink the next cycle, but gains do not enlarge it: with budget 1000, realized -200
    // gives 0.8 and +200 gives 1.
    const double size_factor = cfg.budget > 0 ? std::fmin(base / cfg.budget, 1.0) : 0;
    const double floor = limits::order_floor(bot.lot_rules, bar.open);
    // Without the callback the smallest order counts as infinite, which switches both minimum
    // checks off.
    const double smallest = checks.smallest_order_notional
                                ? checks.smallest_order_notional(cfg)
                                : std::numeric_limits<double>::infinity();
    // The full-size order is tested first, then the reduced one. With a floor of 5, a smallest
    // order of 6 and a factor of 0.8, the first test passes, but 4.8 falls short and the bot dies.
    // A plan too small even at full size only stops it.
    if (floor - 1e-9 > smallest) return stop("symbolMinimumNotMet", fixed(floor, 2));
    if (size_factor < 0.01) return die("sizeDownDead");
    if (floor - 1e-9 > smallest * size_factor) return die("sizeDownBelowMin");

    cycle::CycleTerms terms;
    if (bot.lot_rules) terms.lot_step = bot.lot_rules->qty_step;
    terms.costs = costs::CostModel::for_market(cfg.market);
    terms.bot_id = bot.id;
    terms.budget = cfg.budget;
    // Leverage divides notionals into margins, so it is held at 1 or more.
    terms.leverage = std::fmax(double(cfg.leverage), 1.0);
    terms.size_factor = size_factor;
    // cycles_done rises at every end of a cycle, normal or forced, so numbers start at 1 and do
    // not repeat within its count.
    terms.seq = bot.cycles_done + 1;
    terms.side = cfg.side;
    terms.fill_ids = checks.fill_ids;
    Result<cycle::CycleState> opened = Err{""};
    if (const auto* g = cfg.params.grid()) {
        terms.max_duration_min = g->max_duration_min;
        opened = cycle::CycleState::open_grid(terms, *g, bar);
        // Tested after the opening has succeeded, so an opening error takes precedence. The new
        // cycle is dropped before the bot counts it, and the next try comes an hour after this
        // bar's open.
        if (opened && checks.grid_liq_clear_at && !checks.grid_liq_clear_at(cfg, *g, bar.open)) {
            bot.next_decision_ms = bar.open_ms + kBandRetryMs;
            out.notes.emplace_back("gridLiqInsideBand", std::nullopt);
            return false;
        }
    } else {
        const auto& d = *cfg.params.dca();
        terms.max_duration_min = d.max_duration_min;
        opened = cycle::CycleState::open_dca(terms, d, bar);
    }
    if (!opened) {
        // A start outside the band may pass with time, so the bot stays armed and retries; other
        // opening errors stop it, with the code as the note.
        if (opened.error() == "gridStartOutsideBand") {
            bot.next_decision_ms = bar.open_ms + kBandRetryMs;
            out.notes.emplace_back("gridStartOutsideBand", std::nullopt);
            return false;
        }
        return stop(opened.error().c_str());
    }
    // The bot is marked as in a cycle only here, after the last possible refusal.
    bot.chain_cycles += 1;
    bot.run_state = BotRunState::InCycle;
    out.opened = true;
    cycle = std::move(*opened);
    return true;
}

}  // namespace

void on_bar(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle, const model::Bar& bar,
            const std::optional<std::string>& held, const Checks& checks, Scratch& scratch,
            BarOutcome& out) {
    // The outcome is reused from bar to bar, so each part is reset before anything can return.
    out.equity.reset();
    out.closed.reset();
    out.fills.clear();
    out.notes.clear();
    out.opened = false;
    // A bar that cannot be walked changes nothing, and never stops a bot
    // (the cycle step checks it for an open cycle).
    if (cycle) {
        const uint64_t last = cycle->core.last_bar_close_ms;
        // The note carries the missing whole minutes: a last close at 59999 and an open at 660000
        // give 600000 / 60000 = 10.
        if (last != 0 && bar.open_ms > last + kGapMs)
            out.notes.emplace_back("strategyDataGap",
                                   std::to_string((bar.open_ms - last - 1) / kMinuteMs));
        // A refused bar also drops the gap note, since last_bar_close_ms has not moved and the
        // next good bar raises it again.
        if (!step_open(bot, cycle, bar, false, scratch, out)) out.notes.clear();
        return;
    }
    if (!active(bot.run_state) || !model::bar_ok(bar)) return;
    // The opening bar is also walked, with no move from a previous close.
    if (decide(bot, cycle, bar, held, checks, out)) {
        step_open(bot, cycle, bar, true, scratch, out);
        return;
    }
    // Idle bars count only after the first finished cycle, and only if the decision left the bot
    // active. Bars with a cycle are counted in step_open.
    if (bot.cycles_done != 0 && active(bot.run_state)) bot.util.bars += 1;
}

// Returns how many bars were used up, which may be 0. The caller must give the next bar to on_bar.
// That bar has changed nothing but dd_floor, which step_open works out afresh.
size_t step_quiet(model::StrategyBot& bot, cycle::CycleState& c, std::span<const model::Bar> bars,
                  std::span<double> equity) {
    auto& core = c.core;
    // Fills not yet handed out go through on_bar.
    if (!core.open || !core.events.empty()) return 0;
    // Each bar used writes one equity value, so the shorter of the two spans sets the limit.
    const size_t count = std::min(bars.size(), equity.size());
    const double budget = bot.config.budget;
    const auto pct = dd_pct(bot);
    const auto* g = c.grid();
    // What the cycle holds stays as it is while it books nothing.
    double notional = 0, margin = 0;
    if (const auto* d = c.dca()) {
        notional = d->n;
        margin = d->m;
    } else {
        notional = std::fabs(g->pos) * g->a;
        margin = notional / core.leverage;
    }
    const double reserved = reserved_of(c);
    const path::QuietTest quiet(c);
    size_t k = 0;
    for (; k < count; ++k) {
        const model::Bar& bar = bars[k];
        // on_bar's order: the gap note, the bar check, the drawdown floor,
        // the walk, then what the cycle step and step_open do after it.
        const uint64_t last = core.last_bar_close_ms;
        // Left to on_bar, which notes the gap; a bar the check refuses is left to it as well.
        if (last != 0 && bar.open_ms > last + kGapMs) break;
        if (!model::bar_ok(bar)) break;
        if (pct)
            core.dd_floor = bot.peak_equity - budget - bot.realized_quote - budget * *pct / 100;
        else
            core.dd_floor.reset();
        if (!quiet(c, bar)) break;
        // The first unknown funding time of a cycle raises a note.
        if (core.costs.funding && bar.funding_unknown && !core.funding_unknown) break;
        // The take profit, time limit and drawdown tests repeat those of the full path and must
        // stay equal to them, or a close would be skipped here.
        if (g && g->tp_total &&
            (bar.close - g->a) * g->pos + core.cash >= *g->tp_total * core.budget / 100)
            break;
        if (core.deadline_ms && bar.close_ms + 1 >= *core.deadline_ms) break;
        const double result = cycle::open_result(c, bar.close);
        if (pct) {
            const double now = bot.realized_quote + budget + (result + core.cash);
            double peak = std::fmax(bot.peak_equity, now);
            if (std::isnan(bot.peak_equity) || std::isnan(now)) peak = bot.peak_equity;
            if (peak - now >= *pct / 100 * budget) break;
        }

        const bool has_prev = core.prev_close.has_value();
        // Three legs, plus one for the jump when the open differs from the previous close: after a
        // close of 100, an open at 101 adds 4 and an open at 100 adds 3.
        core.legs += (has_prev && *core.prev_close != bar.open) ? 4 : 3;
        core.bar_open_ms = bar.open_ms;
        if (margin > core.max_margin) core.max_margin = margin;
        if (notional > core.max_notional) core.max_notional = notional;
        core.now_ms = bar.close_ms;
        const double worst = result + core.cash;
        if (worst < core.max_adverse_quote) core.max_adverse_quote = worst;
        core.prev_close = bar.close;
        core.last_bar_close_ms = bar.close_ms;

        bot.util.bars += 1;
        bot.util.margin_bars += margin;
        bot.util.commit_bars += reserved;
        // Summed in the grouping step_open uses for its equity sample, so both paths give the same
        // floating-point value. The drawdown test above has a grouping of its own for the same
        // reason.
        const double now = budget + bot.realized_quote + (core.cash + result);
        track_equity(bot, now);
        equity[k] = now;
    }
    return k;
}

BarOutcome on_bar(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                  const model::Bar& bar, const std::optional<std::string>& held,
                  const Checks& checks) {
    Scratch scratch;
    BarOutcome out;
    on_bar(bot, cycle, bar, held, checks, scratch, out);
    return out;
}

std::optional<Forced> force_close(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                                  uint64_t at_ms, model::ExitReason exit, double price) {
    if (!cycle) return std::nullopt;
    auto& c = *cycle;
    // Set before the close so that the closing fill carries the forced time.
    c.core.now_ms = at_ms;
    if (c.core.open) close_at(c, exit, price);
    // A cycle that had already ended books no second fill, but its exit reason is replaced by the
    // forced one.
    c.core.open = false;
    c.core.exit = exit;
    Forced out{.closed = std::move(c), .fills = {}};
    cycle.reset();
    // The fills are handed out separately; the list is then cleared so that the closed cycle
    // carries none of them.
    out.fills = std::move(out.closed.core.events);
    out.closed.core.events.clear();
    bot.realized_quote += out.closed.core.cash;
    bot.cycles_done += 1;
    // Completes a pause recorded for this same cycle without a result; a result already there is
    // kept.
    if (bot.stop_pause && bot.stop_pause->seq == out.closed.core.seq && !bot.stop_pause->pnl_quote)
        bot.stop_pause->pnl_quote = out.closed.core.cash;
    if (bot.run_state != BotRunState::Dead) bot.run_state = BotRunState::Stopped;
    // No position is left, so realized cash plus budget is the whole equity.
    track_equity(bot, bot.realized_quote + bot.config.budget);
    return out;
}

void to_json(Json& j, const Waiting& v) {
    j = Json::object();
    j["reason"] = v.reason;
    j["atMs"] = v.at_ms;
    j["price"] = model::opt_json(v.price);
    j["direction"] = v.direction ? Json(*v.direction) : Json(nullptr);
}

Waiting waiting(const model::StrategyBot& bot, uint64_t now_ms) {
    Waiting w;
    const auto& start = bot.config.start;
    // An untriggered price start is reported ahead of a cooldown, as it blocks the decision either
    // way.
    if (start.is_price_cross() && !bot.start_triggered) {
        w.reason = "priceCross";
        w.price = start.price;
        w.direction = start.direction;
    } else {
        w.reason = bot.cycles_done != 0 && bot.next_decision_ms > now_ms ? "cooldown" : "nextBar";
    }
    // Rounds up to a full minute: 60001 becomes 120000, while 60000 stays.
    auto up = [](uint64_t x) { return (x + kMinuteMs - 1) / kMinuteMs * kMinuteMs; };
    // With a next decision at 360000 and the clock at 100000, the candidates are 420000 and
    // 120000, so 420000 is reported. The outcome never lies before `now_ms`.
    w.at_ms = std::max(up(now_ms), up(bot.next_decision_ms) + kMinuteMs);
    return w;
}

}  // namespace vorlo::bot::strategy::driver
