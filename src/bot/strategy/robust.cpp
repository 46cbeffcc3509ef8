/*
 * Backtests one configuration over different stretches of the same bars, to show how far its
 * result depends on the period chosen. Both the staggered starts and the tuning and held parts go
 * through run_period, which turns a refusal or an error into a PeriodResult with its error set, so
 * one bad stretch doesn't lose the others. The rows of run_multi_start are meant for
 * summarize_starts, while crash_windows only picks time ranges, for which slice cuts the bars. No
 * state is shared between calls. Bars have to be sorted by ascending open time, because the
 * searches here are binary.
 */
#include "bot/strategy/robust.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "bot/strategy/manager/validation.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"
#include "platform/crypto.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::robust {

namespace {

using model::opt_json;

// Counted in bars, so the time this covers depends on the bar interval.
constexpr size_t kMinRemaining = 24;
constexpr size_t kMinPart = 24;
// Caps a thread count given by the caller as well as the default one.
constexpr size_t kMaxThreads = 16;
constexpr uint64_t kDayMs = 86'400'000;

uint64_t missing_funding(std::span<const model::Bar> bars) {
    uint64_t n = 0;
    for (const auto& b : bars) n += b.funding_unknown ? 1 : 0;
    return n;
}

// Times, bar count and funding-missing count, everything else empty.
PeriodResult frame_of(std::span<const model::Bar> bars) {
    PeriodResult p;
    if (!bars.empty()) {
        p.start_ms = bars.front().open_ms;
        // close_ms is the last millisecond inside the bar, so adding 1 gives an exclusive end. Two
        // adjoining periods then meet exactly, the end of one being the start of the next.
        p.end_ms = bars.back().close_ms + 1;
    }
    p.bars = uint32_t(bars.size());
    p.funding_missing_bars = missing_funding(bars);
    return p;
}

// Keeps the times and counts of the stretch, so a failed row still shows which bars it was about.
// The profit fields stay unset, and summarize_starts relies on that to leave the row out of ran.
PeriodResult failed(std::span<const model::Bar> bars, std::string error) {
    PeriodResult p = frame_of(bars);
    p.error = std::move(error);
    return p;
}

std::string two_decimals(double v) {
    return fixed_text(v, 2);
}

}  // namespace

PeriodResult PeriodResult::from_result(const backtest::BacktestResult& r,
                                       std::span<const model::Bar> bars) {
    PeriodResult p = frame_of(bars);
    p.total_pnl_pct = r.total_pnl_pct;
    p.total_pnl_quote = r.total_pnl_quote;
    p.max_drawdown_pct = r.max_drawdown_pct;
    p.liquidations = r.liquidations;
    p.closed_cycles = r.closed_cycles;
    p.wins = r.wins;
    p.losses = r.losses;
    p.open_at_end = r.open_at_end.has_value();
    // An exit reason may be present with a count of zero, so finding the key isn't enough. One of
    // the three reasons with a count above zero settles it.
    for (const char* key : {"sl", "stop", "ddstop"}) {
        auto it = r.exits.find(key);
        if (it != r.exits.end() && it->second != 0) {
            p.stop_fired = true;
            break;
        }
    }
    p.paused_after_stop_at = r.paused_after_stop_at;
    return p;
}

void to_json(Json& j, const PeriodResult& v) {
    j = Json::object();
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["bars"] = v.bars;
    j["totalPnlPct"] = opt_json(v.total_pnl_pct);
    j["totalPnlQuote"] = opt_json(v.total_pnl_quote);
    j["maxDrawdownPct"] = opt_json(v.max_drawdown_pct);
    j["liquidations"] = v.liquidations;
    j["closedCycles"] = v.closed_cycles;
    j["wins"] = v.wins;
    j["losses"] = v.losses;
    j["openAtEnd"] = v.open_at_end;
    j["stopFired"] = v.stop_fired;
    j["pausedAfterStopAt"] = opt_json(v.paused_after_stop_at);
    j["fundingMissingBars"] = v.funding_missing_bars;
    // Unlike the optional figures above, error is left out when unset, so its presence alone marks
    // a failed period.
    if (v.error) j["error"] = *v.error;
}

Status read_json(const json::Ctx& c, const json::Value& v, PeriodResult& out) {
    // Reads into a local value and moves it to out only after finish() succeeds, so a failed read
    // leaves the caller's object as it was. The number given to array_form equals the count of
    // fields in the chain and has to grow with it.
    PeriodResult p;
    json::ObjectReader rd(c, v, "PeriodResult");
    rd.req("startMs", p.start_ms)
        .req("endMs", p.end_ms)
        .req("bars", p.bars)
        .opt("totalPnlPct", p.total_pnl_pct)
        .opt("totalPnlQuote", p.total_pnl_quote)
        .opt("maxDrawdownPct", p.max_drawdown_pct)
        .req("liquidations", p.liquidations)
        .req("closedCycles", p.closed_cycles)
        .req("wins", p.wins)
        .req("losses", p.losses)
        .req("openAtEnd", p.open_at_end)
        .req("stopFired", p.stop_fired)
        .opt("pausedAfterStopAt", p.paused_after_stop_at)
        .req("fundingMissingBars", p.funding_missing_bars)
        .opt("error", p.error)
        .array_form(15);
    VORLO_TRY(rd.finish());
    out = std::move(p);
    return {};
}

