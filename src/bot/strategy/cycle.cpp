/*
 * Opens a cycle from its terms and one bar, tells which orders and which protective stop it holds,
 * and turns it into text and back. Opening checks the bar and the terms, builds the core, and only
 * then lets the DCA or grid engine open on that core; a refusal at either step is returned as it
 * is. The queries look for the DCA state first and take the grid state otherwise. In JSON the
 * engine's fields lie flat beside its tag, and the reader also accepts an array that starts with
 * the tag.
 */
#include "bot/strategy/cycle.h"

#include <cmath>

#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::cycle {

using model::ExitReason;

namespace {

// Indexed by the variant's alternative, so the order must stay that of Engine. The names are part
// of the stored text, so renaming one makes stored cycles unreadable.
constexpr std::array<std::string_view, 2> kEngineNames{"dca", "grid"};

Result<CycleCore> new_core(const CycleTerms& t, const model::Bar& bar, model::StrategyKind kind) {
    VORLO_TRY(model::check_bar(bar));
    // Each of these divides or multiplies every amount of the cycle; a cycle
    // holding a non-finite number could not be stored and read back.
    if (!std::isfinite(t.budget) || !std::isfinite(t.size_factor) ||
        !std::isfinite(t.budget * t.size_factor) || !std::isfinite(t.leverage) || !(t.leverage > 0))
        return Err{"cycleTermsInvalid"};
    CycleCore k;
    // Multiplied in 64 bits, since 32 would overflow above 71582 minutes. A limit of 90 puts the
    // deadline 5400000 ms after the bar's open.
    if (t.max_duration_min) k.deadline_ms = bar.open_ms + uint64_t{*t.max_duration_min} * 60'000;
    // An unusable step does not refuse the cycle; the core just holds none.
    if (t.lot_step && positive_finite(*t.lot_step)) k.lot_step = t.lot_step;
    k.bot_id = t.bot_id;
    k.costs = t.costs;
    k.opened_at = bar.open_ms;
    k.anchor_price = bar.open;
    k.size_factor = t.size_factor;
    // Stored already scaled: 1000 with a factor of 0.5 is kept as 500, so later code must not
    // apply size_factor to it again.
    k.budget = t.budget * t.size_factor;
    k.leverage = t.leverage;
    k.now_ms = bar.open_ms;
    k.bar_open_ms = bar.open_ms;
    k.seq = t.seq;
    k.kind = kind;
    k.open = true;
    k.side = t.side;
    k.fill_ids = t.fill_ids;
    return k;
}

Status read_engine(const json::Ctx& c, const json::Value& v, Engine& out) {
    const json::Value* body = &v;
    // Declared out here because body may point to it until the engine state is read.
    json::Value rest;
    size_t tag = 0;
    if (v.is_array()) {
        if (v.items.empty()) return c.fail("missing field `engine`", v);
        VORLO_ASSIGN_OR_RETURN(tag, model::read_tag_value(c, v.items[0], kEngineNames));
        rest = model::array_rest(v);
        body = &rest;
    } else {
        VORLO_ASSIGN_OR_RETURN(
            tag, model::read_tag(c, v, "engine", kEngineNames, "internally tagged enum Engine"));
    }
    if (tag == 0) {
        dca::DcaState st;
        VORLO_TRY(dca::read_json(c, *body, st));
        out = std::move(st);
    } else {
        grid::GridState st;
        VORLO_TRY(grid::read_json(c, *body, st));
        out = std::move(st);
    }
    return {};
}

}  // namespace

Result<CycleState> CycleState::open_dca(const CycleTerms& terms, const model::DcaParams& settings,
                                        const model::Bar& bar) {
    VORLO_ASSIGN_OR_RETURN(CycleCore core, new_core(terms, bar, model::StrategyKind::Dca));
    VORLO_ASSIGN_OR_RETURN(dca::DcaState st, dca::open(core, settings, bar.open));
    return CycleState{std::move(core), std::move(st)};
}

