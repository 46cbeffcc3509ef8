/*
 * Measures how a book fares under sudden BTC moves and how concentrated it is. book_stress runs
 * scenario once per entry of kMoves; scenario gives each exposure with a beta a single bar from
 * shock_bar, walks it, and passes the rows to aggregate. The capital split by side and coin,
 * together with the -20 scenario, then feeds the three threshold checks.
 */
#include "riskview/stress.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>

namespace vorlo::riskview::stress {

namespace {

Json opt_num(const std::optional<double>& v) {
    return v ? Json(*v) : Json();
}

// Danger starts strictly above the threshold and Warn at 80 percent of it: for a threshold of 50,
// 40 and 50 are Warn and 50.1 is Danger. A missing value gives Unavailable, so unknown is not
// mistaken for Ok.
Level level_of(std::optional<double> value, double threshold) {
    if (!value) return Level::Unavailable;
    if (*value > threshold) return Level::Danger;
    if (*value >= 0.8 * threshold) return Level::Warn;
    return Level::Ok;
}

}  // namespace

void to_json(Json& j, const Contribution& v) {
    j = Json::object();
    j["id"] = v.id;
    j["symbol"] = v.symbol;
    j["label"] = v.label;
    j["source"] = v.source;
    j["pnl"] = v.pnl;
    j["exit"] = v.exit ? Json(*v.exit) : Json();
    if (v.basis) j["basis"] = *v.basis;
}

void to_json(Json& j, const BookResult& v) {
    j = Json::object();
    j["pnl"] = v.pnl;
    j["pctOfCapital"] = opt_num(v.pct_of_capital);
    j["btcSharePct"] = opt_num(v.btc_share_pct);
    j["top"] = v.top;
    j["included"] = v.included;
    j["excluded"] = v.excluded;
    j["estimated"] = v.estimated;
}

void to_json(Json& j, const Scenario& v) {
    j = Json::object();
    j["btcMovePct"] = v.btc_move_pct;
    j["book"] = v.book;
}

void to_json(Json& j, const Concentration& v) {
    j = Json::object();
    j["sameDirectionPct"] = opt_num(v.same_direction_pct);
    j["dominant"] = v.dominant ? Json(*v.dominant) : Json();
    j["topCoin"] = v.top_coin ? Json(*v.top_coin) : Json();
    j["topCoinPct"] = opt_num(v.top_coin_pct);
    j["avgBeta"] = opt_num(v.avg_beta);
    j["withBeta"] = v.with_beta;
}

void to_json(Json& j, const Check& v) {
    j = Json::object();
    // The enumerator's value is the index into the name array, so both must change together; the
    // level below works the same way.
    j["key"] = std::string(kCheckKeyNames[static_cast<size_t>(v.key)]);
    j["value"] = opt_num(v.value);
    j["threshold"] = v.threshold;
    j["level"] = std::string(kLevelNames[static_cast<size_t>(v.level)]);
    j["sinceMs"] = v.since_ms ? Json(*v.since_ms) : Json();
}

void to_json(Json& j, const BookStress& v) {
    j = Json::object();
    j["live"] = v.live;
    j["exposures"] = v.exposures;
    j["capital"] = v.capital;
    j["scenarios"] = v.scenarios;
    j["concentration"] = v.concentration;
    j["checks"] = v.checks;
}

// Sums rows into one result. The BTC share is weighted by loss, and gains do not dilute it: rows
// of -100 with share 0.8, -50 without a share and +30 give a pnl of -120, a total loss of 150 and
// a BTC share of 80 / 150, about 53.3 percent.
BookResult aggregate(std::vector<Row> rows, uint32_t excluded, double capital) {
    BookResult out;
    double total_loss = 0, shared = 0;
    for (const auto& r : rows) {
        out.pnl += r.c.pnl;
        const double loss = std::max(-r.c.pnl, 0.0);
        total_loss += loss;
        shared += loss * r.btc_share.value_or(0.0);
        if (r.c.basis && *r.c.basis == "beta") ++out.estimated;
    }
    // Without a real loss there is nothing to attribute, so the share stays unset and the division
    // by zero is avoided.
    if (total_loss > 1e-9) out.btc_share_pct = shared / total_loss * 100.0;
    // A book whose items were all excluded gets no percentage, which keeps it distinct from a book
    // that came out at 0.
    if (!rows.empty() && capital > 0) out.pct_of_capital = out.pnl / capital * 100.0;
    // The pointers refer into `rows`, which must not be changed or moved from until the top
    // entries are copied out.
    std::vector<const Row*> losers;
    for (const auto& r : rows)
        if (r.c.pnl < 0) losers.push_back(&r);
    // The most negative pnl comes first, and equal losses keep the order of the input.
    std::stable_sort(losers.begin(), losers.end(), [](const Row* a, const Row* b) {
        return std::strong_order(a->c.pnl, b->c.pnl) < 0;
    });
    for (size_t i = 0; i < losers.size() && i < kTopLosses; ++i) out.top.push_back(losers[i]->c);
    out.included = static_cast<uint32_t>(rows.size());
    out.excluded = excluded;
    return out;
}

// The bar opens at the mark and closes at the shocked price. Mark 100, beta 1.5 and a move of -20
// give a factor of 0.7, so the close and low are 70 and the high stays 100. Beta 5 with -30 would
// give -0.5 and is held at kMinPriceFactor, a close of 1.
Bar shock_bar(uint64_t at_ms, double mark, double beta, double btc_move_pct) {
    const double s = std::max(beta * btc_move_pct / 100.0 + 1.0, kMinPriceFactor) * mark;
    Bar b = hour_bar(at_ms, mark, mark, mark, s);
    // With a NaN price, high and low stay at the mark and only the close carries the NaN.
    if (!std::isnan(s)) {
        b.high = std::max(mark, s);
        b.low = std::min(mark, s);
    }
    return b;
}

BookResult scenario(const std::vector<Item>& items, uint64_t at_ms, double btc_move_pct,
                    const exposure::PositionRules& rules) {
    double capital = 0;
    for (const auto& [e, b] : items) capital += e->capital;
    std::vector<Row> rows;
    uint32_t excluded = 0;
    for (const auto& [e, b] : items) {
        // Without a beta the BTC move cannot be translated to this coin. The item is counted as
        // excluded, yet its capital remains in the denominator summed above.
        if (!b) {
            ++excluded;
            continue;
        }
        const auto [exit, pnl] = e->walk({shock_bar(at_ms, e->mark, b->beta, btc_move_pct)}, rules);
        rows.push_back(Row{Contribution{.id = e->id,
                                        .symbol = e->symbol,
                                        .label = e->label,
                                        .source = e->source,
                                        .pnl = pnl,
                                        .exit = exit},
                           b->r2});
    }
    return aggregate(std::move(rows), excluded, capital);
}

std::string coin_of(std::string_view symbol) {
    constexpr std::string_view kQuote = "USDT";
    // The match is case-sensitive, and the size test leaves a bare "USDT" whole instead of
    // returning an empty coin.
    if (symbol.size() > kQuote.size() && symbol.ends_with(kQuote))
        return std::string(symbol.substr(0, symbol.size() - kQuote.size()));
    return std::string(symbol);
}

BookStress book_stress(const std::vector<Item>& items, bool live,
                       const risk::model::ViewThresholds& t, uint64_t at_ms,
                       const exposure::PositionRules& rules) {
    BookStress out;
    out.live = live;
    for (double m : kMoves) out.scenarios.push_back(Scenario{m, scenario(items, at_ms, m, rules)});
    for (const auto& [e, b] : items) out.capital += e->capital;
    out.exposures = static_cast<uint32_t>(items.size());
    // An empty book still carries its scenarios, but its concentration is unset and its list of
    // checks is empty.
    if (items.empty()) return out;
    Concentration& c = out.concentration;
    if (out.capital > 0) {
        double lng = 0, sht = 0;
        std::map<std::string, double> coins;
        double beta_cap = 0, beta_sum = 0;
        for (const auto& [e, b] : items) {
            // An exposure that is neither Long nor Short adds to neither side but still counts in
            // the total capital, which lowers the percentage.
            if (e->direction == exposure::Dir::Long) lng += e->capital;
            if (e->direction == exposure::Dir::Short) sht += e->capital;
            coins[coin_of(e->symbol)] += e->capital;
            if (b) {
                ++c.with_beta;
                // The average beta is weighted by capital: 100 at beta 2 and 300 at beta 1 give
                // 500 / 400 = 1.25. Items without a beta enter neither sum.
                beta_sum += b->beta * e->capital;
                beta_cap += e->capital;
            }
        }
        // With 600 long and 300 short in a capital of 1000 the result is 60 percent Long. Equal
        // sides are reported as Long.
        const double larger = std::max(lng, sht);
        if (larger > 0) {
            c.same_direction_pct = larger / out.capital * 100.0;
            c.dominant = lng < sht ? exposure::Dir::Short : exposure::Dir::Long;
        }
        // The map is in byte order, so a tie goes to the first name.
        const std::pair<const std::string, double>* top = nullptr;
        for (const auto& kv : coins)
            if (!top || kv.second > top->second) top = &kv;
        if (top) {
            c.top_coin = top->first;
            c.top_coin_pct = top->second / out.capital * 100.0;
        }
        if (beta_cap > 0) c.avg_beta = beta_sum / beta_cap;
    }
    std::optional<double> stress_value;
    for (const auto& s : out.scenarios) {
        // The exact comparison works because the value is copied unchanged from kMoves. If -20
        // left that list, the Stress20 check would become Unavailable.
        if (s.btc_move_pct != -20) continue;
        // One excluded item leaves the loss incomplete, so the value stays unset. A result of -12
        // percent becomes 12, and a gain becomes 0.
        if (s.book.excluded == 0 && s.book.pct_of_capital)
            stress_value = std::max(-*s.book.pct_of_capital, 0.0);
        break;
    }
    auto check = [](CheckKey k, std::optional<double> v, double th) {
        return Check{.key = k, .value = v, .threshold = th, .level = level_of(v, th)};
    };
    out.checks.push_back(
        check(CheckKey::SameDirection, c.same_direction_pct, t.same_direction_pct));
    out.checks.push_back(check(CheckKey::SingleCoin, c.top_coin_pct, t.single_coin_pct));
    out.checks.push_back(check(CheckKey::Stress20, stress_value, t.stress20_pct));
    return out;
}

}  // namespace vorlo::riskview::stress
