#pragma once
// The grid cycle: price levels over a band, a buy resting below the price
// and a sell above it at every level, the opposite order re-armed one level
// away after each fill, and the band stops, protective stops, drawdown floor,
// liquidation and trailing up around them. The level layout is in
// order_layout.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bot/strategy/cycle_core.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/model/params.h"
#include "bot/strategy/order_layout.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::grid {

// The order side of every level: 1 buy, -1 sell, 0 no order. The lowest
// sell and the highest buy are kept as the sides change, so a leg finds its
// next grid fill without a scan over the levels.
class Sides {
  public:
    static constexpr size_t npos = SIZE_MAX;

    Sides() = default;
    explicit Sides(std::vector<int8_t> sides);

    const std::vector<int8_t>& list() const { return v_; }
    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    int8_t operator[](size_t k) const { return v_[k]; }
    const int8_t* data() const { return v_.data(); }
    const int8_t* begin() const { return v_.data(); }
    const int8_t* end() const { return v_.data() + v_.size(); }

    void set(size_t k, int8_t side);
    // Drops the lowest level's entry and appends `top` as the highest.
    void shift_down(int8_t top);

    // The lowest level holding a sell and the highest holding a buy, or npos.
    size_t lowest_sell() const { return sell_; }
    size_t highest_buy() const { return buy_; }

    bool operator==(const Sides& o) const { return v_ == o.v_; }
    bool operator==(const std::vector<int8_t>& o) const { return v_ == o; }

  private:
    void reindex();

    std::vector<int8_t> v_;
    size_t sell_ = npos;
    size_t buy_ = npos;
};

// The grid half of a cycle's state. The five level lists have n + 1
// entries, index 0 the lowest level.
struct GridState {
    std::vector<double> levels;         // "levels", ascending
    Sides side;                         // "side"
    std::vector<double> qty;            // "qty"
    std::vector<uint32_t> order_no;     // "orderNo": names the order's client id
    std::vector<uint32_t> placed_leg;   // "placedLeg"
    uint32_t next_order_no = 0;         // "nextOrderNo"
    uint64_t n = 0;                     // "n": intervals
    bool geom = false;                  // "geom"
    double r = 1;                       // "r": ratio of a geometric grid
    double d = 0;                       // "d": step of an arithmetic grid
    std::optional<double> x;            // "x": stop-out percent
    bool trailing_up = false;           // "trailingUp"
    std::optional<double> trail_limit;  // "trailLimit"
    std::optional<double> lo_stop;      // "loStop"
    std::optional<double> hi_stop;      // "hiStop"
    std::optional<double> tp_total;     // "tpTotal": percent of the cycle's budget
    double lower = 0;                   // "lower"
    double upper = 0;                   // "upper"
    double pos = 0;                     // "pos": signed position
    double a = 0;                       // "a": average entry, 0 when flat
    uint32_t closes = 0;                // "closes": trades that reduced or reversed
    uint32_t shifts = 0;                // "shifts": trail-up shifts
    std::optional<double> liq;          // "liq"
    std::optional<double> stop_long;   // "stopLong": fraction below the entry; left out when absent
    std::optional<double> stop_short;  // "stopShort"; left out when absent
    uint64_t drop_lo = 0;              // "dropLo": levels below never get an order; left out when 0
    uint64_t drop_hi = 0;  // "dropHi": levels above n - dropHi never do; left out when 0

    // Books one trade (quantity signed, buys positive) and updates position,
    // average entry, money and liquidation price.
    void trade(cycle::CycleCore& core, model::Liquidity liquidity, cycle::Label suffix, double qty,
               double price);
    // One limit order per level that holds one, in index order.
    std::vector<model::SimOrder> open_orders(std::string_view prefix) const;
    bool operator==(const GridState&) const = default;
};

// A grid state as it was before a trial walked on it: its scalars, and the
// former entries of the levels the walk changed (every level only once a
// trail-up shifts them all), so a trial thrown away costs what it changed
// rather than a copy of every level.
class GridUndo {
  public:
    // Remembers `st` as it is now; what the walk changes is noted as it goes.
    void begin(GridState& st);
    // Before level `k` changes.
    void keep(const GridState& st, size_t k);
    // Before every level changes.
    void keep_all(const GridState& st);
    // Puts `st` back as it was at begin().
    void take_back(GridState& st);