Result<CycleState> CycleState::open_grid(const CycleTerms& terms, const model::GridParams& settings,
                                         const model::Bar& bar) {
    VORLO_ASSIGN_OR_RETURN(CycleCore core, new_core(terms, bar, model::StrategyKind::Grid));
    VORLO_ASSIGN_OR_RETURN(grid::GridState st, grid::open(core, settings, bar.open));
    return CycleState{std::move(core), std::move(st)};
}

std::vector<model::SimOrder> CycleState::open_orders() const {
    if (!core.open) return {};
    if (auto* d = dca()) return d->open_orders(core);
    return grid()->open_orders(core.client_prefix());
}

std::optional<CycleState::StopExit> CycleState::protective_stop_exit() const {
    struct Candidate {
        ExitReason reason;
        double price;
    };
    // DCA adds at most two candidates and grid three, as only one of the two side percentages can
    // apply; another add() needs a larger array.
    Candidate found[3];
    size_t count = 0;
    bool is_long = true;
    auto add = [&](ExitReason r, double p) {
        if (positive_finite(p)) found[count++] = {r, p};
    };
    if (auto* d = dca()) {
        if (d->s * d->q == 0) return std::nullopt;
        is_long = d->s > 0;
        if (d->sl) add(ExitReason::Sl, *d->sl);
        // Solves cash + (q x price - n) x s = dd_floor for the price, with s 1 or -1. Long with q
        // 2, n 200, cash 0 and floor -50 gives (-50 + 200) / 2 = 75; short gives 125.
        if (d->q > 0 && core.dd_floor)
            add(ExitReason::DdStop, (d->s * (*core.dd_floor - core.cash) + d->n) / d->q);
    } else {
        const auto& g = *grid();
        if (g.pos == 0) return std::nullopt;
        is_long = g.pos > 0;
        const auto& band = is_long ? g.lo_stop : g.hi_stop;
        if (band) add(ExitReason::Stop, *band);
        if (is_long && g.stop_long) add(ExitReason::Stop, g.a * (1 - *g.stop_long));
        if (!is_long && g.stop_short) add(ExitReason::Stop, g.a * (1 + *g.stop_short));
        // The same equation for the grid, cash + (price - a) x pos = dd_floor: floor -50, cash 0,
        // a 100 and pos -2 give 125.
        if (core.dd_floor) add(ExitReason::DdStop, (*core.dd_floor - core.cash) / g.pos + g.a);
    }
    if (count == 0) return std::nullopt;
    // The nearest stop: the highest below a long, the lowest above a short;
    // the earlier candidate on equal prices.
    size_t best = 0;
    // The strict comparison makes the order of the add() calls matter: at equal prices a fixed
    // stop is reported rather than DdStop.
    for (size_t k = 1; k < count; ++k)
        if (is_long ? found[k].price > found[best].price : found[k].price < found[best].price)
            best = k;
    return StopExit{found[best].reason, found[best].price};
}

double position(const CycleState& c) {
    if (auto* d = c.dca()) return d->s * d->q;
    return c.grid()->pos;
}

void to_json(Json& j, const CycleState& v) {
    j = Json::object();
    j["core"] = v.core;
    Json e = Json::object();
    e["engine"] = std::string(kEngineNames[v.engine.index()]);
    Json body = std::visit([](const auto& st) { return Json(st); }, v.engine);
    // Merged after the tag is set, so an engine field called "engine" would overwrite it.
    for (auto& [k, x] : body.items()) e[k] = std::move(x);
    j["engine"] = std::move(e);
}

Status read_json(const json::Ctx& c, const json::Value& v, CycleState& out) {
    CycleState st;
    json::ObjectReader rd(c, v, "CycleState");
    rd.req("core", st.core)
        .custom("engine", true,
                [&st](const json::Ctx& cx, const json::Value& x) {
                    return read_engine(cx, x, st.engine);
                })
        .array_form(2);
    VORLO_TRY(rd.finish());
    out = std::move(st);
    return {};
}

std::string state_text(const CycleState& c) {
    return model::compact_text(Json(c));
}

Result<CycleState> read_state_text(std::string_view text) {
    return json::read_text<CycleState>(text);
}

}  // namespace vorlo::bot::strategy::cycle
