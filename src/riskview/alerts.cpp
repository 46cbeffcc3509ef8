/*
 * Turns a book's checks into alert lines in two steps: apply() compares the checks with the start
 * times it remembers and returns those that have just entered danger, and lines_for() words them
 * with the book's figures. Live and paper books share one map and are kept apart by the `live`
 * half of the key. line() only formats and touches no state.
 */
#include "riskview/alerts.h"

#include "platform/text.h"

namespace vorlo::riskview::alerts {

namespace {

std::string fixed(double v, int decimals) {
    return fixed_text(v, decimals);
}

}  // namespace

std::vector<stress::Check> AlertMap::apply(bool live, std::vector<stress::Check>& checks,
                                           uint64_t now_ms) {
    std::vector<stress::Check> fired;
    if (checks.empty()) {
        // With no checks the book's own entries are forgotten, so a later danger fires afresh; the
        // other book's entries stay. Taking erase's return value keeps the iterator valid.
        for (auto it = since_.begin(); it != since_.end();)
            it = it->first.first == live ? since_.erase(it) : std::next(it);
        return fired;
    }
    for (auto& c : checks) {
        const auto key = std::make_pair(live, c.key);
        if (c.level == stress::Level::Danger) {
            if (auto it = since_.find(key); it != since_.end()) {
                c.since_ms = it->second;
            } else {
                since_[key] = now_ms;
                c.since_ms = now_ms;
                // Copied after the stamp, so the fired copy carries its start time.
                fired.push_back(c);
            }
        } else if (c.value && *c.value < kRearmFactor * c.threshold) {
            // With a threshold of 80 the entry goes only below 72. At 75, or with no value, it
            // stays, so a swing back into danger keeps the old start time and fires nothing.
            since_.erase(key);
        }
    }
    return fired;
}

std::string line(const stress::Check& c, const std::optional<std::string>& top_coin,
                 const std::optional<std::string>& side_word, std::optional<double> loss) {
    const double v = c.value.value_or(0.0);
    const std::string th = fixed(c.threshold, 0);
    switch (c.key) {
        case stress::CheckKey::SameDirection:
            return "Portfolio risk: " + fixed(v, 0) + "% of the capital in bots is " +
                   side_word.value_or("on one side") + " (threshold " + th + "%).";
        case stress::CheckKey::SingleCoin:
            return "Portfolio risk: " + top_coin.value_or("one coin") + " holds " + fixed(v, 0) +
                   "% of the capital in bots (threshold " + th + "%).";
        case stress::CheckKey::Stress20:
            if (loss)
                return "Portfolio risk: BTC -20% would lose " + fixed(*loss, 2) + " USDT, " +
                       fixed(v, 1) + "% of the capital in bots (threshold " + th + "%).";
            return "Portfolio risk: BTC -20% would lose " + fixed(v, 1) +
                   "% of the capital in bots (threshold " + th + "%).";
    }
    return {};
}

std::vector<std::string> lines_for(const stress::BookStress& book,
                                   const std::vector<stress::Check>& fired) {
    std::optional<std::string> side;
    if (book.concentration.dominant)
        side = *book.concentration.dominant == exposure::Dir::Short ? "short" : "long";
    std::optional<double> loss;
    for (const auto& s : book.scenarios) {
        if (s.btc_move_pct == -20) {
            // A book that gains in this scenario counts as a loss of 0. Without such a scenario
            // `loss` stays empty and the line leaves out the amount.
            loss = std::max(-s.book.pnl, 0.0);
            break;
        }
    }
    std::vector<std::string> out;
    for (const auto& c : fired) out.push_back(line(c, book.concentration.top_coin, side, loss));
    return out;
}

}  // namespace vorlo::riskview::alerts
