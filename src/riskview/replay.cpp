/*
 * Turns hourly bars of a past window into a result for a book of exposures. cut and covers pick a
 * window's bars and judge whether they suffice, path_for rescales them to one exposure's mark, and
 * replay_book walks each exposure along its path and leaves the summing to stress::aggregate.
 * btc_figures separately fills the BTC percentages of a ReplayWindow.
 */
#include "riskview/replay.h"

#include <algorithm>
#include <cmath>

namespace vorlo::riskview::replay {

namespace {

Json opt_num(const std::optional<double>& v) {
    return v ? Json(*v) : Json();
}

}  // namespace

void to_json(Json& j, const ReplayWindow& v) {
    j = Json::object();
    j["id"] = v.id;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["status"] = v.status;
    j["error"] = v.error ? Json(*v.error) : Json();
    j["btcMovePct"] = opt_num(v.btc_move_pct);
    j["btcLowPct"] = opt_num(v.btc_low_pct);
    j["paper"] = v.paper ? Json(*v.paper) : Json();
    j["real"] = v.real ? Json(*v.real) : Json();
}

void to_json(Json& j, const ReplayReport& v) {
    j = Json::object();
    j["computedAt"] = v.computed_at;
    j["sample"] = v.sample;
    j["windows"] = v.windows;
}

std::vector<Bar> cut(const std::vector<Bar>& bars, uint64_t start_ms, uint64_t end_ms) {
    std::vector<Bar> out;
    for (const Bar& b : bars)
        if (b.open_ms >= start_ms && b.open_ms < end_ms) out.push_back(b);
    return out;
}

bool covers(const std::vector<Bar>& bars, uint64_t start_ms, uint64_t end_ms) {
    // The order test comes first because the times are unsigned and a reversed window would wrap
    // to a huge length.
    if (end_ms < start_ms || end_ms - start_ms < kHourMs || bars.empty()) return false;
    const uint64_t hours = (end_ms - start_ms) / kHourMs;
    // Up to five percent of the hours may be missing: a 48-hour window needs 45.6 bars, so 46 pass
    // and 45 fail. The count is of the whole vector, so pass bars already cut to the window.
    if (static_cast<double>(bars.size()) < 0.95 * static_cast<double>(hours)) return false;
    // The first open becomes the reference price of the replay, so a series that starts two hours
    // late or more is refused.
    if (bars.front().open_ms >= start_ms + 2 * kHourMs) return false;
    return std::all_of(bars.begin(), bars.end(), [](const Bar& b) {
        return b.open > 0 && b.high > 0 && b.low > 0 && b.close > 0;
    });
}

// The coin's own bars win, and BTC's bars bent by beta serve only when those are absent or empty.
// With neither source the result is nullopt, which replay_book counts as excluded.
std::optional<Path> path_for(const std::optional<std::vector<Bar>>& coin_bars,
                             const std::vector<Bar>& btc_bars,
                             const std::optional<beta::BetaInfo>& beta, double mark,
                             uint64_t base_ms) {
    Path p;
    if (coin_bars && !coin_bars->empty()) {
        // With a mark of 50 and a first open of 200 the factor is 0.25, so a historical low of 160
        // is replayed as 40.
        const double factor = mark / coin_bars->front().open;
        for (size_t i = 0; i < coin_bars->size(); ++i) {
            const Bar& c = (*coin_bars)[i];
            // Times come from the index and not from the source bar, so a gap in the history
            // closes up and the path stays hourly.
            p.bars.push_back(hour_bar(base_ms + i * kHourMs, c.open * factor, c.high * factor,
                                      c.low * factor, c.close * factor));
        }
        p.basis = "history";
        return p;
    }
    if (!beta || btc_bars.empty()) return std::nullopt;
    const double ref = btc_bars.front().open;
    // With ref 40000, v 36000, beta 1.5 and mark 100, the move of -0.1 becomes -0.15 and the price
    // 85. The floor keeps a steep beta from bending the price to zero or below.
    auto bend = [&](double v) {
        return std::max((v / ref - 1.0) * beta->beta + 1.0, stress::kMinPriceFactor) * mark;
    };
    for (size_t i = 0; i < btc_bars.size(); ++i) {
        const Bar& b = btc_bars[i];
        p.bars.push_back(hour_bar(base_ms + i * kHourMs, bend(b.open), bend(b.high), bend(b.low),
                                  bend(b.close)));
    }
    p.basis = "beta";
    return p;
}

stress::BookResult replay_book(const std::vector<Item>& items, const std::vector<Bar>& btc_bars,
                               const CoinPaths& coin_paths, uint64_t base_ms,
                               const exposure::PositionRules& rules) {
    double capital = 0;
    // Capital is summed over all items, including those excluded below, so the percentage refers
    // to the whole book.
    for (const auto& [e, b] : items) capital += e->capital;
    std::vector<stress::Row> rows;
    uint32_t excluded = 0;
    // A static empty value lets `coin` bind by reference in both cases without copying a bar
    // vector.
    static const std::optional<std::vector<Bar>> kNone;
    for (const auto& [e, b] : items) {
        auto it = coin_paths.find({e->market, e->symbol});
        const auto& coin = it == coin_paths.end() ? kNone : it->second;
        auto path = path_for(coin, btc_bars, b, e->mark, base_ms);
        if (!path) {
            ++excluded;
            continue;
        }
        const auto [exit, pnl] = e->walk(path->bars, rules);
        std::optional<double> share;
        if (b) share = b->r2;
        rows.push_back(stress::Row{stress::Contribution{.id = e->id,
                                                        .symbol = e->symbol,
                                                        .label = e->label,
                                                        .source = e->source,
                                                        .pnl = pnl,
                                                        .exit = exit,
                                                        .basis = path->basis},
                                   share});
    }
    return stress::aggregate(std::move(rows), excluded, capital);
}

void btc_figures(const std::vector<Bar>& btc, ReplayWindow& w) {
    // The negated comparison also turns away a NaN open; both percentages then keep the values
    // they had.
    if (btc.empty() || !(btc.front().open > 0)) return;
    const double first = btc.front().open;
    std::optional<double> lowest;
    for (const Bar& b : btc) {
        // A NaN taken as the first low would stay, since no later price compares below it.
        if (std::isnan(b.low)) continue;
        if (!lowest || b.low < *lowest) lowest = b.low;
    }
    w.btc_move_pct = (btc.back().close / first - 1.0) * 100.0;
    if (lowest) w.btc_low_pct = (*lowest / first - 1.0) * 100.0;
}

}  // namespace vorlo::riskview::replay
