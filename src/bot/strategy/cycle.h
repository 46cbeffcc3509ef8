#pragma once
// One open strategy cycle: the engine-independent core and the DCA or grid
// engine state. It is also the unit in which an open cycle survives a
// restart, as one JSON text. Stepping it bar by bar is cycle_step.h's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bot/strategy/costs.h"
#include "bot/strategy/cycle_core.h"
#include "bot/strategy/dca.h"
#include "bot/strategy/grid.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/model/params.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::cycle {

// The terms of a new cycle, as the bar driver hands them over.
struct CycleTerms {
    std::optional<double> lot_step;            // quantity step of the symbol
    std::optional<uint32_t> max_duration_min;  // longest life of the cycle
    costs::CostModel costs;
    std::string bot_id;
    double budget = 0;  // configured budget, quote
    double leverage = 1;
    double size_factor = 1;  // on the budget and on fixed order sizes
    uint32_t seq = 0;
    model::Side side = model::Side::Long;
    bool fill_ids = true;  // false: the cycle's fills carry no client id
};

// Tagged by "engine" inside the engine object.
using Engine = std::variant<dca::DcaState, grid::GridState>;

struct CycleState {
    CycleCore core;
    Engine engine;

    dca::DcaState* dca() { return std::get_if<dca::DcaState>(&engine); }
    const dca::DcaState* dca() const { return std::get_if<dca::DcaState>(&engine); }
    grid::GridState* grid() { return std::get_if<grid::GridState>(&engine); }
    const grid::GridState* grid() const { return std::get_if<grid::GridState>(&engine); }

    // A new open cycle at the bar's open price, or the engine's refusal code
    // unchanged; also "barInvalid" for a bar that cannot be walked and
    // "cycleTermsInvalid" for a budget, size factor or leverage that is not
    // finite or a leverage not above 0.
    static Result<CycleState> open_dca(const CycleTerms& terms, const model::DcaParams& settings,
                                       const model::Bar& bar);
    static Result<CycleState> open_grid(const CycleTerms& terms, const model::GridParams& settings,
                                        const model::Bar& bar);

    // The orders the cycle rests on the book; none once it is closed.
    std::vector<model::SimOrder> open_orders() const;

    struct StopExit {
        model::ExitReason reason;
        double price;
        bool operator==(const StopExit&) const = default;
    };
    // The tightest protective stop of the open position, or none.
    std::optional<StopExit> protective_stop_exit() const;

    bool operator==(const CycleState&) const = default;
};

// The signed position the cycle holds: DCA s x q, grid pos.
double position(const CycleState& c);
// The open position's result at `price`: DCA (q x price - n) x s, grid
// (price - a) x pos. Asked for every bar, so defined here.
inline double open_result(const CycleState& c, double price) {
    if (auto* d = c.dca()) return (d->q * price - d->n) * d->s;
    const auto& g = *c.grid();
    return (price - g.a) * g.pos;
}

void to_json(Json& j, const CycleState& v);
// Object {"core", "engine"} or the array [core, engine]; the engine as an
// object with its tag anywhere or as [tag, values...].
Status read_json(const json::Ctx& c, const json::Value& v, CycleState& out);

// The stored state text (compact) and its reader; after the value only
// white space may follow.
std::string state_text(const CycleState& c);
Result<CycleState> read_state_text(std::string_view text);

// Room for the adverse-first trial of a bar, kept from bar to bar.
struct TrialScratch {
    CycleState copy;  // the whole cycle: a DCA trial, and the reference walk's
    CycleCore core;   // a grid trial's core as it was, the grid's in `grid`
    grid::GridUndo grid;
};

}  // namespace vorlo::bot::strategy::cycle
