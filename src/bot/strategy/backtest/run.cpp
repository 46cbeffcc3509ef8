/*
 * Replays a strategy bot over historical bars and sums up what it did. candles_to_bars makes the
 * bars and attach_funding adds funding to them, relying on their time order; run_with then steps
 * the driver through them with one bot and at most one open cycle in slot. Every bar yields one
 * equity sample for the drawdown measure and the thinner, and every ended cycle goes to
 * CycleTally, which writes straight into the result. A cycle still open after the last bar is
 * closed by force and reported apart from the closed ones.
 */
#include "bot/strategy/backtest/run.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "bot/strategy/driver.h"
#include "bot/strategy/limits.h"
#include "bot/strategy/manager/validation.h"

namespace vorlo::bot::strategy::backtest {

namespace {

// Eight hours in milliseconds.
constexpr uint64_t kFundingEveryMs = 28'800'000;

// Refuses NaN, infinity, zero and negatives. It also vets the budget, which later serves as a
// divisor.
bool price_ok(double p) {
    return std::isfinite(p) && p > 0;
}

const driver::Checks& checks() {
    static const driver::Checks c{.smallest_order_notional = validate::smallest_order_notional,
                                  .grid_liq_clear_at = validate::grid_liq_clear_at,
                                  .fill_ids = false};
    return c;
}

// Budget + realized + the open cycle's value at `close`.
double equity_now(const model::StrategyBot& bot, const std::optional<cycle::CycleState>& c,
                  double close) {
    double v = bot.config.budget + bot.realized_quote;
    // A cycle's cash counts even while nothing is open: budget 1000, realized 20, cash -3 and an
    // open result of 8 give 1025.
    if (c) {
        v += c->core.cash;
        if (c->core.open) v += cycle::open_result(*c, close);
    }
    return v;
}

}  // namespace

Converted candles_to_bars(std::vector<Candle> candles, uint64_t bar_ms, uint64_t latest_close_ms) {
    // The sort is stable so that, of several candles with one open time, the first given is tried
    // first. A refused candle is never pushed, so a later duplicate can still take its place; once
    // one is accepted, the rest are skipped without counting as refused.
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candle& a, const Candle& b) { return a.open_ms < b.open_ms; });
    Converted out;
    out.bars.reserve(candles.size());
    for (const Candle& c : candles) {
        if (!out.bars.empty() && out.bars.back().open_ms == c.open_ms) continue;
        const bool priced =
            price_ok(c.open) && price_ok(c.high) && price_ok(c.low) && price_ok(c.close);
        const bool shaped = priced && !(c.high < c.low) && !(c.open < c.low) &&
                            !(c.high < c.open) && !(c.close < c.low) && !(c.high < c.close);
        // A candle ends when its whole interval has passed; the sum cannot wrap
        // for any time the service can name.
        const bool complete =
            c.open_ms <= UINT64_MAX - bar_ms && c.open_ms + bar_ms <= latest_close_ms;
        if (!shaped || !complete) {
            ++out.refused;
            continue;
        }
        model::Bar b;
        b.open_ms = c.open_ms;
        // The close is the bar's last millisecond, so neighbours never share one: with bar_ms
        // 60000, a candle opening at 120000 closes at 179999 and is complete once latest_close_ms
        // reaches 180000.
        b.close_ms = c.open_ms + bar_ms - 1;
        b.open = c.open;
        b.high = c.high;
        b.low = c.low;
        b.close = c.close;
        out.bars.push_back(b);
    }
    return out;
}

// Bars must be in time order for the binary searches; the rates may come in any order. With a
// cutoff, only the k bars that close before it can receive a rate.
void attach_funding(std::vector<model::Bar>& bars,
                    const std::vector<std::pair<uint64_t, double>>& rates,
                    std::optional<uint64_t> cutoff_ms) {
    size_t k = bars.size();
    if (cutoff_ms)
        k = size_t(
            std::partition_point(bars.begin(), bars.end(),
                                 [&](const model::Bar& b) { return b.close_ms < *cutoff_ms; }) -
            bars.begin());
    const auto known_end = bars.begin() + std::ptrdiff_t(k);
    std::vector<bool> got(k, false);
    for (const auto& [t, rate] : rates) {
        // The first bar whose close time is not before the rate time.
        auto it = std::partition_point(bars.begin(), known_end,
                                       [t = t](const model::Bar& b) { return b.close_ms < t; });
        // A rate that falls in a gap between bars, or after the last known bar, is dropped. One
        // exactly on a boundary belongs to the bar that opens there, since the bar before closed a
        // millisecond earlier.
        if (it == known_end || it->open_ms > t) continue;
        // Several rates within one bar add up: 0.0001 and 0.0002 give 0.0003.
        it->funding = it->funding.value_or(0) + rate;
        got[size_t(it - bars.begin())] = true;
    }
    for (size_t i = 0; i < bars.size(); ++i) {
        if (bars[i].open_ms % kFundingEveryMs != 0) continue;
        // Testing i >= k first also keeps got[i] within its k entries.
        if (i >= k || !got[i]) bars[i].funding_unknown = true;
    }
}