std::optional<std::string> symbol_min_refusal(const model::StrategyConfig& cfg,
                                              const OrderRules& rules, double price) {
    const double minimum = backtest::min_order(rules, price);
    // The small margin keeps two equal amounts from being refused over a rounding difference. A
    // minimum of 5 against a smallest order of 5 passes, against 4.99 it is refused.
    if (minimum > validate::smallest_order_notional(cfg) + 1e-9)
        return err_code("paperOrderBelowSymbolMin", two_decimals(minimum), num_text(price));
    return std::nullopt;
}

PeriodResult run_period(const model::StrategyConfig& cfg, std::span<const model::Bar> bars,
                        const std::optional<OrderRules>& rules) {
    // Has to come first, because front() on an empty span is undefined. The minimum is then
    // checked at the opening price of this stretch, so one start may be refused while another
    // runs. Without rules that check is skipped.
    if (bars.empty()) return failed(bars, "historyEmpty");
    if (rules)
        if (auto refusal = symbol_min_refusal(cfg, *rules, bars.front().open))
            return failed(bars, *refusal);
    auto r = backtest::run_with(cfg, bars, rules);
    if (!r) return failed(bars, r.error());
    return PeriodResult::from_result(*r, bars);
}

// ---- several start points

void to_json(Json& j, const MultiStartSummary& v) {
    j = Json::object();
    j["starts"] = v.starts;
    j["ran"] = v.ran;
    j["medianNetPct"] = opt_json(v.median_net_pct);
    j["worstNetPct"] = opt_json(v.worst_net_pct);
    j["bestNetPct"] = opt_json(v.best_net_pct);
    j["worstDrawdownPct"] = opt_json(v.worst_drawdown_pct);
    j["liquidations"] = v.liquidations;
    j["liquidatedStarts"] = v.liquidated_starts;
    j["losingStarts"] = v.losing_starts;
    j["pausedStarts"] = v.paused_starts;
}

// Spreads the starts evenly and drops those with too few bars left. For 100 bars and 4 starts the
// indices are 0, 25, 50 and 75, and the last still has 25 bars. For 80 bars the index 60 would
// leave only 20 and is dropped, so fewer starts than wanted may come back.
std::vector<size_t> start_indices(uint64_t n, uint32_t wanted) {
    const uint64_t k = std::clamp<uint32_t>(wanted, 2, 16);
    // Limited to n so that a short history still gets its start at index 0, the only one that then
    // leaves enough bars.
    const uint64_t min_left = std::min<uint64_t>(n, kMinRemaining);
    std::vector<size_t> out;
    if (n == 0) return out;
    for (uint64_t i = 0; i < k; ++i) {
        const uint64_t s = i * n / k;
        if (n - s < min_left) continue;
        // Integer division repeats an index when there are fewer bars than starts: with 3 bars and
        // 16 starts, the first six values of i all give 0.
        if (!out.empty() && out.back() == s) continue;
        out.push_back(size_t(s));
    }
    return out;
}

size_t default_threads() {
    const size_t t = hardware_parallelism();
    // A reported parallelism of 0 is treated as unknown and replaced by 4.
    return std::min(t == 0 ? size_t{4} : t, kMaxThreads);
}

Result<std::vector<PeriodResult>> run_multi_start(const model::StrategyConfig& cfg,
                                                  std::span<const model::Bar> bars,
                                                  const std::optional<OrderRules>& rules,
                                                  uint32_t wanted, std::optional<size_t> threads) {
    const auto starts = start_indices(bars.size(), wanted);
    // Sized before the threads begin and never resized while they run. Each thread writes only to
    // the slot of its own index, so no lock is needed and the rows keep the order of the starts.
    std::vector<PeriodResult> slots(starts.size());
    const size_t width = std::min(threads.value_or(default_threads()), kMaxThreads);
    // Threads take the starts in order, so the longest tails go first.
    auto st = parallel_items(starts.size(), width, [&](size_t i) {
        // An exception is turned into an error on this one row, and the other starts keep their
        // results. Only a failure of parallel_items itself fails the whole call.
        try {
            slots[i] = run_period(cfg, bars.subspan(starts[i]), rules);
        } catch (...) {
            slots[i] = PeriodResult{};
            slots[i].error = "backtestFailed";
        }
    });
    if (!st) return Err{"backtestFailed"};
    return slots;
}