  private:
    struct Entry {
        size_t k;
        int8_t side;
        double qty;
        uint32_t order_no, placed_leg;
    };
    GridState scalars_;  // the state with its level lists left empty
    std::vector<Entry> entries_;
    bool whole_ = false;
    size_t entries_before_whole_ = 0;
    std::vector<double> levels_, qty_;
    std::vector<int8_t> side_;
    std::vector<uint32_t> order_no_, placed_leg_;
};

// Members after the engine tag; also the array of the 27 values. A state
// whose level lists are not n + 1 long, whose levels descend somewhere or
// whose dropped counts exceed the levels is refused.
void to_json(Json& j, const GridState& v);
Status read_json(const json::Ctx& c, const json::Value& v, GridState& out);

// The equal quantity of each level: budget x leverage shared over the kept
// levels above the lowest, rounded down to a usable step. Fails with
// "gridStopDropsAllLevels" when no level from 1 to n is kept, where the
// quantity would not be finite.
Result<double> level_quantity(std::span<const double> levels, uint64_t drop_lo, uint64_t drop_hi,
                              double budget, double leverage, std::optional<double> lot_step);

// Lays out the grid at price `p` and makes the opening trade; fails with
// "gridBadRange", "gridStartOutsideBand" or "gridStopDropsAllLevels",
// changing nothing on the core.
Result<GridState> open(cycle::CycleCore& core, const model::GridParams& settings, double p);
// Closes the cycle with `reason`, first trading the whole position away at
// `price` moved against it by the slippage (taker, suffix "close").
void close_market(cycle::CycleCore& core, GridState& st, model::ExitReason reason, double price);
// Advances an open cycle along one straight leg; with `undo`, notes there
// the former entries of the levels it changes.
void seg(cycle::CycleCore& core, GridState& st, bool gap, double from, double to,
         GridUndo* undo = nullptr);
// The trail-up target above the top level; it counts only when it is higher
// (a ratio that rounds to 1 or a step lost against a large price would
// otherwise shift for ever without moving).
inline std::optional<double> trail_target(const GridState& st) {
    if (!st.trailing_up || st.levels.empty()) return std::nullopt;
    const double top = st.levels.back();
    const double u = st.geom ? top * st.r : top + st.d;
    if (!(u > top)) return std::nullopt;
    if (st.trail_limit && !(u <= *st.trail_limit)) return std::nullopt;
    return u;
}

// Whether a leg towards `to` (falling or rising) has any event in the
// current state; the bar walk skips a trial that could change nothing. Asked
// for every bar, so defined here where the walk can inline it.
inline bool any_event(const cycle::CycleCore& core, const GridState& st, bool rising, double to) {
    if (!core.open) return false;
    // Whether next_event would find any: a candidate counts once the leg
    // reaches its trigger, whichever would come first.
    const auto reached = [&](double t) { return rising ? t <= to : t >= to; };
    const auto stop = [&](double t) { return cycle::positive_finite(t) && reached(t); };
    const double pos = st.pos;
    if (rising) {
        const size_t i = st.side.lowest_sell();
        if (i != Sides::npos && reached(st.levels[i])) return true;
        if (st.hi_stop && reached(*st.hi_stop)) return true;
        if (pos < 0 && st.liq && reached(*st.liq)) return true;
        if (auto u = trail_target(st); u && reached(*u)) return true;
        if (pos < 0 && core.dd_floor && stop((*core.dd_floor - core.cash) / pos + st.a))
            return true;
        return pos < 0 && st.stop_short && stop(st.a * (1 + *st.stop_short));
    }
    const size_t i = st.side.highest_buy();
    if (i != Sides::npos && reached(st.levels[i])) return true;
    if (st.lo_stop && reached(*st.lo_stop)) return true;
    if (pos > 0 && st.liq && reached(*st.liq)) return true;
    if (pos > 0 && core.dd_floor && stop((*core.dd_floor - core.cash) / pos + st.a)) return true;
    return pos > 0 && st.stop_long && stop(st.a * (1 - *st.stop_long));
}

}  // namespace vorlo::bot::strategy::grid