double min_order(const OrderRules& rules, double price) {
    return limits::order_floor(rules, price);
}

// Also used for the cycle forced shut at the end. The budget must not be zero, and now_ms, the
// cycle's own clock, stands as the close time.
BacktestCycle cycle_row(const cycle::CycleState& c, double budget, bool open_at_end) {
    BacktestCycle r;
    r.seq = c.core.seq;
    r.opened_at = c.core.opened_at;
    r.closed_at = c.core.now_ms;
    r.exit = c.core.exit.value_or(model::ExitReason::End);
    r.anchor_price = c.core.anchor_price;
    if (const auto* d = c.dca()) {
        if (d->q > 0) r.avg_entry = d->a;
        r.so_filled = d->nso;
    } else if (const auto* g = c.grid()) {
        // A negative pos counts as a position too, so the test is != 0.
        if (g->pos != 0) r.avg_entry = g->a;
        r.grid_closing_fills = g->closes;
    }
    r.fills = c.core.fills;
    r.fees_quote = c.core.fees;
    r.funding_quote = c.core.funding;
    r.pnl_quote = c.core.cash;
    r.pnl_pct_budget = c.core.cash / budget * 100;
    r.max_adverse_pct = c.core.max_adverse_quote / budget * 100;
    r.open_at_end = open_at_end;
    return r;
}

std::vector<EquitySample> thin_equity(const std::vector<EquitySample>& s) {
    const size_t m = s.size();
    if (m <= kMaxEquitySamples) return s;
    std::vector<EquitySample> out;
    out.reserve(kMaxEquitySamples);
    out.push_back(s.front());
    const size_t middle = m - 2;
    // Rounding up leaves at most 249 buckets of two samples each, which with both ends makes 500.
    // For 1000 samples, middle is 998 and k is 5, giving 200 buckets and at most 402 samples.
    const size_t k = (middle + 248) / 249;
    for (size_t from = 1; from < m - 1; from += k) {
        const size_t to = std::min(from + k, m - 1);
        size_t lo = from, hi = from;
        for (size_t i = from + 1; i < to; ++i) {
            if (s[i].equity < s[lo].equity) lo = i;
            if (s[i].equity > s[hi].equity) hi = i;
        }
        // The lowest and highest sample go out in time order; a flat bucket gives just one.
        const size_t a = std::min(lo, hi), b = std::max(lo, hi);
        out.push_back(s[a]);
        if (b != a) out.push_back(s[b]);
    }
    out.push_back(s.back());
    return out;
}

// Does the work of thin_equity without holding the whole curve, so the number of samples must be
// known beforehand. k_ is set only above the limit, where count - 2 cannot wrap.
EquityThinner::EquityThinner(size_t count) : count_(count) {
    if (count > kMaxEquitySamples) k_ = (count - 2 + 248) / 249;
    out_.reserve(std::min(count, kMaxEquitySamples));
}

void EquityThinner::close_bucket() {
    if (!open_) return;
    open_ = false;
    const bool lo_first = lo_at_ <= hi_at_;
    out_.push_back(lo_first ? lo_ : hi_);
    if (lo_at_ != hi_at_) out_.push_back(lo_first ? hi_ : lo_);
}

// Handles the first sample, the last one and each that starts a bucket. The previous bucket is
// flushed before anything else is stored, which keeps the output in time order.
void EquityThinner::edge(const EquitySample& s, size_t i) {
    if (k_ == 0) {
        out_.push_back(s);
        return;
    }
    close_bucket();
    if (i == 0 || i + 1 >= count_) {
        out_.push_back(s);
        return;
    }
    // Buckets of k_ samples from the second sample on; the last one ends
    // before the last sample.
    open_ = true;
    lo_ = hi_ = s;
    lo_at_ = hi_at_ = i;
    // Samples still to come in this bucket. With count 1000 and k_ 5, the bucket at 1 waits for 4
    // more, but the one at 996 for only 2, as sample 999 stands alone.
    left_ = std::min(k_, count_ - 1 - i) - 1;
}