// The caller passes the number of starts, while ran counts the rows that have a profit figure. The
// difference between the two is the starts that were refused or failed.
MultiStartSummary summarize_starts(uint32_t starts, std::span<const PeriodResult> results) {
    MultiStartSummary s;
    s.starts = starts;
    std::vector<double> nets, drawdowns;
    for (const auto& r : results) {
        if (r.total_pnl_pct) nets.push_back(*r.total_pnl_pct);
        if (r.max_drawdown_pct) drawdowns.push_back(*r.max_drawdown_pct);
        s.liquidations += r.liquidations;
        if (r.liquidations > 0) ++s.liquidated_starts;
        if (r.paused_after_stop_at) ++s.paused_starts;
    }
    // The median takes finite values only, since a NaN would break the ordering that std::sort
    // requires.
    std::vector<double> finite;
    for (double x : nets)
        if (std::isfinite(x)) finite.push_back(x);
    std::sort(finite.begin(), finite.end());
    if (!finite.empty()) {
        const size_t m = finite.size();
        // For an even count this is the mean of the two middle values: 1, 2, 4 and 10 give 3.
        s.median_net_pct = m % 2 ? finite[m / 2] : (finite[m / 2 - 1] + finite[m / 2]) * 0.5;
    }
    // A NaN never wins over a number.
    auto pick = [](const std::vector<double>& xs, bool lowest) -> std::optional<double> {
        std::optional<double> best;
        for (double x : xs) {
            // A comparison with NaN is false, so a NaN can't replace a number, and a NaN that came
            // first gives way to the next value. If there are only NaNs, the result is NaN.
            // Infinite values do take part here, unlike in the median.
            if (!best || std::isnan(*best) || (lowest ? x < *best : x > *best)) best = x;
        }
        return best;
    };
    s.worst_net_pct = pick(nets, true);
    s.best_net_pct = pick(nets, false);
    // Drawdowns are taken as negative percentages, so the lowest is the worst: of -12 and -30 it
    // picks -30.
    s.worst_drawdown_pct = pick(drawdowns, true);
    // A net of exactly zero doesn't count as losing.
    for (double x : nets)
        if (x < 0) ++s.losing_starts;
    s.ran = uint32_t(nets.size());
    return s;
}

// ---- the held-aside later part

void to_json(Json& j, const Holdout& v) {
    j = Json::object();
    j["pct"] = v.pct;
    j["splitMs"] = v.split_ms;
    j["tuning"] = v.tuning;
    j["held"] = v.held;
    j["settingsHash"] = v.settings_hash;
    j["triedSettings"] = v.tried_settings;
}

Status read_json(const json::Ctx& c, const json::Value& v, Holdout& out) {
    Holdout h;
    json::ObjectReader rd(c, v, "Holdout");
    rd.req("pct", h.pct)
        .req("splitMs", h.split_ms)
        .req("tuning", h.tuning)
        .req("held", h.held)
        .req("settingsHash", h.settings_hash)
        .req("triedSettings", h.tried_settings)
        .array_form(6);
    VORLO_TRY(rd.finish());
    out = std::move(h);
    return {};
}

std::optional<HoldoutSplit> run_holdout(const model::StrategyConfig& cfg,
                                        std::span<const model::Bar> bars,
                                        const std::optional<OrderRules>& rules, double pct) {
    // The finite test is needed because NaN would pass both range comparisons.
    if (!std::isfinite(pct) || pct < 10 || pct > 50) return std::nullopt;
    const size_t n = bars.size();
    // With 1000 bars and 25 percent, 250 bars are held and 750 are left for tuning. With 100 bars
    // and 20 percent only 20 would be held, below kMinPart, so there is no split.
    const double held_d = std::round(pct * double(n) / 100);
    const size_t held = size_t(held_d);
    if (held > n) return std::nullopt;
    const size_t tuning = n - held;
    if (tuning < kMinPart || held < kMinPart) return std::nullopt;
    HoldoutSplit out;
    // The index is valid because at least kMinPart bars follow it. The two runs below get separate
    // spans that meet here without sharing a bar, and the held run starts afresh with no position
    // carried over.
    out.split_ms = bars[tuning].open_ms;
    out.tuning = run_period(cfg, bars.first(tuning), rules);
    out.held = run_period(cfg, bars.subspan(tuning), rules);
    return out;
}

// Works on a copy without name and preset id, so renaming a bot doesn't count as trying new
// settings. The interval is part of the text, so the same settings on other bars do count. A
// change in how the configuration is written as JSON changes the hash too, and older hashes no
// longer match.
std::string settings_hash(const model::StrategyConfig& cfg, const std::string& interval) {
    model::StrategyConfig copy = cfg;
    copy.name.clear();
    copy.preset_id.reset();
    const std::string text = model::compact_text(Json(copy)) + "|" + interval;
    return crypto::sha256_hex(text).substr(0, 16);
}

