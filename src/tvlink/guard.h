#pragma once
// Small pure rules that protect the TradingView bot from repeated, misnamed
// or oversized alerts: the duplicate test over the remembered alerts and
// its pruning, the mapping of a TradingView ticker to a listed symbol
// (with the "1000"-style contract multipliers), and the limits an entry
// must pass. The callers hold the link's lock around the remembered list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/tv_settings.h"
#include "platform/result.h"
#include "tvlink/state.h"

namespace vorlo::tvlink::guard {

inline constexpr uint64_t kWindowMs = 300'000;

// The same body or the same alert id within five minutes either way.
bool is_duplicate(const std::vector<SeenAlert>& seen, std::string_view hash,
                  const std::optional<std::string>& tag, uint64_t now_ms);
// Appends, then drops what lies more than five minutes before the newest.
void remember(std::vector<SeenAlert>& seen, SeenAlert entry);

struct Mapped {
    std::string symbol;
    double factor = 1;  // exchange price = TradingView price × factor
};
// The listed symbol for a ticker, or "tradeSymbolNotListed".
Result<Mapped> map_symbol(std::string_view symbol, const std::vector<std::string>& listed);

struct Counts {
    uint64_t open_positions = 0;
    double margin_in_use = 0;
    uint32_t opened_today = 0;
};
// The first limit the entry breaks, or none.
std::optional<std::string> limit_refusal(const bot::model::BotConfig& config,
                                         const bot::model::TvSettings& tv, std::string_view symbol,
                                         uint8_t leverage, double notional, const Counts& counts);

}  // namespace vorlo::tvlink::guard