std::vector<EquitySample> EquityThinner::take() {
    close_bucket();
    return std::move(out_);
}

namespace {

// Drawdown and time under water over the samples at full resolution, one
// sample at a time.
struct Underwater {
    double peak;
    uint64_t peak_ts;
    double deepest = 0;
    uint64_t longest = 0;
    bool under = false;

    void add(const EquitySample& s) {
        // Samples must come in time order. Equity equal to the peak counts as recovered.
        if (peak > s.equity) {
            longest = std::max(longest, s.ts > peak_ts ? s.ts - peak_ts : 0);
            deepest = std::min(deepest, s.equity - peak);
            under = true;
        } else {
            // The recovering sample still counts: a peak at 0, a dip at 60 and a return at 120
            // make 120 under water.
            if (under) longest = std::max(longest, s.ts > peak_ts ? s.ts - peak_ts : 0);
            peak = s.equity;
            peak_ts = s.ts;
            under = false;
        }
    }
};

// The figures of the cycles, taken as each one ends: the aggregates over all
// of them and the rows of the last kMaxCycleRows closed ones.
class CycleTally {
  public:
    CycleTally(BacktestResult& r, double budget) : r_(r), budget_(budget) {}

    void closed(const cycle::CycleState& c) {
        const double pnl = c.core.cash;
        // A cycle that ends at exactly zero is neither a win nor a loss.
        if (pnl > 0) ++r_.wins;
        if (pnl < 0) ++r_.losses;
        r_.closed_pnl_quote += pnl;
        ++r_.exits[std::string(model::text(c.core.exit.value_or(model::ExitReason::End)))];
        add(c);
        // The rows go round in a ring once it is full.
        BacktestCycle row = cycle_row(c, budget_, false);
        if (rows_.size() < kMaxCycleRows)
            rows_.push_back(std::move(row));
        else
            rows_[closed_ % kMaxCycleRows] = std::move(row);
        // Raised only after the row is stored, because closed_ % kMaxCycleRows names the oldest
        // slot: with 5000 closed, the next row replaces slot 0.
        ++closed_;
    }

    // Adds to the totals only; the closed count, wins, losses, exits and rows stay untouched.
    void at_end(const cycle::CycleState& c) { add(c); }

    size_t count() const { return closed_; }

    // The rows of the last closed cycles, oldest first.
    std::vector<BacktestCycle> rows() {
        // After 5003 cycles, slots 0 to 2 hold the newest rows and slot 3 the oldest, so rotating
        // by 3 restores the order. The rows are moved out, so call this once.
        if (closed_ > kMaxCycleRows)
            std::rotate(rows_.begin(), rows_.begin() + std::ptrdiff_t(closed_ % kMaxCycleRows),
                        rows_.end());
        return std::move(rows_);
    }

  private:
    void add(const cycle::CycleState& c) {
        r_.total_fills += c.core.fills;
        if (c.core.exit == model::ExitReason::Liq) ++r_.liquidations;
        r_.fees_quote += c.core.fees;
        r_.funding_quote += c.core.funding;
        r_.worst_adverse_pct =
            std::min(r_.worst_adverse_pct, c.core.max_adverse_quote / budget_ * 100);
        const uint64_t life =
            c.core.now_ms > c.core.opened_at ? c.core.now_ms - c.core.opened_at : 0;
        r_.longest_cycle_ms = std::max(r_.longest_cycle_ms, life);
        if (const auto* d = c.dca()) {
            // run_with gives a value to only one of deepest_so and grid_closing_fills, chosen by
            // the strategy; the other stays empty and is skipped here.
            if (r_.deepest_so) r_.deepest_so = std::max(*r_.deepest_so, d->nso);
        } else if (const auto* g = c.grid()) {
            if (r_.grid_closing_fills) *r_.grid_closing_fills += g->closes;
        }
    }

    BacktestResult& r_;
    double budget_;
    size_t closed_ = 0;
    std::vector<BacktestCycle> rows_;
};

}  // namespace

