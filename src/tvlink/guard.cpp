#include "tvlink/guard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace vorlo::tvlink::guard {

namespace {

struct Multiplier {
    std::string_view prefix;
    double factor;
};
constexpr Multiplier kMultipliers[] = {
    {"1000000", 1'000'000},
    {"1M", 1'000'000},
    {"10000", 10'000},
    {"1000", 1'000},
};

const std::string* listed_as(std::string_view symbol, const std::vector<std::string>& listed) {
    for (const auto& l : listed)
        if (ascii_iequals(l, symbol)) return &l;
    return nullptr;
}

// maxNum: a NaN operand loses.
double larger(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

std::string two_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::optional<double> min_order_usdt(double price, double step, double min_qty,
                                     double min_notional) {
    if (!positive_finite(price) || !positive_finite(step)) return std::nullopt;
    const double by_notional = min_notional > 0 ? min_notional / price : 0;
    const double q = larger(larger(min_qty, by_notional), step);
    const double k = std::ceil(q / step - 1e-9);
    return std::ceil(k * step * price * 100 - 1e-6) / 100;
}

std::optional<std::string> below_minimum(std::string_view symbol, double price, double step,
                                         double min_qty, double min_notional, double size,
                                         double max_size) {
    auto min = min_order_usdt(price, step, min_qty, min_notional);
    if (!min || !(*min > size + 1e-9)) return std::nullopt;
    return err_code("tvBelowSymbolMinimum", symbol, two_decimals(*min), two_decimals(size),
                    two_decimals(max_size));
}

bool is_duplicate(const std::vector<SeenAlert>& seen, std::string_view hash,
                  const std::optional<std::string>& tag, uint64_t now_ms) {
    for (const auto& s : seen) {
        const uint64_t gap = now_ms > s.at_ms ? now_ms - s.at_ms : s.at_ms - now_ms;
        if (gap > kWindowMs) continue;
        if (s.hash == hash) return true;
        if (tag && s.tag && *s.tag == *tag) return true;
    }
    return false;
}

void remember(std::vector<SeenAlert>& seen, SeenAlert entry) {
    uint64_t newest = entry.at_ms;
    for (const auto& s : seen) newest = std::max(newest, s.at_ms);
    seen.push_back(std::move(entry));
    std::erase_if(seen, [newest](const SeenAlert& s) { return newest - s.at_ms > kWindowMs; });
}

Result<Mapped> map_symbol(std::string_view symbol, const std::vector<std::string>& listed) {
    if (listed_as(symbol, listed)) return Mapped{std::string(symbol), 1};
    for (const auto& m : kMultipliers) {
        const std::string prefixed = std::string(m.prefix) + std::string(symbol);
        if (listed_as(prefixed, listed)) return Mapped{prefixed, m.factor};
        if (symbol.starts_with(m.prefix)) {
            std::string_view rest = symbol.substr(m.prefix.size());
            if (rest.size() > 4 && listed_as(rest, listed))
                return Mapped{std::string(rest), 1 / m.factor};
        }
    }
    return Err{"tradeSymbolNotListed"};
}

std::optional<std::string> limit_refusal(const bot::model::BotConfig& config,
                                         const bot::model::TvSettings& tv, std::string_view symbol,
                                         uint8_t leverage, double notional, const Counts& counts) {
    if (!config.symbols.empty() && !listed_as(symbol, config.symbols)) return "tvSymbolNotAllowed";
    if (notional > tv.max_size_usdt + 1e-9)
        return err_code("tvSizeAboveMax", two_decimals(tv.max_size_usdt));
    if (counts.opened_today >= tv.max_opens_per_day)
        return err_code("tvDailyOpensFull", std::to_string(tv.max_opens_per_day));
    if (counts.open_positions >= config.max_positions)
        return err_code("tvPositionsFull", std::to_string(config.max_positions));
    const double margin = notional / std::max<double>(leverage, 1);
    if (margin + counts.margin_in_use > tv.budget_usdt + 0.005)
        return err_code("tvBudgetFull",
                        two_decimals(std::max(tv.budget_usdt - counts.margin_in_use, 0.0)));
    return std::nullopt;
}

}  // namespace vorlo::tvlink::guard