uint32_t distinct_settings(const std::vector<std::string>& hashes) {
    // The set drops repeats, so going back to settings tried before adds nothing to the count.
    return uint32_t(std::set<std::string>(hashes.begin(), hashes.end()).size());
}

// ---- the worst recent falls

void to_json(Json& j, const CrashWindow& v) {
    j = Json::object();
    j["rank"] = v.rank;
    j["fallFromMs"] = v.fall_from_ms;
    j["fallToMs"] = v.fall_to_ms;
    j["fallPct"] = v.fall_pct;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
}

void to_json(Json& j, const CrashReplayRow& v) {
    j = Json::object();
    j["window"] = v.window;
    j["result"] = v.result;
}

// Takes the bars that open at or after from and before to. The second search begins at lo, so a
// range whose end isn't after its start gives an empty span instead of a negative length.
std::span<const model::Bar> slice(std::span<const model::Bar> bars, uint64_t from, uint64_t to) {
    auto lo = std::partition_point(bars.begin(), bars.end(),
                                   [&](const model::Bar& b) { return b.open_ms < from; });
    auto hi =
        std::partition_point(lo, bars.end(), [&](const model::Bar& b) { return b.open_ms < to; });
    return bars.subspan(size_t(lo - bars.begin()), size_t(hi - lo));
}

// Returns at most wanted windows that don't overlap, the deepest fall first. Falls are measured
// between bars exactly one day apart, and a fall is passed over if its window isn't well covered
// by data.
std::vector<CrashWindow> crash_windows(std::span<const model::Bar> bars, uint64_t bar_ms,
                                       uint32_t wanted) {
    std::vector<CrashWindow> kept;
    if (bars.empty() || bar_ms == 0) return kept;
    // j is the bar one day earlier and i the bar at which the fall is measured.
    struct Candidate {
        double change;
        size_t j, i;
    };
    std::vector<Candidate> cands;
    for (size_t i = 0; i < bars.size(); ++i) {
        const uint64_t t = bars[i].open_ms;
        // Keeps the unsigned subtraction below from wrapping.
        if (t < kDayMs) continue;
        const uint64_t ref = t - kDayMs;
        // The last bar opening at or before the reference time.
        auto it = std::partition_point(bars.begin(), bars.begin() + std::ptrdiff_t(i),
                                       [&](const model::Bar& b) { return b.open_ms <= ref; });
        if (it == bars.begin()) continue;
        const size_t j = size_t(it - bars.begin()) - 1;
        // The search may land on an older bar when there is a gap. Only an exact match is
        // accepted, so that no fall over more than a day is ranked as a one-day fall.
        if (bars[j].open_ms != ref) continue;
        // Closes of 100 and then 80 give -20. A zero close makes the quotient infinite or NaN,
        // which the next line removes.
        const double change = (bars[i].close / bars[j].close - 1) * 100;
        if (std::isfinite(change) && change < 0) cands.push_back({change, j, i});
    }
    // The sort is stable, so of two equal falls the earlier one is considered first.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return a.change < b.change; });
    const uint64_t first_open = bars.front().open_ms;
    const uint64_t last_end = bars.back().close_ms + 1;
    for (const auto& c : cands) {
        if (kept.size() >= wanted) break;
        const uint64_t f = bars[c.j].open_ms;
        if (f < kCrashBeforeMs) continue;
        const uint64_t start = f - kCrashBeforeMs;
        if (start < first_open) continue;
        const uint64_t fall_to = bars[c.i].close_ms + 1;
        const uint64_t end = fall_to + kCrashAfterMs;
        if (end > last_end) continue;
        // Windows that merely touch are allowed, since their ends are exclusive. As the deepest
        // falls come first, a milder one beside an accepted window is the one that gives way.
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const CrashWindow& k) {
            return start < k.end_ms && k.start_ms < end;
        });
        if (overlaps) continue;
        // Without this the expected count below would be 0, and a window without bars would pass.
        if (end - start < bar_ms) continue;
        // Up to five percent of the bars may be missing: a window with room for 200 needs at least
        // 190.
        const double expected = double((end - start) / bar_ms) * 95 / 100;
        if (double(slice(bars, start, end).size()) < expected) continue;
        kept.push_back(CrashWindow{.rank = uint32_t(kept.size() + 1),
                                   .fall_from_ms = f,
                                   .fall_to_ms = fall_to,
                                   .fall_pct = c.change,
                                   .start_ms = start,
                                   .end_ms = end});
    }
    return kept;
}

}  // namespace vorlo::bot::strategy::robust