Result<BacktestResult> run_with(const model::StrategyConfig& cfg, std::span<const model::Bar> bars,
                                const std::optional<OrderRules>& rules) {
    if (bars.empty()) return Err{"historyEmpty"};
    if (!price_ok(cfg.budget)) return Err{"budgetInvalid"};
    const double budget = cfg.budget;

    model::StrategyBot bot;
    bot.id = "sb_backtest00000";
    bot.config = cfg;
    bot.run_state = model::BotRunState::Armed;
    bot.peak_equity = budget;
    bot.created_at = bars.front().open_ms;
    bot.next_decision_ms = bars.front().open_ms;
    bot.lot_rules = rules;

    BacktestResult r;
    if (cfg.params.grid())
        r.grid_closing_fills = 0;
    else
        r.deepest_so = 0;
    CycleTally tally(r, budget);
    std::optional<cycle::CycleState> slot;
    std::map<std::string, uint32_t> notes;
    // The curve is thinned and measured as it goes; only the last bar's
    // sample waits, since the final close may change it.
    EquityThinner thinner(bars.size());
    Underwater water{.peak = budget, .peak_ts = bars.front().open_ms};
    EquitySample last;

    driver::Scratch scratch;
    driver::BarOutcome out;
    std::array<double, 1024> quiet;
    for (size_t i = 0; i < bars.size();) {
        // The bars on which the open cycle books nothing go by in batches;
        // the last bar always takes the whole step.
        if (slot && i + 1 < bars.size()) {
            // Leaves out the last bar: with 3000 bars and i at 2048, room is 951 and the batch
            // stops before bar 2999.
            const size_t room = std::min(quiet.size(), bars.size() - 1 - i);
            const size_t took = driver::step_quiet(bot, *slot, bars.subspan(i, room),
                                                   std::span(quiet.data(), room));
            for (size_t k = 0; k < took; ++k) {
                const EquitySample s{bars[i + k].close_ms, quiet[k]};
                water.add(s);
                thinner.add(s);
            }
            i += took;
            // A full batch means more quiet bars may follow. Otherwise bar i is the one that needs
            // the whole step below.
            if (took == room) continue;
        }
        const auto& bar = bars[i];
        driver::on_bar(bot, slot, bar, std::nullopt, checks(), scratch, out);
        for (const auto& n : out.notes) ++notes[n.first];
        if (out.closed) tally.closed(*out.closed);
        const double e = out.equity ? out.equity->equity_quote : equity_now(bot, slot, bar.close);
        const EquitySample s{bar.close_ms, e};
        if (i + 1 == bars.size()) {
            last = s;
        } else {
            water.add(s);
            thinner.add(s);
        }
        ++i;
    }

    // Read before force_close, so these fields show how the bars themselves left the bot.
    r.end_state = bot.run_state;
    r.dead_reason = bot.dead_reason;
    if (bot.stop_pause) r.paused_after_stop_at = bot.stop_pause->at_ms;

    std::optional<cycle::CycleState> at_end;
    if (auto f = driver::force_close(bot, slot, bars.back().close_ms, model::ExitReason::End,
                                     bars.back().close)) {
        at_end = std::move(f->closed);
        // The forced close has moved the cycle's result into realized_quote, so the last sample is
        // recomputed before it is measured and thinned.
        last.equity = budget + bot.realized_quote;
    }
    water.add(last);
    thinner.add(last);

    r.budget = budget;
    r.bars = uint32_t(bars.size());
    r.first_bar_ms = bars.front().open_ms;
    r.last_bar_ms = bars.back().close_ms;
    r.closed_cycles = uint32_t(tally.count());
    if (at_end) {
        tally.at_end(*at_end);
        r.open_at_end_pnl_quote = at_end->core.cash;
        r.open_at_end = cycle_row(*at_end, budget, true);
    }
    r.total_pnl_quote = r.closed_pnl_quote + r.open_at_end_pnl_quote;
    r.total_pnl_pct = r.total_pnl_quote / budget * 100;

    r.max_drawdown_quote = water.deepest;
    // Relative to the budget, not to the peak: a fall from 1200 to 1100 on a budget of 1000 is
    // -10.
    r.max_drawdown_pct = water.deepest / budget * 100;
    r.longest_underwater_ms = water.longest;

    r.notes = std::move(notes);
    // Without counted bars both shares stay 0 instead of dividing by zero. As an example,
    // margin_bars 25000 over 100 bars with budget 1000 gives 0.25.
    if (bot.util.bars > 0) {
        r.utilisation_in_position = bot.util.margin_bars / (bot.util.bars * budget);
        r.utilisation_committed = bot.util.commit_bars / (bot.util.bars * budget);
    }

    r.cycles_truncated = tally.count() > kMaxCycleRows;
    r.cycles = tally.rows();
    // The open cycle comes last and on top of the row limit, so cycles can hold 5001 rows.
    if (r.open_at_end) r.cycles.push_back(*r.open_at_end);
    r.equity = thinner.take();
    return r;
}

}  // namespace vorlo::bot::strategy::backtest
