#pragma once
// Symbol trading rules from Binance's exchange information, their
// process-wide cache (900 s per REST base), the split of a large close and
// the live minimum order value.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"

namespace vorlo::binance {

// The rules record of every venue.
struct SymbolRules {
    std::optional<double> market_max_qty;  // only when above 0
    double step_size = 0;                  // above 0
    double min_qty = 0;
    double tick_size = 0;  // above 0
    double min_notional = 0;
    bool trading = true;

    // Smallest order value in USDT accepted at `price`; none for a price or
    // step that is not finite and positive.
    std::optional<double> live_min_order_usdt(double price) const;
    bool operator==(const SymbolRules&) const = default;
};

using RulesMap = std::unordered_map<std::string, SymbolRules>;

// Reader records of the exchange-information answer.
struct SymbolFilter {
    std::string filterType;
    std::optional<std::string> stepSize, minQty, maxQty, tickSize, notional, minNotional;
};
struct RulesSymbolInfo {
    std::string symbol;
    std::optional<std::string> status;
    std::vector<SymbolFilter> filters;
};

std::optional<SymbolRules> rules_of(const RulesSymbolInfo& info);
std::optional<RulesMap> parse_all_rules(std::string_view body);
std::optional<SymbolRules> parse_symbol_rules(std::string_view body, std::string_view symbol);

// Market-order parts that together close `qty`, in sending order.
std::vector<double> close_parts(double qty, std::optional<double> market_max_qty, double step_size,
                                double min_qty);

struct RulesLookup {
    enum class State : uint8_t { Miss, KnownAbsent, Found };
    State state = State::Miss;
    SymbolRules rules;  // Found only
};

class RulesCache {
  public:
    static constexpr int64_t kFreshMs = 900'000;
    explicit RulesCache(const Clock& clock = system_clock()) : clock_(clock) {}
    RulesLookup cached(std::string_view base, std::string_view symbol) const;
    // A fresh map of the base is held, whatever symbols it lists.
    bool fresh(std::string_view base) const;
    void store(std::string base, RulesMap rules);
    // Clears every base (after a rules-related refusal).
    void invalidate();

  private:
    struct Entry {
        std::shared_ptr<const RulesMap> rules;
        int64_t stored_at = 0;  // monotonic ms
    };
    const Clock& clock_;
    mutable std::mutex mu_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The cache shared by the whole process.
RulesCache& rules_cache();

}  // namespace vorlo::binance
