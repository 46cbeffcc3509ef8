/*
 * Holds the verdicts on a planned entry: market, funding, depth and budget. Each function judges
 * values that were already fetched and returns a refusal with a code and usually a detail, or lets
 * the entry through. Where a feed gave nothing, strict decides between refusing and passing with
 * an empty value.
 */
#include "bot/engine/precheck_rules.h"

#include "platform/text.h"

namespace vorlo::bot::engine {

std::optional<EntryRefusal> market_mismatch(model::BotKind kind, const Signal& s) {
    if (!s.market) return std::nullopt;
    const std::string m = ascii_lower(trim_ws(*s.market));
    const std::string other = kind == model::BotKind::Spot ? "futures" : "spot";
    // Only the exact opposite market refuses; a signal without a market, or with some other word,
    // passes.
    if (m == other) return refuse("signalOtherMarket", m);
    return std::nullopt;
}

bool is_pump_signal(const Signal& s) {
    return signal::shows_pump_pattern(s);
}

Result<std::optional<double>, EntryRefusal> judge_funding_with(const EntryLimits& limits,
                                                               bool strict, bool is_short,
                                                               const FundingOutcome& outcome) {
    const double* rate = std::get_if<double>(&outcome);
    // A failed feed and an answer without a rate are treated alike.
    if (!rate) {
        if (strict) return refuse("frUnavailable");
        return std::optional<double>{};
    }
    const double t = limits.fr_threshold_pct;
    // Positive funding is paid by longs and negative by shorts, so only the paying side is
    // refused. With a threshold of 0.05, a rate of 0.08 stops a long but not a short.
    if ((!is_short && *rate > t) || (is_short && *rate < -t)) {
        const std::string text = fixed_text(*rate, 3);
        return refuse("frAgainst", (text.front() == '-' ? "" : "+") + text + "%");
    }
    return std::optional<double>{*rate};
}

Result<std::optional<double>, EntryRefusal> judge_depth_with(const EntryLimits& limits, bool strict,
                                                             const DepthOutcome& outcome,
                                                             double notional) {
    if (!outcome) {
        if (strict) return refuse("ldUnavailable");
        return std::optional<double>{};
    }
    const double total = outcome->bid_usd + outcome->ask_usd;
    // The order may take only a set share of both sides together: 1% of 200000 allows a notional
    // up to 2000.
    if (!(total > 0) || notional > limits.max_depth_share_pct * total / 100)
        return refuse("ldTooThin", "$" + fixed(total, 0));
    return std::optional<double>{total};
}

std::optional<EntryRefusal> judge_budget(const EntryLimits& limits, const BotConfig& config,
                                         const BudgetCounts& counts) {
    // The counts exclude the new position, so reaching the maximum already refuses.
    if (counts.open_positions >= limits.max_concurrent_positions)
        return refuse("maxPositions", std::to_string(counts.open_positions) + "/" +
                                          std::to_string(limits.max_concurrent_positions));
    if (counts.bot_open_positions >= config.max_positions)
        return refuse("botMaxPositions", std::to_string(counts.bot_open_positions) + "/" +
                                             std::to_string(config.max_positions));
    const double cap = limits.max_capital_pct * counts.balance_usdt / 100;
    // With 25% of a 1000 balance the cap is 250, and a capital of exactly 250 passes. A balance
    // not above 0 skips this check.
    if (counts.balance_usdt > 0 && config.capital > cap) return refuse("capitalCap", fixed(cap, 0));
    return std::nullopt;
}

}  // namespace vorlo::bot::engine
