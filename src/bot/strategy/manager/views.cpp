/*
 * Assembles what is shown of a bot from the manager's records of bots, cycles, pauses, holds and
 * notes, and writes it as JSON. strategy::view works in three steps: it asks the resume check,
 * builds the view inside with_inner, and then adds the reduce-only details outside it. The list
 * and both commands go through that function, so they show the same figures; the commands turn a
 * missing bot into "botUnknown".
 */
#include "bot/strategy/manager/views.h"

#include <cmath>

namespace vorlo::bot::strategy {

namespace {

template <class T>
Json opt(const std::optional<T>& v) {
    // An absent value is written as null, so its key stays in the object.
    return v ? Json(*v) : Json(nullptr);
}

OpenCycleView cycle_view(const cycle::CycleState& c, const std::optional<double>& mark,
                         double bot_budget) {
    OpenCycleView v;
    const auto& core = c.core;
    v.seq = core.seq;
    v.opened_at = core.opened_at;
    v.anchor_price = core.anchor_price;
    v.cash_quote = core.cash;
    v.fees_quote = core.fees;
    v.funding_quote = core.funding;
    // A share of the bot's budget, not of the position, so it compares directly with the bot's
    // other percentages.
    v.max_adverse_pct = core.max_adverse_quote / bot_budget * 100;
    v.funding_unknown = core.funding_unknown;
    if (const auto* d = c.dca()) {
        // Without a position there is no average entry; it stays absent instead of showing 0.
        if (d->q > 0) v.avg_entry = d->a;
        v.signed_qty = d->q * d->s;
        v.notional = d->n;
        v.margin = d->m;
        v.reserved = d->committed;
        if (mark) v.unrealized_quote = (*mark * d->q - d->n) * d->s;
        v.so_filled = d->nso;
        v.liq_price = d->liq;
    } else {
        const auto& g = *c.grid();
        if (g.pos != 0) v.avg_entry = g.a;
        v.signed_qty = g.pos;
        v.notional = std::fabs(g.pos) * g.a;
        v.margin = v.notional / core.leverage;
        // A grid shows its whole cycle budget as reserved, a DCA cycle only the committed amount.
        v.reserved = core.budget;
        // The signed position makes the result right both ways: -2 units entered at 100 with a
        // mark of 90 gain (90 - 100) × -2 = 20.
        if (mark) v.unrealized_quote = (*mark - g.a) * g.pos;
        v.grid_closing_fills = g.closes;
        v.liq_price = g.liq;
        // Needs a mark; a price exactly on an edge still counts as inside.
        v.out_of_range = !g.x && mark && (*mark < g.lower || *mark > g.upper);
    }
    return v;
}

// The order of the tests is the order of precedence. Dead hides everything else, and a pause
// reason hides an open cycle, but a stopped bot without a cycle stays "stopped" even with a
// reason. A stopped bot whose cycle is still open reads "inCycle".
std::string shown_state(BotRunState stored, bool paused_shown, bool has_cycle) {
    if (stored == BotRunState::Dead) return "dead";
    if (paused_shown) return stored == BotRunState::Stopped && !has_cycle ? "stopped" : "paused";
    if (has_cycle) return "inCycle";
    if (stored == BotRunState::Stopped) return "stopped";
    return "armed";
}

// `refusal`: when set, what refuses the bot's resume now (none: nothing),
// shown in place of a refused resume's reason.
StrategyBotView build(const StrategyManager::Inner& in, const StrategyBot& b, uint64_t now_ms,
                      const std::optional<std::optional<std::string>>& refusal) {
    StrategyBotView v;
    const auto& c = b.config;
    v.id = b.id;
    v.kind = c.kind();
    v.name = c.name;
    v.exchange_id = c.exchange_id;
    v.symbol = c.symbol;
    v.side = c.side;
    v.market = c.market;
    v.leverage = c.leverage;
    std::optional<double> mark;
    if (auto f = StrategyManager::mark_of(in, b)) {
        mark = f->mark;
        v.mark_price = f->mark;
        v.mark_ts = f->last_close_ms;
    }
    auto cit = in.cycles.find(b.id);
    const bool has_cycle = cit != in.cycles.end();
    v.equity = StrategyManager::equity_of(in, b);
    if (has_cycle) v.open_cycle = cycle_view(cit->second, mark, c.budget);
    // The outer optional tells whether the resume check was asked, the inner one what it answered.
    // An empty answer clears the reason, and without a question the stored one stays. Membership
    // is tested again because the refusal was worked out before this call.
    if (auto p = in.paused.find(b.id); p != in.paused.end())
        v.pause_reason = refusal && in.resume_refused.contains(b.id) ? *refusal : p->second;
    // Has to come before shown_state, because this reason alone makes a running grid read
    // "paused". It never replaces a reason already set.
    if (!v.pause_reason && v.open_cycle && v.open_cycle->out_of_range)
        v.pause_reason = "outOfRange";
    v.run_state = shown_state(b.run_state, v.pause_reason.has_value(), has_cycle);
    // Taken from the stored state, so it can be true while the shown state is "paused".
    v.accepting_new_cycles = is_active(b.run_state);
    if (auto h = in.held.find(b.id); h != in.held.end()) v.held_by = h->second;
    if (v.run_state == "armed") v.waiting = driver::waiting(b, now_ms);
    if (v.run_state == "stopped") v.stop_pause = b.stop_pause;
    v.budget = c.budget;
    v.realized_quote = b.realized_quote;
    v.realized_pct = b.realized_quote / c.budget * 100;
    // The part of the equity not yet realized: budget 1000, realized 50 and equity 1020 give -3 %.
    v.mtm_pct = (v.equity - c.budget - b.realized_quote) / c.budget * 100;
    // The peak is raised to the current equity if that is higher, so the figure is zero or
    // negative. It is a share of the budget: peak 1100, equity 1045 and budget 1000 give -5.5 %.
    v.drawdown_pct =
        c.budget > 0 ? (v.equity - std::max(b.peak_equity, v.equity)) / c.budget * 100 : 0;
    v.max_drawdown_pct = b.max_dd_quote / c.budget * 100;
    v.cycles_done = b.cycles_done;
    v.dead_reason = b.dead_reason;
    v.created_at = b.created_at;
    v.preset_id = c.preset_id;
    // Searches from the back and stops at the first match, so the bot's note nearest the end is
    // shown.
    for (auto it = in.notes.rbegin(); it != in.notes.rend(); ++it) {
        if (it->bot_id == b.id) {
            v.last_note = *it;
            break;
        }
    }
    // Averages over the counted bars, as fractions and not percentages: margin_bars of 300 over 10
    // bars with a budget of 100 give 0.3. The test keeps a bot without bars from dividing by zero.
    if (c.budget > 0 && b.util.bars > 0) {
        v.utilisation_in_position = b.util.margin_bars / (b.util.bars * c.budget);
        v.utilisation_committed = b.util.commit_bars / (b.util.bars * c.budget);
    }
    return v;
}

}  // namespace

void to_json(Json& j, const OpenCycleView& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["openedAt"] = v.opened_at;
    j["anchorPrice"] = v.anchor_price;
    j["avgEntry"] = opt(v.avg_entry);
    j["signedQty"] = v.signed_qty;
    j["notional"] = v.notional;
    j["margin"] = v.margin;
    j["reserved"] = v.reserved;
    j["cashQuote"] = v.cash_quote;
    j["unrealizedQuote"] = v.unrealized_quote;
    j["feesQuote"] = v.fees_quote;
    j["fundingQuote"] = v.funding_quote;
    j["soFilled"] = opt(v.so_filled);
    j["gridClosingFills"] = opt(v.grid_closing_fills);
    j["liqPrice"] = opt(v.liq_price);
    j["maxAdversePct"] = v.max_adverse_pct;
    j["outOfRange"] = v.out_of_range;
    j["fundingUnknown"] = v.funding_unknown;
}

void to_json(Json& j, const StrategyBotView& v) {
    j = Json::object();
    j["id"] = v.id;
    j["kind"] = model::text(v.kind);
    j["name"] = v.name;
    j["exchangeId"] = v.exchange_id;
    j["symbol"] = v.symbol;
    j["side"] = model::text(v.side);
    j["market"] = model::text(v.market);
    j["leverage"] = v.leverage;
    // A constant, not read from the view.
    j["paper"] = true;
    j["runState"] = v.run_state;
    j["acceptingNewCycles"] = v.accepting_new_cycles;
    j["heldBy"] = opt(v.held_by);
    j["waiting"] = opt(v.waiting);
    j["pauseReason"] = opt(v.pause_reason);
    j["reduceOnly"] = opt(v.reduce_only);
    j["mirrorResumes"] = opt(v.mirror_resumes);
    j["budget"] = v.budget;
    j["realizedQuote"] = v.realized_quote;
    j["realizedPct"] = v.realized_pct;
    j["mtmPct"] = v.mtm_pct;
    j["equity"] = v.equity;
    j["drawdownPct"] = v.drawdown_pct;
    j["maxDrawdownPct"] = v.max_drawdown_pct;
    j["cyclesDone"] = v.cycles_done;
    j["deadReason"] = v.dead_reason ? Json(model::text(*v.dead_reason)) : Json(nullptr);
    j["stopPause"] = opt(v.stop_pause);
    j["createdAt"] = v.created_at;
    j["presetId"] = opt(v.preset_id);
    j["markPrice"] = opt(v.mark_price);
    j["markTs"] = opt(v.mark_ts);
    j["openCycle"] = opt(v.open_cycle);
    j["lastNote"] = opt(v.last_note);
    j["utilisationInPosition"] = v.utilisation_in_position;
    j["utilisationCommitted"] = v.utilisation_committed;
}

std::optional<StrategyBotView> view(const StrategyManager& m, const std::string& id,
                                    uint64_t now_ms) {
    // A bot the start-up kept stopped shows why only while that still holds.
    std::optional<std::optional<std::string>> refusal;
    if (const auto& check = m.resume_check())
        if (auto held = m.resume_refused_bot(id)) {
            auto why = check(*held);
            // Keeps only the code ahead of the first bar; a text without one is kept whole.
            if (why) why = why->substr(0, why->find('|'));
            // Set even when the check found nothing, which tells build to drop the stored reason.
            refusal = std::move(why);
        }
    auto v = m.with_inner([&](const StrategyManager::Inner& in) -> std::optional<StrategyBotView> {
        auto it = in.bots.find(id);
        if (it == in.bots.end()) return std::nullopt;
        return build(in, it->second, now_ms, refusal);
    });
    // Outside the mutex: the lookup reads the bot back through the manager.
    if (v && m.reduce_only_lookup())
        if (auto r = m.reduce_only_lookup()(id)) {
            v->reduce_only = std::move(r->first);
            v->mirror_resumes = std::move(r->second);
        }
    return v;
}

std::vector<StrategyBotView> views(const StrategyManager& m, uint64_t now_ms) {
    std::vector<StrategyBotView> out;
    // Each view is built on its own, so a bot gone by then is left out and the entries may reflect
    // slightly different moments.
    for (const auto& b : m.bots())
        if (auto v = view(m, b.id, now_ms)) out.push_back(std::move(*v));
    return out;
}

namespace commands {

Result<StrategyBotView> view(const StrategyManager& m, const std::string& id, uint64_t now_ms) {
    // Qualified because a plain view would also find this very function, which takes the same
    // arguments.
    auto v = strategy::view(m, id, now_ms);
    if (!v) return Err{"botUnknown"};
    return std::move(*v);
}

void to_json(Json& j, const StrategyDetail& v) {
    j = Json::object();
    j["view"] = v.view;
    j["config"] = v.config;
    j["openOrders"] = v.open_orders;
}

Result<StrategyDetail> strategy_detail(const StrategyManager& m, const std::string& id,
                                       uint64_t now_ms) {
    auto bot = m.bot(id);
    if (!bot) return Err{"botUnknown"};
    auto v = strategy::view(m, id, now_ms);
    // The bot and its view are fetched separately, so the bot may have vanished since the first
    // test.
    if (!v) return Err{"botUnknown"};
    return StrategyDetail{std::move(*v), bot->config, m.open_orders(id)};
}

}  // namespace commands

}  // namespace vorlo::bot::strategy
