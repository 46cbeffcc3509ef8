#include "tvlink/guard.h"

#include <algorithm>

#include "bot/engine/entry_rules.h"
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

}  // namespace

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
        return err_code("tvSizeAboveMax", bot::engine::fixed(tv.max_size_usdt, 2));
    if (counts.opened_today >= tv.max_opens_per_day)
        return err_code("tvDailyOpensFull", std::to_string(tv.max_opens_per_day));
    if (counts.open_positions >= config.max_positions)
        return err_code("tvPositionsFull", std::to_string(config.max_positions));
    const double margin = notional / std::max<double>(leverage, 1);
    if (margin + counts.margin_in_use > tv.budget_usdt + 0.005)
        return err_code(
            "tvBudgetFull",
            bot::engine::fixed(std::max(tv.budget_usdt - counts.margin_in_use, 0.0), 2));
    return std::nullopt;
}

}  // namespace vorlo::tvlink::guard
